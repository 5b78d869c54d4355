// What an OUTPUT that is there already becomes: links written through,
// FIFOs and devices written to, files of several names written in place,
// modes and owners kept, read-only files refused; standard output closed;
// and --save-preset written with the image, both or neither. Each case runs
// as root and as an ordinary user, whose runs take place in a child process
// that has taken that user's identity.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Dotwise.h"
#include "tests/cli/CliTestSupport.h"

namespace {
constexpr uid_t kNobody = 65534;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct stat LinkStatus(const std::string& path) {
    struct stat about {};
    lstat(path.c_str(), &about);
    return about;
}

// What the child sends back on its standard error, and how it ended.
RunResult Collect(pid_t child, int errors) {
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(errors, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(got));
    close(errors);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// `dotwise --quiet --lines 10 ARGS...` as `user`: in this process when the
// tests run as that user, else in a child that becomes the user first.
RunResult RunAs(uid_t user, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--quiet", "--lines", "10"});
    if (user == geteuid()) return RunTool(arguments);
    int errors[2];
    if (pipe(errors) != 0) return {-1, "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], 2);
        close(errors[0]);
        close(errors[1]);
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(125);
        std::vector<std::string> storage = {"dotwise"};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : storage) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        _exit(RunDotwise(int(storage.size()), argv.data()));
    }
    close(errors[1]);
    return Collect(child, errors[0]);
}

// The real program with `arguments`, its standard output on `output`
// (closed when -1).
int Spawn(const std::vector<std::string>& arguments, int output) {
    int errors[2];
    if (pipe(errors) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], 2);
        close(errors[0]);
        close(errors[1]);
        if (output < 0) close(1);
        else dup2(output, 1);
        std::vector<std::string> storage = {DOTWISE_PROGRAM, "--quiet", "--lines", "10"};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : storage) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(errors[1]);
    return Collect(child, errors[0]).code;
}

// Names in `folder` and below, for files left behind.
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(".dotwise") != std::string::npos) names.push_back(entry.path());
    return names;
}

// A file made `user`'s, with `mode`.
void Own(const std::string& path, uid_t user, mode_t mode) {
    ASSERT_EQ(chown(path.c_str(), user, user == 0 ? 0 : user), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

class OutputPaths : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);  // an ordinary user's runs work here too
        SaveImage(File("in.ppm"), MakeImage(FileFormat::Pnm, ColourModel::Rgb, 3, 8, 40, 30));
        ASSERT_EQ(chmod(File("in.ppm").c_str(), 0644), 0);
        ASSERT_EQ(RunAs(geteuid(), {File("in.ppm"), File("plain.ppm")}).code, kExitOk);
        expected = FileBytes(File("plain.ppm"));
        ASSERT_FALSE(expected.empty());
    }
    // Root and an ordinary user, or the ordinary user the tests run as.
    static std::vector<uid_t> Users() {
        if (geteuid() == 0) return {0, kNobody};
        return {geteuid()};
    }
    std::string expected;  // the image as a plain new file gets it
};

const std::string kOld = "old bytes";  // what an output held before

// One run's folder and user.
struct Place {
    std::string folder;
    uid_t user;
    std::string File(const std::string& name) const { return folder + "/" + name; }
};

// The other owner of a file: an ordinary user's for root, root's for the user.
uid_t Other(uid_t user) { return user == 0 ? kNobody : 0; }

// What OUTPUT names before the run, and what it must name after it.
struct PathCase {
    const char* name;
    const char* output;
    bool needsRoot;  // chown to another user, mknod
    int rootCode;
    int userCode;
    void (*make)(const Place& at);
    // `image`: what the run should have written; `received`: what a FIFO's reader got.
    void (*check)(const Place& at, const std::string& image, const std::string& received);
};

const PathCase kPathCases[] = {
    {"a link to a link in another folder", "out.ppm", false, kExitOk, kExitOk,
     [](const Place& at) {
         WriteText(at.File("target.ppm"), kOld);
         Own(at.File("target.ppm"), at.user, 0644);
         ASSERT_EQ(mkdir(at.File("links").c_str(), 0777), 0);
         ASSERT_EQ(symlink("links/hop.ppm", at.File("out.ppm").c_str()), 0);
         ASSERT_EQ(symlink("../target.ppm", at.File("links/hop.ppm").c_str()), 0);
     },
     [](const Place& at, const std::string& image, const std::string&) {
         EXPECT_TRUE(S_ISLNK(LinkStatus(at.File("out.ppm")).st_mode));
         EXPECT_TRUE(S_ISLNK(LinkStatus(at.File("links/hop.ppm")).st_mode));
         EXPECT_EQ(FileBytes(at.File("target.ppm")), image);
     }},
    {"a dangling link", "out.ppm", false, kExitOk, kExitOk,
     [](const Place& at) { ASSERT_EQ(symlink("made.ppm", at.File("out.ppm").c_str()), 0); },
     [](const Place& at, const std::string& image, const std::string&) {
         EXPECT_TRUE(S_ISLNK(LinkStatus(at.File("out.ppm")).st_mode));
         EXPECT_EQ(FileBytes(at.File("made.ppm")), image);
         EXPECT_EQ(LinkStatus(at.File("made.ppm")).st_uid, at.user);
     }},
    {"a file of two names", "out.ppm", false, kExitOk, kExitOk,
     [](const Place& at) {
         WriteText(at.File("out.ppm"), kOld);
         Own(at.File("out.ppm"), at.user, 0644);
         ASSERT_EQ(link(at.File("out.ppm").c_str(), at.File("twin.ppm").c_str()), 0);
     },
     [](const Place& at, const std::string& image, const std::string&) {
         EXPECT_EQ(FileBytes(at.File("out.ppm")), image);
         EXPECT_EQ(FileBytes(at.File("twin.ppm")), image);
         EXPECT_EQ(LinkStatus(at.File("out.ppm")).st_nlink, 2u);
         EXPECT_EQ(LinkStatus(at.File("out.ppm")).st_ino, LinkStatus(at.File("twin.ppm")).st_ino);
     }},
    {"a 0600 file", "out.ppm", false, kExitOk, kExitOk,
     [](const Place& at) {
         WriteText(at.File("out.ppm"), kOld);
         Own(at.File("out.ppm"), at.user, 0600);
     },
     [](const Place& at, const std::string& image, const std::string&) {
         EXPECT_EQ(FileBytes(at.File("out.ppm")), image);
         EXPECT_EQ(LinkStatus(at.File("out.ppm")).st_mode & 07777, 0600u);
         EXPECT_EQ(LinkStatus(at.File("out.ppm")).st_uid, at.user);
     }},
    // Root replaces it, as cp does; the user may not write it.
    {"a 0444 file", "out.ppm", false, kExitOk, kExitBadOutput,
     [](const Place& at) {
         WriteText(at.File("out.ppm"), kOld);
         Own(at.File("out.ppm"), at.user, 0444);
     },
     [](const Place& at, const std::string& image, const std::string&) {
         EXPECT_EQ(FileBytes(at.File("out.ppm")), at.user == 0 ? image : kOld);
         EXPECT_EQ(LinkStatus(at.File("out.ppm")).st_mode & 07777, 0444u);
     }},
    // Root gives the new file the old one's owner; the user writes into it.
    {"another's file the user may write", "out.ppm", true, kExitOk, kExitOk,
     [](const Place& at) {
         WriteText(at.File("out.ppm"), kOld);
         Own(at.File("out.ppm"), Other(at.user), 0666);
     },
     [](const Place& at, const std::string& image, const std::string&) {
         EXPECT_EQ(FileBytes(at.File("out.ppm")), image);
         EXPECT_EQ(LinkStatus(at.File("out.ppm")).st_uid, Other(at.user));
         EXPECT_EQ(LinkStatus(at.File("out.ppm")).st_mode & 07777, 0666u);
     }},
    // No new file can go beside it: it is written into.
    {"a file in a folder closed to the user", "closed/out.ppm", true, kExitOk, kExitOk,
     [](const Place& at) {
         ASSERT_EQ(mkdir(at.File("closed").c_str(), 0755), 0);
         WriteText(at.File("closed/out.ppm"), kOld);
         Own(at.File("closed/out.ppm"), at.user, 0644);
         Own(at.File("closed"), Other(at.user), 0755);
     },
     [](const Place& at, const std::string& image, const std::string&) {
         EXPECT_EQ(FileBytes(at.File("closed/out.ppm")), image);
         EXPECT_EQ(LinkStatus(at.File("closed/out.ppm")).st_mode & 07777, 0644u);
     }},
    {"a FIFO with a reader", "out.ppm", false, kExitOk, kExitOk,
     [](const Place& at) {
         ASSERT_EQ(mkfifo(at.File("out.ppm").c_str(), 0666), 0);
         ASSERT_EQ(chmod(at.File("out.ppm").c_str(), 0666), 0);
     },
     [](const Place& at, const std::string& image, const std::string& received) {
         EXPECT_TRUE(S_ISFIFO(LinkStatus(at.File("out.ppm")).st_mode));
         EXPECT_EQ(received, image);
     }},
    // /dev/null's numbers, in the test's folder: never the real /dev.
    {"a character device", "out.ppm", true, kExitOk, kExitOk,
     [](const Place& at) {
         if (mknod(at.File("out.ppm").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no mknod here";
         ASSERT_EQ(chmod(at.File("out.ppm").c_str(), 0666), 0);
     },
     [](const Place& at, const std::string&, const std::string&) {
         const struct stat about = LinkStatus(at.File("out.ppm"));
         EXPECT_TRUE(S_ISCHR(about.st_mode));
         EXPECT_EQ(about.st_rdev, makedev(1, 3));
     }},
};

TEST_F(OutputPaths, EachKindOfOutputIsWrittenAsCpWouldWriteIt) {
    const bool root = geteuid() == 0;
    int run = 0;
    for (const PathCase& c : kPathCases) {
        if (c.needsRoot && !root) continue;
        for (const uid_t user : Users()) {
            SCOPED_TRACE(std::string(c.name) + (user == 0 ? ", as root" : ", as an ordinary user"));
            const Place at{File("run" + std::to_string(++run)), user};
            ASSERT_EQ(mkdir(at.folder.c_str(), 0777), 0);
            ASSERT_EQ(chmod(at.folder.c_str(), 0777), 0);
            c.make(at);
            if (IsSkipped() || HasFatalFailure()) return;
            const std::string output = at.File(c.output);
            std::string received;
            std::thread reader;
            if (S_ISFIFO(LinkStatus(output).st_mode))
                reader = std::thread([&output, &received] { received = FileBytes(output); });
            const RunResult result = RunAs(user, {File("in.ppm"), output});
            if (reader.joinable()) reader.join();
            EXPECT_EQ(result.code, user == 0 ? c.rootCode : c.userCode) << result.errors;
            if (result.code == kExitBadOutput)
                EXPECT_NE(result.errors.find(output + ": cannot write: Permission denied"), std::string::npos)
                    << result.errors;
            c.check(at, expected, received);
            EXPECT_EQ(Leftovers(at.folder), std::vector<std::string>{});
        }
    }
}

// Descriptor 1 closed: a new file cannot take it, and - fails.
TEST_F(OutputPaths, ClosedStandardOutputFailsAndNeverTakesAFile) {
    EXPECT_EQ(Spawn({File("in.ppm"), "-"}, -1), kExitBadOutput);
    EXPECT_EQ(Spawn({File("in.ppm"), "/dev/fd/1"}, -1), kExitBadOutput);
    EXPECT_EQ(Spawn({File("in.ppm"), File("out.ppm")}, -1), kExitOk);
    EXPECT_EQ(FileBytes(File("out.ppm")), expected);
    // /dev/fd/1 is this descriptor, written as standard output is.
    const int file = open(File("stdout.ppm").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    EXPECT_EQ(Spawn({File("in.ppm"), "/dev/fd/1"}, file), kExitOk);
    close(file);
    EXPECT_EQ(FileBytes(File("stdout.ppm")), expected);
}

// --save-preset names a file the run reads or writes: refused before anything runs.
TEST_F(OutputPaths, APresetOverAnImageIsRefused) {
    WriteText(File("out.ppm"), kOld);
    ASSERT_EQ(symlink("out.ppm", File("alias.json").c_str()), 0);
    ASSERT_EQ(mkdir(File("folder.json").c_str(), 0755), 0);
    const std::string input = FileBytes(File("in.ppm"));
    struct Case {
        std::string preset, output;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {File("out.ppm"), File("out.ppm"), kExitBadArguments, "is the output image"},
        {File("alias.json"), File("out.ppm"), kExitBadArguments, "is the output image"},
        {File("new.ppm"), File("./new.ppm"), kExitBadArguments, "is the output image"},
        {File("in.ppm"), File("out.ppm"), kExitBadArguments, "is the input image"},
        {File("folder.json"), File("out.ppm"), kExitBadOutput, "folder.json: cannot write: Is a directory"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunAs(geteuid(), {"--save-preset", c.preset, File("in.ppm"), c.output});
        EXPECT_EQ(run.code, c.code) << c.preset;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_EQ(FileBytes(File("out.ppm")), kOld) << c.preset;
        EXPECT_EQ(FileBytes(File("in.ppm")), input) << c.preset;
        EXPECT_EQ(Entries(), (std::vector<std::string>{"alias.json", "folder.json", "in.ppm", "out.ppm", "plain.ppm"}))
            << c.preset;
    }
}

// A tmpfs filled to the last page whenever asked, unmounted at the end.
struct FullDisk {
    std::string path;
    bool mounted = false;
    explicit FullDisk(const std::string& where) : path(where) {
        mounted = mkdir(path.c_str(), 0777) == 0 &&
                  mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k,mode=0777") == 0;
    }
    ~FullDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    void Empty() const { std::remove((path + "/filler").c_str()); }
    void Fill() const {
        std::FILE* file = std::fopen((path + "/filler").c_str(), "wb");
        const std::string block(4096, 'x');
        while (file != nullptr && std::fwrite(block.data(), 1, block.size(), file) == block.size() &&
               std::fflush(file) == 0) {
        }
        if (file != nullptr) std::fclose(file);
    }
};

// The image and the preset are both written or neither: a full disk under
// either, or an image that fails after the preset was put in place (written
// into a file of two names on a full disk, or to a FIFO whose reader leaves).
TEST_F(OutputPaths, ImageAndPresetAreWrittenTogetherOrNotAtAll) {
    // Larger than a pipe holds, so that a reader leaving fails the write.
    SaveImage(File("big.ppm"), MakeImage(FileFormat::Pnm, ColourModel::Rgb, 3, 8, 300, 300));
    const FullDisk full(File("full"));
    const std::string oldPreset = "{}\n";
    enum class Output { File, TwoNames, Fifo };
    struct Case {
        const char* name;
        const char* preset;  // an old preset is there unless it is on the full disk
        const char* output;
        Output kind;
    };
    const Case cases[] = {
        {"the preset on a full disk", "full/p.json", "out.ppm", Output::File},
        {"the image on a full disk", "p.json", "full/out.ppm", Output::File},
        {"a file of two names on a full disk", "p.json", "full/out.ppm", Output::TwoNames},
        {"a FIFO whose reader leaves", "p.json", "out.ppm", Output::Fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string preset = File(c.preset), output = File(c.output);
        const bool onFullDisk = preset.find("/full/") != std::string::npos || output.find("/full/") != std::string::npos;
        if (onFullDisk && !full.mounted) continue;
        for (const std::string& name : {preset, output, File("full/twin.ppm")}) std::remove(name.c_str());
        full.Empty();
        const bool presetThere = preset.find("/full/") == std::string::npos;
        if (presetThere) WriteText(preset, oldPreset);
        std::thread reader;
        if (c.kind == Output::Fifo) {
            ASSERT_EQ(mkfifo(output.c_str(), 0666), 0);
            reader = std::thread([&output] { close(open(output.c_str(), O_RDONLY)); });
        } else {
            WriteText(output, kOld);
            if (c.kind == Output::TwoNames) ASSERT_EQ(link(output.c_str(), File("full/twin.ppm").c_str()), 0);
        }
        if (full.mounted) full.Fill();
        const RunResult run = RunAs(geteuid(), {"--save-preset", preset, File("big.ppm"), output});
        if (reader.joinable()) reader.join();
        EXPECT_EQ(run.code, kExitBadOutput) << run.errors;
        if (presetThere) EXPECT_EQ(FileBytes(preset), oldPreset);
        else EXPECT_NE(access(preset.c_str(), F_OK), 0);
        if (c.kind != Output::Fifo) EXPECT_EQ(FileBytes(output), kOld);
        EXPECT_EQ(Leftovers(folder), std::vector<std::string>{});
    }
    if (full.mounted) return;
    // No tmpfs here: a preset in a folder the user may not write stands for the full disk.
    const uid_t user = geteuid() == 0 ? kNobody : geteuid();
    ASSERT_EQ(mkdir(File("closed").c_str(), 0555), 0);
    WriteText(File("out.ppm"), kOld);
    ASSERT_EQ(chmod(File("out.ppm").c_str(), 0666), 0);
    const RunResult run = RunAs(user, {"--save-preset", File("closed/p.json"), File("in.ppm"), File("out.ppm")});
    EXPECT_EQ(run.code, kExitBadOutput) << run.errors;
    EXPECT_EQ(FileBytes(File("out.ppm")), kOld);
}
}  // namespace
