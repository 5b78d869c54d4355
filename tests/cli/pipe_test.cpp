// `-` as INPUT and OUTPUT, and files that lie about their size, read from
// pipes as well as from files: the real program, run from a shell.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandLine.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using Pipes = CliTest;

// The exit code of a shell command line.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Program() { return std::string("'") + DOTWISE_PROGRAM + "' --quiet --lines 10"; }

TEST_F(Pipes, StandardInputAndOutputCarryEveryFormat) {
    struct Case {
        const char* input;
        FileFormat inputFormat;
        const char* arguments;  // with IN and OUT in place of the files
        const char* output;
        FileFormat outputFormat;
    };
    const Case cases[] = {
        {"in.pam", FileFormat::Pam, "cat IN | PROGRAM - OUT", "out.png", FileFormat::Png},
        {"in.ppm", FileFormat::Pnm, "cat IN | PROGRAM - - > OUT", "out.ppm", FileFormat::Pnm},
        {"in.png", FileFormat::Png, "cat IN | PROGRAM /dev/stdin OUT", "out.png", FileFormat::Png},
        {"in.tif", FileFormat::Tiff, "PROGRAM --format tif IN - | cat > OUT", "out.tif", FileFormat::Tiff},
        {"in.pam", FileFormat::Pam, "PROGRAM --format jpg - - < IN | cat > OUT", "out.jpg", FileFormat::Jpeg},
        {"in.png", FileFormat::Png, "cat IN | PROGRAM --format webp - - | cat > OUT", "out.webp", FileFormat::Webp},
    };
    for (const Case& c : cases) {
        const Image source = MakeImage(c.inputFormat, ColourModel::Rgb, 3, 8);
        SaveImage(File(c.input), source);
        std::string command = c.arguments;
        const auto replace = [&command](const std::string& from, const std::string& to) {
            command.replace(command.find(from), from.size(), to);
        };
        replace("PROGRAM", Program());
        replace("IN", "'" + File(c.input) + "'");
        replace("OUT", "'" + File(c.output) + "'");
        ASSERT_EQ(Shell(command), kExitOk) << command;
        const Image result = LoadImage(File(c.output));
        EXPECT_EQ(result.format, c.outputFormat) << command;
        EXPECT_EQ(result.width, source.width) << command;
        EXPECT_EQ(result.channels, 3) << command;
    }
}

// Headers that promise far more than the input holds are refused the same
// way from a file and from a pipe: exit 3 and nothing written.
TEST_F(Pipes, LyingHeadersAreRefusedFromPipesToo) {
    // 20000 x 20000 gray promised, a few bytes given.
    const std::string pam = "P7\nWIDTH 20000\nHEIGHT 20000\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nxyz";
    const std::string pgm = "P5 20000 20000 255\nxyz";
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {{"hollow.pam", pam, "ends early"},
                          {"hollow.pgm", pgm, "ends early"},
                          {"hollow.png", "", "too small to hold the 20000 x 20000 image"}};
    for (const Case& c : cases) {
        if (c.bytes.empty()) {
            WriteHollowPng(File(c.name), 20000, 20000);
        } else {
            std::FILE* file = std::fopen(File(c.name).c_str(), "wb");
            std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
            std::fclose(file);
        }
        const std::string output = File("out.png");
        const std::string errors = File("errors.txt");
        for (const std::string& input : {"- < '" + File(c.name) + "'", "/dev/stdin < '" + File(c.name) + "'",
                                         "- < <(cat '" + File(c.name) + "')"}) {
            const std::string command =
                "bash -c \"" + Program() + " " + input + " '" + output + "'\" 2> '" + errors + "'";
            EXPECT_EQ(Shell(command), kExitBadInput) << command;
            std::FILE* messages = std::fopen(errors.c_str(), "rb");
            char line[512] = {};
            const size_t got = std::fread(line, 1, sizeof line - 1, messages);
            std::fclose(messages);
            EXPECT_NE(std::string(line, got).find(c.message), std::string::npos) << command << ": " << line;
            EXPECT_EQ(std::string(line, got).find('\n'), got - 1) << line;
        }
        EXPECT_EQ(Entries(), (std::vector<std::string>{"errors.txt", c.name})) << c.name;
        std::remove(File(c.name).c_str());
    }
}

// Standard input and devices are copied to a temporary file only once their
// first bytes name a format, and only as far as the header declares: a
// device of endless zeros is refused at once, and endless data after an
// image is left unread.
TEST_F(Pipes, StreamsAreCopiedOnlyAsFarAsTheirHeaderReaches) {
    const std::string errors = File("errors.txt");
    EXPECT_EQ(Shell("timeout 60 " + Program() + " /dev/zero '" + File("zero.png") + "' 2> '" + errors + "'"), kExitBadInput);
    EXPECT_EQ(FileBytes(errors), "dotwise: /dev/zero: not a PNG, TIFF, JPEG, WebP, PAM or PNM file\n");
    for (const char* name : {"in.ppm", "in.pam", "in.tif", "in.png", "in.jpg", "in.webp"}) {
        FileFormat format = FileFormat::Pnm;
        ASSERT_TRUE(FormatForName(Extension(name), &format));
        const Image source = MakeImage(format, ColourModel::Rgb, 3, 8, 48, 32);
        SaveImage(File(name), source);
        const std::string output = File(std::string("out-") + name + ".pam");
        const std::string command = "{ cat '" + File(name) + "'; cat /dev/zero; } | timeout 60 " + Program() + " - '" +
                                    output + "' 2> '" + errors + "'";
        ASSERT_EQ(Shell(command), kExitOk) << name << ": " << FileBytes(errors);
        EXPECT_EQ(LoadImage(output).width, 48) << name;
    }
}

// The program, started with `arguments`, its standard input `input` (or the
// test's own when -1) and its standard error into `errors`.
pid_t Start(const std::vector<std::string>& arguments, int input, const std::string& errors) {
    std::vector<std::string> storage = {DOTWISE_PROGRAM, "--quiet", "--lines", "10"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Whether `done` comes true within ten seconds.
bool Within10Seconds(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The exit code, or -1 when the program did not end within ten seconds (it
// is then killed) or a signal ended it.
int Finish(pid_t pid) {
    int status = 0;
    if (!Within10Seconds([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HasOpen(pid_t pid, const std::string& path) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed))
        if (std::filesystem::read_symlink(entry.path(), failed) == path) return true;
    return false;
}

// A writer that sends its image and then keeps the pipe open: the read ends
// where the header says the image does, without waiting for the pipe to
// close. One that sends only a header, or a FIFO no writer ever opens, keeps
// the program waiting until SIGTERM or SIGINT ends it with 130.
TEST_F(Pipes, AStreamThatNeverClosesEndsAtItsImageOrAtASignal) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t pid = Start({"-", File("whole.pgm")}, pipeEnds[0], File("errors-whole.txt"));
    close(pipeEnds[0]);
    const std::string image = "P5 4 4 255\n" + std::string(16, '\x80');
    ASSERT_EQ(write(pipeEnds[1], image.data(), image.size()), ssize_t(image.size()));
    EXPECT_EQ(Finish(pid), kExitOk) << FileBytes(File("errors-whole.txt"));
    close(pipeEnds[1]);

    ASSERT_EQ(pipe(pipeEnds), 0);
    pid = Start({"-", File("header.pgm")}, pipeEnds[0], File("errors-header.txt"));
    close(pipeEnds[0]);
    const std::string header = "P5 4 4 255\n";
    ASSERT_EQ(write(pipeEnds[1], header.data(), header.size()), ssize_t(header.size()));
    // Once it has taken the header, it waits for the samples.
    EXPECT_TRUE(Within10Seconds([&] {
        int waiting = -1;
        return ioctl(pipeEnds[1], FIONREAD, &waiting) == 0 && waiting == 0;
    }));
    kill(pid, SIGTERM);
    EXPECT_EQ(Finish(pid), kExitCancelled);
    close(pipeEnds[1]);

    ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
    pid = Start({File("fifo"), File("fifo.pgm")}, -1, File("errors-fifo.txt"));
    EXPECT_TRUE(Within10Seconds([&] { return HasOpen(pid, File("fifo")); }));
    kill(pid, SIGINT);
    EXPECT_EQ(Finish(pid), kExitCancelled);

    EXPECT_EQ(FileBytes(File("errors-header.txt")), "dotwise: cancelled; nothing was written\n");
    EXPECT_EQ(FileBytes(File("errors-fifo.txt")), "dotwise: cancelled; nothing was written\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"errors-fifo.txt", "errors-header.txt", "errors-whole.txt", "fifo",
                                                   "whole.pgm"}));
}
}  // namespace
