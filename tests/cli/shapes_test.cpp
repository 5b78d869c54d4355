// --shape and a preset's "shape": the dot shapes in every layout the engine
// takes and in the print look, round as before, presets old and new.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Dotwise.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using DotShapes = CliTest;

const char* const kShapeNames[] = {"ellipse", "square", "diamond", "line", "cross", "ellipse:0.4"};

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

double ColourMean(const Image& image) {
    double sum = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < image.colourChannels; ++c) sum += double(Sample(image, x, y, c)) / MaxSample(image);
    return sum / (double(image.width) * image.height * image.colourChannels);
}

// Every shape screens the colour channels of every layout, keeps their tone
// and leaves the extra channels as they were; each shape draws its own dots.
TEST_F(DotShapes, EveryLayoutIsScreenedWithEachShape) {
    struct Layout {
        FileFormat format;
        ColourModel model;
        int channels, bits;
        const char* name;
    };
    const Layout layouts[] = {
        {FileFormat::Png, ColourModel::Gray, 1, 8, "gray.png"},       {FileFormat::Png, ColourModel::Gray, 2, 16, "graya16.png"},
        {FileFormat::Png, ColourModel::Rgb, 4, 8, "rgba.png"},        {FileFormat::Tiff, ColourModel::Rgb, 3, 16, "rgb16.tif"},
        {FileFormat::Tiff, ColourModel::Cmyk, 5, 8, "cmyk-spot.tif"}, {FileFormat::Tiff, ColourModel::Cmyk, 4, 16, "cmyk16.tif"},
    };
    for (const Layout& layout : layouts) {
        const Image source = MakeImage(layout.format, layout.model, layout.channels, layout.bits, 120, 60);
        SaveImage(File(layout.name), source);
        std::vector<std::string> seen;
        for (const char* shape : kShapeNames) {
            const std::string out = File(std::string("out-") + layout.name);
            const RunResult run = RunTool({"--quiet", "--shape", shape, "--lines", "9", File(layout.name), out});
            ASSERT_EQ(run.code, kExitOk) << layout.name << " " << shape << ": " << run.errors;
            const Image result = LoadImage(out);
            for (int y = 0; y < source.height; ++y)
                for (int x = 0; x < source.width; ++x)
                    for (int c = 0; c < source.channels; ++c) {
                        const uint32_t value = Sample(result, x, y, c);
                        if (c >= source.colourChannels)
                            ASSERT_EQ(value, Sample(source, x, y, c)) << layout.name << " " << shape;
                        else
                            ASSERT_TRUE(value == 0 || value == MaxSample(result)) << layout.name << " " << shape;
                    }
            EXPECT_NEAR(ColourMean(result), ColourMean(source), 0.04) << layout.name << " " << shape;
            const std::string bytes = FileBytes(out);
            for (const std::string& other : seen) EXPECT_NE(bytes, other) << layout.name << " " << shape;
            seen.push_back(bytes);
        }
    }
}

// Round is the plug-in's screen, bit for bit; the print look takes the shapes
// too, into CMYK and onto paper.
TEST_F(DotShapes, RoundIsThePluginsScreenAndThePrintLookTakesShapes) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 80, 50));
    ASSERT_EQ(RunTool({"--quiet", "--antialias", File("in.png"), File("plain.png")}).code, kExitOk);
    ASSERT_EQ(RunTool({"--quiet", "--antialias", "--shape", "round", File("in.png"), File("round.png")}).code, kExitOk);
    EXPECT_EQ(FileBytes(File("plain.png")), FileBytes(File("round.png")));
    for (const char* out : {"print.png", "print.tif"}) {
        ASSERT_EQ(RunTool({"--quiet", "--print", File("in.png"), File(std::string("round-") + out)}).code, kExitOk);
        const RunResult run = RunTool({"--quiet", "--print", "--shape", "diamond", File("in.png"), File(out)});
        ASSERT_EQ(run.code, kExitOk) << run.errors;
        EXPECT_NE(FileBytes(File(out)), FileBytes(File(std::string("round-") + out)));
    }
    EXPECT_EQ(LoadImage(File("print.tif")).model, ColourModel::Cmyk);
}

// A preset's "shape" is --shape's, which overrides it; presets written before
// it stay round; --save-preset keeps the shape, and what it wrote plays back
// to the same image.
TEST_F(DotShapes, PresetsCarryTheShape) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8, 60, 40));
    const auto render = [&](std::vector<std::string> arguments, const std::string& out) {
        arguments.insert(arguments.begin(), "--quiet");
        arguments.push_back(File("in.png"));
        arguments.push_back(File(out));
        const RunResult run = RunTool(arguments);
        EXPECT_EQ(run.code, kExitOk) << run.errors;
        return FileBytes(File(out));
    };
    WriteText(File("old.json"), "{\"type\": \"dot1\", \"lines\": 12}");
    WriteText(File("ellipse.json"), "{\"lines\": 12, \"shape\": \"ellipse:0.5\"}");
    const std::string round = render({"--lines", "12"}, "round.png");
    const std::string ellipse = render({"--lines", "12", "--shape", "ellipse:0.5"}, "ellipse.png");
    EXPECT_NE(round, ellipse);
    EXPECT_EQ(render({"--preset", File("old.json")}, "old.png"), round);
    EXPECT_EQ(render({"--preset", File("ellipse.json")}, "preset.png"), ellipse);
    EXPECT_EQ(render({"--preset", File("ellipse.json"), "--shape", "round"}, "over.png"), round);
    EXPECT_EQ(render({"--preset", File("ellipse.json"), "--save-preset", File("saved.json")}, "saved.png"), ellipse);
    EXPECT_NE(FileBytes(File("saved.json")).find("\"shape\": \"ellipse:0.5\""), std::string::npos)
        << FileBytes(File("saved.json"));
    EXPECT_EQ(render({"--preset", File("saved.json")}, "again.png"), ellipse);
    render({"--save-preset", File("round.json")}, "plain.png");
    EXPECT_EQ(FileBytes(File("round.json")).find("shape"), std::string::npos);
}

TEST_F(DotShapes, WrongShapesAreRefusedInOneLine) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8));
    WriteText(File("bad.json"), "{\"shape\": \"star\"}");
    WriteText(File("number.json"), "{\"shape\": 3}");
    const std::string in = File("in.png"), out = File("out.png");
    ExpectRefused({
        {{"--shape", "star", in, out}, kExitBadArguments, "--shape: \"star\" is not a shape (round, ellipse, square"},
        {{"--shape", "square:0.5", in, out}, kExitBadArguments, "--shape: square takes no ratio"},
        {{"--shape", "ellipse:0", in, out}, kExitBadArguments, "--shape: ellipse:0: the ratio"},
        {{"--shape", "ellipse:1.5", in, out}, kExitBadArguments, "must be a number above 0 and at most 1"},
        {{"--shape", "ellipse:x", in, out}, kExitBadArguments, "--shape: ellipse:x: the ratio"},
        {{"--shape", "line", "--type", "dot2", in, out}, kExitBadArguments, "--shape line: the shapes are dot1's"},
        {{"--preset", File("bad.json"), in, out}, kExitBadArguments, "bad.json: \"shape\": \"star\" is not a shape"},
        {{"--preset", File("number.json"), in, out}, kExitBadArguments, "number.json: \"shape\" must be a shape's name"},
    });
    // A cell too small is one for the shape drawn.
    const RunResult small = RunTool({"--shape", "square", in, out});
    EXPECT_EQ(small.code, kExitOk);
    EXPECT_NE(small.errors.find("(72 dpi / 60 lines) is too small for square dots"), std::string::npos) << small.errors;
}

}  // namespace
