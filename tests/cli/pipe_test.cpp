// `-` as INPUT and OUTPUT, and files that lie about their size, read from
// pipes as well as from files: the real program, run from a shell.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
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
}  // namespace
