// Putting finished files where the command line names them without
// destroying what a name stands for: every file is complete before anything
// is put in place, and what OUTPUT is decides how it is put there.
//   - nothing there: a new file, renamed into place;
//   - a symbolic link: written through; the link stays, and the file it ends
//     at (created when the link dangles) is treated as below;
//   - a regular file: replaced by a new one beside it that keeps its mode
//     and owner, renamed over it;
//   - a regular file with several names, or one whose owner or folder does
//     not let it be replaced faithfully: written into, as cp does, so that
//     every name shows the new content;
//   - a regular file the user may not write: refused, as cp refuses it;
//   - a FIFO, device or socket, and standard output ("-", /dev/stdout,
//     /dev/fd/N): written to in one pass, never replaced;
//   - a folder: refused.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class WriteOutcome { Written, Failed, Abandoned };

// Fills a file's descriptor with its content; false with a one-line reason
// when it cannot. The descriptor stays the caller's.
using FileWriter = std::function<bool(int fd, std::string* reason)>;

struct OutputFile {
    std::string path;  // "-": standard output
    FileWriter write;
};

// Writes every file or none. Each is written in full first (beside its
// target, or into a temporary file when it is written in place or to a
// stream), then `mayFinish` is asked (false abandons everything: the
// caller's cancellation), then they are put in place in order; when one
// cannot be, those before it are undone where the way they were put there
// allows it (a new or replaced file, not a stream). Put the files that can
// be undone first.
WriteOutcome WriteFilesAtomically(const std::vector<OutputFile>& files, std::string* error,
                                  bool (*mayFinish)() = nullptr);
WriteOutcome WriteFileAtomically(const std::string& path, const FileWriter& write, std::string* error,
                                 bool (*mayFinish)() = nullptr);

// Empty when `path` may be written as above, else the one-line message a
// write would fail with (a folder, a file the user may not write, a folder
// that is missing or closed): asked before a run, so that it is refused
// before its work is done.
std::string OutputProblem(const std::string& path);

// Whether `output` and `other` name the same file: the same device and inode
// when both exist, else the same place once links are followed. "-" is
// standard output as `output`, and the descriptor `dashDescriptor` (0 for an
// input, 1 for an output) as `other`.
bool SameFile(const std::string& output, const std::string& other, int dashDescriptor);

// Opens descriptors 0, 1 and 2 that are closed on the null device, read only:
// a file the program opens can then never take one of them, and writing to a
// closed standard output fails instead of going into that file.
void OpenClosedStandardDescriptors();

// Writes all of `data`, again after interruptions; false with the system's
// reason.
bool WriteAllBytes(int fd, const void* data, size_t size, std::string* reason);

// The folder part of a path ("." when there is none) and its last name.
std::string DirectoryOf(const std::string& path);
std::string BaseName(const std::string& path);

// Renames `from` over `to`, replacing it (the system seam: Windows' rename
// does not replace).
bool MoveFileOver(const std::string& from, const std::string& to);
