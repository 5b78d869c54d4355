#include "cli/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

#include "cli/ImageIO.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif

namespace {
#ifdef _WIN32
const char* const kSlashes = "/\\";
#else
const char* const kSlashes = "/";
#endif

std::string SystemError() { return std::strerror(errno); }
}  // namespace

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of(kSlashes);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of(kSlashes);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAllBytes(int fd, const void* data, size_t size, std::string* reason) {
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const auto written = write(fd, bytes + done, unsigned(size - done > (1u << 30) ? (1u << 30) : size - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            *reason = written < 0 ? SystemError() : "nothing could be written";
            return false;
        }
        done += size_t(written);
    }
    return true;
}

namespace {
// How a finished file is put where its path leads.
enum class Way {
    Create,      // nothing there: a new file renamed into place
    Replace,     // a regular file: a new one beside it, keeping its mode and owner, renamed over it
    InPlace,     // a regular file that cannot be replaced faithfully: written into, as cp does
    Special,     // a FIFO, device or socket: opened and written, never replaced
    Descriptor,  // a descriptor of this process: standard output, /dev/stdout, /dev/fd/N
};

struct Target {
    std::string path;  // the name written: the path given, or the file its links end at
    Way way = Way::Create;
    int descriptor = -1;   // Way::Descriptor
    struct stat about {};  // what is there now (not for Create and Descriptor)
};

#ifdef _WIN32
bool SetDefaultFileMode(int) { return true; }  // mkstemp's file already has them there
bool FlushToDisk(int fd) { return _commit(fd) == 0; }
#else
bool SetDefaultFileMode(int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0;
}
bool FlushToDisk(int fd) { return fsync(fd) == 0; }
#endif

std::string CannotCreateIn(const std::string& shown, const std::string& folder, const std::string& reason) {
    return shown + ": cannot create a file in " + folder + ": " + reason;
}

// Nothing is at `path` (the name given, or where its links end): its folder
// must take a new file.
bool NewFileTarget(const std::string& shown, const std::string& path, Target* target, std::string* error) {
    const std::string folder = DirectoryOf(path);
    struct stat about;
    if (stat(folder.c_str(), &about) != 0) {
        *error = CannotCreateIn(shown, folder, SystemError());
        return false;
    }
    if (!S_ISDIR(about.st_mode)) {
        *error = CannotCreateIn(shown, folder, std::strerror(ENOTDIR));
        return false;
    }
#ifndef _WIN32
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = CannotCreateIn(shown, folder, SystemError());
        return false;
    }
#endif
    target->path = path;
    target->way = Way::Create;
    return true;
}

// What is at `path` (no link): how it is written, or why it cannot be.
bool ExistingTarget(const std::string& shown, const std::string& path, const struct stat& about, Target* target,
                    std::string* error) {
    target->path = path;
    target->about = about;
    if (S_ISDIR(about.st_mode)) {
        *error = shown + ": cannot write: " + std::strerror(EISDIR);
        return false;
    }
#ifdef S_ISSOCK
    if (S_ISSOCK(about.st_mode)) {  // a socket cannot be opened, as cp finds too
        *error = shown + ": cannot write: " + std::strerror(ENXIO);
        return false;
    }
#endif
    if (!S_ISREG(about.st_mode)) {
        target->way = Way::Special;
        return true;
    }
    // The real user's permission, as cp asks it; root may write any file.
    if (access(path.c_str(), W_OK) != 0) {
        *error = shown + ": cannot write: " + SystemError();
        return false;
    }
#ifdef _WIN32
    target->way = Way::Replace;  // its links are not followed there
#else
    target->way = about.st_nlink > 1 ? Way::InPlace : Way::Replace;
#endif
    return true;
}

#ifdef _WIN32
bool FindTarget(const std::string& path, Target* target, std::string* error) {
    struct stat about;
    if (stat(path.c_str(), &about) == 0) return ExistingTarget(path, path, about, target, error);
    if (errno == ENOENT) return NewFileTarget(path, path, target, error);
    *error = path + ": cannot write: " + SystemError();
    return false;
}
#else
constexpr int kMaxLinks = 40;  // the system's own limit on the links of a path

// The descriptor of this process that `link`, a name in /proc/PID/fd (where
// /dev/stdout and /dev/fd/N lead), stands for; -1 for any other link.
int OwnDescriptor(const std::string& link) {
    char folder[PATH_MAX];
    if (realpath(DirectoryOf(link).c_str(), folder) == nullptr) return -1;
    if (std::string(folder) != "/proc/" + std::to_string(getpid()) + "/fd") return -1;
    const std::string name = BaseName(link);
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(name.c_str());
}

// Follows `path`'s links one by one (a dangling link leads to the name it
// gives) to what is written.
bool FindTarget(const std::string& path, Target* target, std::string* error) {
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat about;
        if (lstat(current.c_str(), &about) != 0) {
            if (errno == ENOENT) return NewFileTarget(path, current, target, error);
            *error = path + ": cannot write: " + SystemError();
            return false;
        }
        if (!S_ISLNK(about.st_mode)) return ExistingTarget(path, current, about, target, error);
        target->descriptor = OwnDescriptor(current);
        if (target->descriptor >= 0) {
            target->path = current;
            target->way = Way::Descriptor;
            return true;
        }
        std::string next(size_t(about.st_size > 0 ? about.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = readlink(current.c_str(), &next[0], next.size());
        if (length < 0 || size_t(length) >= next.size()) {
            *error = path + ": cannot follow its link " + current + ": " + (length < 0 ? SystemError() : "it changed");
            return false;
        }
        next.resize(size_t(length));
        const std::string folder = DirectoryOf(current);
        current = next[0] == '/' ? next : (folder == "/" ? "" : folder) + "/" + next;
    }
    *error = path + ": cannot write: " + std::strerror(ELOOP);
    return false;
}
#endif

// A file being written, until it is in place or given up.
struct Staged {
    std::string shown;      // the name messages give
    Target target;
    std::string temporary;  // Create, Replace: the new file beside the target
    FILE* spool = nullptr;  // InPlace, Special, Descriptor: the whole content, copied out at the end
    std::string aside;      // Replace: a second name of the file replaced, while a later file may fail
    bool renamed = false;   // the temporary file took the target's place

    Staged() = default;
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;
    ~Staged() {
        if (!temporary.empty() && !renamed) unlink(temporary.c_str());
        if (!aside.empty()) unlink(aside.c_str());
        if (spool != nullptr) std::fclose(spool);
    }
};

// Gives the new file the mode of a new file, or the mode, owner and group of
// the file it replaces; false when it cannot have them.
bool TakeIdentity(int fd, const Target& target) {
    if (target.way == Way::Create) return SetDefaultFileMode(fd);
#ifndef _WIN32
    const struct stat& old = target.about;
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    // Owner first: a change of owner clears the set-user and set-group bits.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0) return false;
    return fchmod(fd, old.st_mode & 07777) == 0;
#else
    return true;
#endif
}

// Writes the content into a new file beside the target. A file that cannot
// be replaced by one that keeps its mode and owner (or in a folder closed to
// new files) is left to be written in place: true with an empty temporary.
bool WriteBeside(const OutputFile& file, Staged* staged, std::string* error) {
    Target& target = staged->target;
    const std::string folder = DirectoryOf(target.path);
    std::string temporary = folder + "/.dotwise-XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
#ifndef _WIN32
        if (target.way == Way::Replace && (errno == EACCES || errno == EPERM)) {
            target.way = Way::InPlace;
            return true;
        }
#endif
        *error = CannotCreateIn(staged->shown, folder, SystemError());
        return false;
    }
    staged->temporary = temporary;
    if (!TakeIdentity(fd, target)) {
        const std::string reason = SystemError();
        close(fd);
        unlink(temporary.c_str());
        staged->temporary.clear();
        if (target.way == Way::Replace) {  // another's file, or a group not ours
            target.way = Way::InPlace;
            return true;
        }
        *error = staged->shown + ": cannot write: " + reason;
        return false;
    }
    std::string reason;
    bool ok = false;
    try {
        ok = file.write(fd, &reason);
        if (ok && !FlushToDisk(fd)) {
            reason = SystemError();
            ok = false;
        }
    } catch (...) {
        close(fd);
        throw;
    }
    if (close(fd) != 0 && ok) {
        reason = SystemError();
        ok = false;
    }
    if (!ok) *error = staged->shown + ": cannot write: " + reason;
    return ok;
}

// Writes the content into a temporary file, to be copied out whole.
bool WriteSpool(const OutputFile& file, Staged* staged, std::string* error) {
    staged->spool = OpenTemporaryFile();
    std::string reason;
    if (staged->spool == nullptr) {
        reason = "no temporary file: " + SystemError();
    } else if (file.write(fileno(staged->spool), &reason)) {
        return true;
    }
    *error = staged->shown + ": cannot write: " + reason;
    return false;
}

bool Stage(const OutputFile& file, Staged* staged, std::string* error) {
    if (file.path == "-") {
        staged->shown = "standard output";
        staged->target.way = Way::Descriptor;
        staged->target.descriptor = 1;
    } else {
        staged->shown = file.path;
        if (!FindTarget(file.path, &staged->target, error)) return false;
    }
    const Way way = staged->target.way;
    if (way == Way::Create || way == Way::Replace) {
        if (!WriteBeside(file, staged, error)) return false;
        if (!staged->temporary.empty()) return true;
    }
    return WriteSpool(file, staged, error);
}

// Opens what a direct write goes to. A FIFO without a reader is waited for
// without blocking, so that a cancel is acted on.
WriteOutcome OpenTarget(const Target& target, bool (*mayFinish)(), int* fd) {
    const int flags = O_WRONLY | O_BINARY | O_NOCTTY;
#ifndef _WIN32
    if (S_ISFIFO(target.about.st_mode) && mayFinish != nullptr) {
        for (;;) {
            *fd = open(target.path.c_str(), flags | O_NONBLOCK);
            if (*fd >= 0) return fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) & ~O_NONBLOCK) == 0 ? WriteOutcome::Written
                                                                                          : WriteOutcome::Failed;
            if (errno != ENXIO && errno != EINTR) return WriteOutcome::Failed;
            if (!mayFinish()) return WriteOutcome::Abandoned;
            usleep(20000);
        }
    }
#else
    (void)mayFinish;
#endif
    do {
        *fd = open(target.path.c_str(), flags);
    } while (*fd < 0 && errno == EINTR);
    return *fd >= 0 ? WriteOutcome::Written : WriteOutcome::Failed;
}

// Copies the spool to `fd` from its start. A regular file written in place
// first gets the room the new content needs (so that a full disk leaves it
// as it was), then is cut to the new length and flushed.
bool CopySpool(FILE* spool, int fd, bool inPlace, std::string* reason) {
    const int from = fileno(spool);
#ifndef _WIN32
    if (inPlace) {
        struct stat now;
        const off_t size = lseek(from, 0, SEEK_END);
        if (size < 0 || fstat(fd, &now) != 0) {
            *reason = SystemError();
            return false;
        }
        const int refused = size > now.st_size ? posix_fallocate(fd, now.st_size, size - now.st_size) : 0;
        if (refused == ENOSPC || refused == EDQUOT || refused == EFBIG) {
            *reason = std::strerror(refused);
            // The room taken so far is given back.
            if (ftruncate(fd, now.st_size) != 0) *reason += " (and its length could not be restored)";
            return false;
        }
    }
#endif
    if (lseek(from, 0, SEEK_SET) != 0) {
        *reason = SystemError();
        return false;
    }
    const std::unique_ptr<char[]> chunk(new char[1 << 20]);
    int64_t copied = 0;
    for (;;) {
        const auto got = read(from, chunk.get(), 1u << 20);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *reason = SystemError();
            return false;
        }
        if (got == 0) break;
        if (!WriteAllBytes(fd, chunk.get(), size_t(got), reason)) return false;
        copied += got;
    }
#ifndef _WIN32
    if (inPlace && (ftruncate(fd, off_t(copied)) != 0 || !FlushToDisk(fd))) {
        *reason = SystemError();
        return false;
    }
#else
    (void)inPlace, (void)copied;  // nothing is written in place there
#endif
    return true;
}

// Keeps a second name of the file a rename is about to replace, so that the
// rename can be undone.
void KeepAside(Staged* staged) {
#ifndef _WIN32
    const std::string aside = staged->temporary + "-old";  // no temporary name ends so
    if (link(staged->target.path.c_str(), aside.c_str()) == 0) staged->aside = aside;
#else
    (void)staged;  // no hard links there: the replace cannot be undone
#endif
}

WriteOutcome Commit(Staged* staged, bool mayBeUndone, bool (*mayFinish)(), std::string* error) {
    const Target& target = staged->target;
    std::string reason;
    if (!staged->temporary.empty()) {
        if (mayBeUndone && target.way == Way::Replace) KeepAside(staged);
        if (MoveFileOver(staged->temporary, target.path)) {
            staged->renamed = true;
            return WriteOutcome::Written;
        }
        *error = staged->shown + ": cannot write: " + SystemError();
        return WriteOutcome::Failed;
    }
    int fd = target.descriptor;
    if (target.way == Way::Descriptor) {
        // What the program itself wrote there goes first.
        if (fd == 1) std::fflush(stdout);
#ifdef _WIN32
        _setmode(fd, _O_BINARY);
#endif
    } else {
        const WriteOutcome opened = OpenTarget(target, mayFinish, &fd);
        if (opened == WriteOutcome::Abandoned) return opened;
        if (opened == WriteOutcome::Failed) {
            *error = staged->shown + ": cannot write: " + SystemError();
            return opened;
        }
    }
    bool ok = CopySpool(staged->spool, fd, target.way == Way::InPlace, &reason);
    if (target.way != Way::Descriptor && close(fd) != 0 && ok) {
        reason = SystemError();
        ok = false;
    }
    if (ok) return WriteOutcome::Written;
    *error = staged->shown + ": cannot write: " + reason;
    return WriteOutcome::Failed;
}

// Takes back a file put in place by a rename: the replaced file returns, a
// new one goes. A file written into cannot be taken back.
void Undo(Staged* staged) {
    if (!staged->renamed) return;
    if (staged->target.way == Way::Create) {
        unlink(staged->target.path.c_str());
    } else if (!staged->aside.empty() && MoveFileOver(staged->aside, staged->target.path)) {
        staged->aside.clear();
    }
}

#ifndef _WIN32
// While held, a reader that goes away fails this thread's writes (EPIPE)
// instead of ending the program, so that the files put in place before can
// be taken back.
struct PipeSignalHeld {
    sigset_t pipe, previous;
    PipeSignalHeld() {
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    }
    ~PipeSignalHeld() {
        if (!sigismember(&previous, SIGPIPE)) {
            const timespec none = {0, 0};
            while (sigtimedwait(&pipe, nullptr, &none) > 0) {}  // the signal a failed write raised
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
};
#else
struct PipeSignalHeld {
    PipeSignalHeld() {}  // Windows raises no such signal
};
#endif

#ifndef _WIN32
// The place a path names once its links are followed, its folder written
// without links, for comparing names of files that do not exist yet.
std::string Place(const std::string& path) {
    Target target;
    std::string ignored;
    FindTarget(path, &target, &ignored);
    const std::string name = target.path.empty() ? path : target.path;
    char folder[PATH_MAX];
    if (realpath(DirectoryOf(name).c_str(), folder) == nullptr) return name;
    return std::string(folder) + "/" + BaseName(name);
}
#else
std::string Place(const std::string& path) {
    char full[_MAX_PATH];
    if (_fullpath(full, path.c_str(), sizeof full) == nullptr) return path;
    std::string place = full;
    for (char& c : place) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return place;
}
#endif
}  // namespace

#ifndef _WIN32
bool MoveFileOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }
#endif

WriteOutcome WriteFilesAtomically(const std::vector<OutputFile>& files, std::string* error, bool (*mayFinish)()) {
    const std::unique_ptr<Staged[]> staged(new Staged[files.size()]);
    for (size_t i = 0; i < files.size(); ++i)
        if (!Stage(files[i], &staged[i], error)) return WriteOutcome::Failed;
    if (mayFinish != nullptr && !mayFinish()) return WriteOutcome::Abandoned;
    const PipeSignalHeld held;
    for (size_t i = 0; i < files.size(); ++i) {
        const WriteOutcome outcome = Commit(&staged[i], i + 1 < files.size(), mayFinish, error);
        if (outcome == WriteOutcome::Written) continue;
        for (size_t j = i; j-- > 0;) Undo(&staged[j]);
        return outcome;
    }
    return WriteOutcome::Written;
}

WriteOutcome WriteFileAtomically(const std::string& path, const FileWriter& write, std::string* error,
                                 bool (*mayFinish)()) {
    return WriteFilesAtomically({OutputFile{path, write}}, error, mayFinish);
}

std::string OutputProblem(const std::string& path) {
    if (path == "-") return "";
    Target target;
    std::string error;
    return FindTarget(path, &target, &error) ? "" : error;
}

bool SameFile(const std::string& output, const std::string& other, int dashDescriptor) {
    struct stat first, second;
    const bool firstExists = output == "-" ? fstat(1, &first) == 0 : stat(output.c_str(), &first) == 0;
    const bool secondExists = other == "-" ? fstat(dashDescriptor, &second) == 0 : stat(other.c_str(), &second) == 0;
#ifndef _WIN32
    if (firstExists && secondExists) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
    if (firstExists != secondExists || output == "-" || other == "-") return false;
    return Place(output) == Place(other);
}

void OpenClosedStandardDescriptors() {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one, as those below are open.
        const int opened = open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
#endif
}
