// Batches: many inputs into one folder on several workers, each output the
// same bytes as a run of its own, failures reported per file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "cli/CommandLine.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using Batch = CliTest;

struct Layout {
    const char* name;
    FileFormat format;
    ColourModel model;
    int channels, bits;
};
const Layout kLayouts[] = {
    {"gray.png", FileFormat::Png, ColourModel::Gray, 1, 8},   {"rgba.png", FileFormat::Png, ColourModel::Rgb, 4, 8},
    {"rgb16.tif", FileFormat::Tiff, ColourModel::Rgb, 3, 16}, {"cmyk.tif", FileFormat::Tiff, ColourModel::Cmyk, 4, 8},
    {"gray16.pam", FileFormat::Pam, ColourModel::Gray, 2, 16}, {"rgb.ppm", FileFormat::Pnm, ColourModel::Rgb, 3, 8},
    {"wide.png", FileFormat::Png, ColourModel::Rgb, 3, 8},    {"tall.png", FileFormat::Png, ColourModel::Gray, 1, 8},
};

// Runs side by side give what runs one by one give, byte for byte, for every
// layout and for settings that take each path of the screens.
TEST_F(Batch, EveryOutputEqualsItsSingleRun) {
    ASSERT_EQ(mkdir(File("in").c_str(), 0755), 0);
    std::vector<std::string> inputs;
    for (const Layout& layout : kLayouts) {
        const bool wide = std::string(layout.name) == "wide.png", tall = std::string(layout.name) == "tall.png";
        SaveImage(File("in/") + layout.name,
                  MakeImage(layout.format, layout.model, layout.channels, layout.bits, wide ? 300 : 90, tall ? 260 : 70));
        inputs.push_back(File("in/") + layout.name);
    }
    const std::vector<std::vector<std::string>> settings = {
        {"--lines", "12", "--resolution", "150"},
        {"--lines", "20", "--antialias", "--aa-quality", "4", "--accurate-density", "--resolution", "200"},
        {"--type", "dot2", "--antialias", "--resolution", "150", "--lines", "15"},
    };
    for (size_t s = 0; s < settings.size(); ++s) {
        const std::string single = File("single" + std::to_string(s)), batch = File("batch" + std::to_string(s));
        ASSERT_EQ(mkdir(single.c_str(), 0755), 0);
        for (const std::string& input : inputs) {
            std::vector<std::string> arguments = settings[s];
            arguments.insert(arguments.end(), {"--quiet", input, single + input.substr(input.rfind('/'))});
            ASSERT_EQ(RunTool(arguments).code, kExitOk) << input;
        }
        std::vector<std::string> arguments = settings[s];
        arguments.insert(arguments.end(), {"--quiet", "--jobs", "4", "-o", batch});
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const RunResult run = RunTool(arguments);
        ASSERT_EQ(run.code, kExitOk) << run.errors;
        EXPECT_EQ(run.errors, "");
        for (const Layout& layout : kLayouts) {
            const std::string expected = FileBytes(single + "/" + layout.name);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(FileBytes(batch + "/" + layout.name), expected) << layout.name << ", settings " << s;
        }
    }
}

TEST_F(Batch, AFailedFileIsOneLineAndTheOthersAreStillWritten) {
    SaveImage(File("a.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8));
    SaveImage(File("c.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8));
    std::ofstream(File("b.png")) << "not an image";
    const RunResult run =
        RunTool({"--quiet", "--jobs", "3", File("a.png"), File("b.png"), File("c.png"), "--output-dir", File("out")});
    EXPECT_EQ(run.code, kExitBadInput);
    EXPECT_EQ(run.errors, "dotwise: " + File("b.png") + ": not a PNG, TIFF, JPEG, WebP, PAM or PNM file\n");
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(File("out"))) written.push_back(entry.path().filename());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a.png", "c.png"}));  // and no temporary file
}

TEST_F(Batch, FormatConvertsEveryFileAndNamesFollowIt) {
    SaveImage(File("a.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8));
    SaveImage(File("b.pam"), MakeImage(FileFormat::Pam, ColourModel::Rgb, 3, 8));
    const RunResult run = RunTool({"--quiet", "--format", "tif", "-o", File("out"), File("a.png"), File("b.pam")});
    ASSERT_EQ(run.code, kExitOk) << run.errors;
    EXPECT_EQ(LoadImage(File("out/a.tif")).format, FileFormat::Tiff);
    EXPECT_EQ(LoadImage(File("out/b.tif")).format, FileFormat::Tiff);
}

TEST_F(Batch, RefusalsBeforeAnyFileIsWritten) {
    ASSERT_EQ(mkdir(File("x").c_str(), 0755), 0);
    SaveImage(File("a.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8));
    SaveImage(File("x/a.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8));
    std::ofstream(File("plain")) << "a file";
    const std::vector<RefusedRun> cases = {
        {{File("a.png"), File("x/a.png"), "-o", File("out")}, kExitBadArguments,
         File("a.png") + " and " + File("x/a.png") + " would both be written to " + File("out") + "/a.png"},
        {{"-", "--output-dir", File("out")}, kExitBadArguments, "standard input (-) has no name"},
        {{File("a.png"), "-o", File("out/"), "--save-preset", File("p.json")}, kExitBadArguments, "--save-preset"},
        {{File("a.png"), "--output-dir", File("plain")}, kExitBadOutput, File("plain") + ": not a folder"},
        {{File("a.png"), "-o", File("plain/")}, kExitBadOutput, File("plain") + ": not a folder"},
        {{"--output-dir", File("out")}, kExitBadArguments, "expected at least one INPUT"},
        {{File("a.png"), "-o", File("out/"), "--jobs", "0"}, kExitBadArguments, "--jobs: \"0\" is not a whole number in 1..256"},
    };
    ExpectRefused(cases);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.png", "plain", "x"}));
}
// On a terminal the bar counts the files written and those failed apart, and
// ends its line. script(1) gives the real program the terminal.
TEST_F(Batch, TheBarCountsWrittenAndFailedFilesApartAndEndsItsLine) {
    if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    SaveImage(File("a.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8));
    SaveImage(File("c.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8));
    std::ofstream(File("b.png")) << "not an image";
    const std::string command = "cd '" + folder + "' && script -qefc \"'" + DOTWISE_PROGRAM +
                                "' --jobs 1 --cell 5 a.png b.png c.png -o out/\" /dev/null > terminal.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), kExitBadInput);
    const std::string shown = FileBytes(File("terminal.txt"));
    for (const char* text : {"] 0/3 files: 0 written\r", "] 1/3 files: 1 written\r", "\rdotwise: b.png: not a PNG",
                             "] 2/3 files: 1 written, 1 failed\r"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << " in " << shown;
    const std::string last = "] 3/3 files: 2 written, 1 failed\r\n";  // the terminal's line end
    EXPECT_EQ(shown.compare(shown.size() - std::min(shown.size(), last.size()), last.size(), last), 0) << shown;
}
}  // namespace
