// A whole run: the filter rectangle, and every way a run can fail without
// leaving a partial or temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Dotwise.h"
#include "cli/TestChart.h"
#include "core/Memory.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using DotwiseRun = CliTest;

// A rectangle's dots are the whole image's, up to its edges: on a flat
// image, whose tone windows see the same grey wherever they are cut off,
// every sample of the rectangle is the whole run's, whatever the offset,
// enlargement and lattice.
TEST_F(DotwiseRun, RectDotsAreTheWholeImages) {
    Image flat = MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 300, 200);
    const uint32_t grey[3] = {90, 140, 200};
    for (int y = 0; y < flat.height; ++y)
        for (int x = 0; x < flat.width; ++x)
            for (int c = 0; c < 3; ++c) SetSample(&flat, x, y, c, grey[c]);
    SaveImage(File("in.png"), flat);
    const std::vector<std::string> screens[] = {
        {"--offset", "7,-3", "--scale", "20", "--accurate-density", "--antialias"},
        {"--offset", "-5,2", "--angles", "15,75,0"},
        {"--type", "dot2", "--offset", "3,3", "--antialias"},
    };
    const int rects[][4] = {{40, 30, 100, 50}, {37, 21, 150, 90}, {13, 7, 101, 77}};
    for (const std::vector<std::string>& screen : screens) {
        const auto run = [&](const std::vector<std::string>& more, const std::string& output) {
            std::vector<std::string> arguments = {"-q", "--resolution", "150", "--lines", "15"};
            arguments.insert(arguments.end(), screen.begin(), screen.end());
            arguments.insert(arguments.end(), more.begin(), more.end());
            arguments.insert(arguments.end(), {File("in.png"), File(output)});
            ASSERT_EQ(RunTool(arguments).code, kExitOk) << screen[1];
        };
        run({}, "whole.png");
        const Image whole = LoadImage(File("whole.png"));
        for (const auto& r : rects) {
            const std::string rect = std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) +
                                     "," + std::to_string(r[3]);
            run({"--rect", rect}, "rect.png");
            const Image part = LoadImage(File("rect.png"));
            int differing = 0;
            for (int y = r[1]; y < r[1] + r[3]; ++y)
                for (int x = r[0]; x < r[0] + r[2]; ++x)
                    for (int c = 0; c < 3; ++c) differing += Sample(whole, x, y, c) != Sample(part, x, y, c);
            EXPECT_EQ(differing, 0) << screen[1] << " --rect " << rect;
        }
    }
}

// Outside the rectangle every sample comes back bit for bit, odd 16-bit ones
// too, which the host's 0..32768 scale cannot carry.
TEST_F(DotwiseRun, RectScreensOnlyInsideAndLeavesTheRestUnchanged) {
    struct Layout {
        FileFormat format;
        const char* file;
        ColourModel model;
        int channels, bits;
    };
    const Layout layouts[] = {{FileFormat::Png, "rgba8.png", ColourModel::Rgb, 4, 8},
                              {FileFormat::Png, "gray16.png", ColourModel::Gray, 1, 16},
                              {FileFormat::Png, "rgb16.png", ColourModel::Rgb, 3, 16},
                              {FileFormat::Pam, "cmyk16.pam", ColourModel::Cmyk, 5, 16}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.file);
        const Image source = MakeImage(layout.format, layout.model, layout.channels, layout.bits);
        SaveImage(File(layout.file), source);
        const std::string out = File(std::string("out-") + layout.file);
        const RunResult run = RunTool({"--quiet", "--lines", "10", "--rect", "5,4,20,10", File(layout.file), out});
        ASSERT_EQ(run.code, kExitOk) << run.errors;
        const Image result = LoadImage(out);
        int changed = 0, oddOutside = 0;
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x)
                for (int c = 0; c < source.channels; ++c) {
                    const bool inside = x >= 5 && x < 25 && y >= 4 && y < 14 && c < source.colourChannels;
                    const uint32_t value = Sample(result, x, y, c);
                    if (!inside) {
                        ASSERT_EQ(value, Sample(source, x, y, c)) << x << "," << y << " channel " << c;
                        oddOutside += value % 2;
                    } else {
                        ASSERT_TRUE(value == 0 || value == MaxSample(source)) << x << "," << y;
                        changed += value != Sample(source, x, y, c);
                    }
                }
        EXPECT_GT(changed, 0);
        EXPECT_GT(oddOutside, 0);
    }
}

TEST_F(DotwiseRun, RectMustLieInsideTheImage) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8, 40, 30));
    for (const char* rect : {"30,0,11,5", "0,25,5,6", "40,0,1,1", "0,0,41,30"}) {
        const RunResult run = RunTool({"--quiet", "--rect", rect, File("in.png"), File("out.png")});
        EXPECT_EQ(run.code, kExitBadArguments) << rect;
        EXPECT_NE(run.errors.find(std::string("--rect: ") + rect + " does not lie inside the 40 x 30 image"),
                  std::string::npos)
            << run.errors;
    }
    EXPECT_EQ(RunTool({"--quiet", "--rect", "0,0,40,30", File("in.png"), File("out.png")}).code, kExitOk);
}

TEST_F(DotwiseRun, WritingOverTheInputWorks) {
    SaveImage(File("image.tif"), MakeImage(FileFormat::Tiff, ColourModel::Gray, 2, 16));
    ASSERT_EQ(RunTool({"--quiet", File("image.tif"), File("image.tif")}).code, kExitOk);
    const Image result = LoadImage(File("image.tif"));
    for (int x = 0; x < result.width; ++x) EXPECT_TRUE(Sample(result, x, 0, 0) % 65535 == 0) << x;
    EXPECT_EQ(Entries(), std::vector<std::string>{"image.tif"});
}

TEST_F(DotwiseRun, AnOutputThatCannotHoldTheLayoutIsRefusedBeforeTheRender) {
    SaveImage(File("in.tif"), MakeImage(FileFormat::Tiff, ColourModel::Cmyk, 4, 8));
    const RunResult run = RunTool({"--quiet", File("in.tif"), File("out.PNG")});
    EXPECT_EQ(run.code, kExitBadArguments);
    EXPECT_NE(run.errors.find("out.PNG: PNG cannot hold CMYK; a .tif"), std::string::npos) << run.errors;
    EXPECT_EQ(Entries(), std::vector<std::string>{"in.tif"});
}

TEST_F(DotwiseRun, AnUnwritableOutputExits4AndLeavesNoFile) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8));
    ASSERT_EQ(mkdir(File("taken.png").c_str(), 0755), 0);  // rename cannot replace a folder
    for (const std::string& output : {File("missing/out.png"), File("taken.png")}) {
        const RunResult run = RunTool({"--quiet", File("in.png"), output});
        EXPECT_EQ(run.code, kExitBadOutput) << output;
        EXPECT_NE(run.errors.find(output + ": "), std::string::npos) << run.errors;
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "taken.png"}));
}

// The plug-in's run, and the engine's own for screens the block cannot hold.
const std::vector<std::string> kRenderPaths[] = {{"--quiet"}, {"--quiet", "--lines", "60,50.5"}};

TEST_F(DotwiseRun, ARenderFailureExits1AndWritesNothing) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8));
    for (std::vector<std::string> arguments : kRenderPaths) {
        arguments.insert(arguments.end(), {File("in.png"), File("out.png")});
        FailAllocationAfter(0);  // the driver's first plane
        const RunResult run = RunTool(arguments);
        FailAllocationAfter(-1);
        EXPECT_EQ(run.code, kExitRenderFailed);
        EXPECT_EQ(run.errors, "dotwise: out of memory\n");
        EXPECT_EQ(Entries(), std::vector<std::string>{"in.png"});
    }
}

TEST_F(DotwiseRun, CancellingExits130AndWritesNothing) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8));
    for (std::vector<std::string> arguments : kRenderPaths) {
        arguments.insert(arguments.end(), {File("in.png"), File("out.png")});
        cancelRequested = 1;  // what Ctrl+C sets; the host's abortProc reports it
        const RunResult run = RunTool(arguments);
        cancelRequested = 0;
        EXPECT_EQ(run.code, kExitCancelled);
        EXPECT_NE(run.errors.find("cancelled"), std::string::npos) << run.errors;
        EXPECT_EQ(Entries(), std::vector<std::string>{"in.png"});
    }
}
}  // namespace

namespace {
// An option given to the chart tool is answered, never taken as the name of
// the file to write.
TEST_F(CliTest, TestChartTakesNoOptionForAFileName) {
    // In the test's own folder, where a stray file would land.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    for (const char* option : {"--help", "-x"}) {
        std::string name = "dotwise-testchart", argument = option;
        char* argv[] = {&name[0], &argument[0], nullptr};
        EXPECT_EQ(RunTestChart(2, argv), std::string(option) == "--help" ? kExitOk : kExitBadArguments) << option;
    }
    EXPECT_TRUE(Entries().empty()) << "a file named after an option was written";
    ASSERT_EQ(chdir(here), 0);
}
}  // namespace
