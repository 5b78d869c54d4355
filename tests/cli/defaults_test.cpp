// The command line's defaults and conventions: the print look's angles, the
// cell in pixels, -o as the output file, angles by plane, what --density does
// and the warnings for options a run has no use for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using Defaults = CliTest;

// width × height pixels of one colour (the colour channels' samples in order).
Image Flat(FileFormat format, ColourModel model, const std::vector<uint32_t>& colour, int width = 60,
           int height = 60) {
    Image image = MakeImage(format, model, int(colour.size()), 8, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (size_t c = 0; c < colour.size(); ++c) SetSample(&image, x, y, int(c), colour[c]);
    return image;
}

double MeanSample(const Image& image, int channel) {
    double sum = 0.0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) sum += Sample(image, x, y, channel);
    return sum / (double(image.width) * image.height);
}

// The print look on a red saucer's colour: with the inks at 45° each their
// dots land on each other and the composite washes out; the default angles
// keep the colour, and --angles or a preset still choose others.
TEST_F(Defaults, PrintLookAndCmykInputsScreenTheInksAtTheirOwnAngles) {
    const std::vector<uint32_t> red = {172, 54, 25};
    SaveImage(File("red.png"), Flat(FileFormat::Png, ColourModel::Rgb, red));
    std::ofstream(File("p.json")) << R"({"angle1": 45, "angle2": 45, "angle3": 45, "angle4": 45})";
    const auto distance = [&](const std::vector<std::string>& angles) {
        std::vector<std::string> arguments = {"--quiet", "--print", "--resolution", "150", "--lines", "30"};
        arguments.insert(arguments.end(), angles.begin(), angles.end());
        arguments.insert(arguments.end(), {File("red.png"), File("out.png")});
        EXPECT_EQ(RunTool(arguments).code, kExitOk);
        const Image out = LoadImage(File("out.png"));
        double sum = 0.0;
        for (int c = 0; c < 3; ++c) sum += std::pow(MeanSample(out, c) - red[c], 2);
        return std::sqrt(sum);
    };
    const double byDefault = distance({});
    EXPECT_EQ(distance({"--angles", "15,75,0,45"}), byDefault);
    const double allAt45 = distance({"--angles", "45"});
    EXPECT_EQ(distance({"--preset", File("p.json")}), allAt45);
    EXPECT_LT(byDefault, allAt45 * 0.6) << byDefault << " against " << allAt45;

    // A CMYK input takes the same angles, and RGB keeps the plug-in's.
    const auto output = [&](const std::string& input, const std::vector<std::string>& angles) {
        std::vector<std::string> arguments = {"--quiet", "--lines", "10"};
        arguments.insert(arguments.end(), angles.begin(), angles.end());
        arguments.insert(arguments.end(), {File(input), File("out.pam")});
        EXPECT_EQ(RunTool(arguments).code, kExitOk) << input;
        return FileBytes(File("out.pam"));
    };
    SaveImage(File("cmyk.pam"), MakeImage(FileFormat::Pam, ColourModel::Cmyk, 4, 8));
    EXPECT_TRUE(output("cmyk.pam", {}) == output("cmyk.pam", {"--angles", "15,75,0,45"}));
    EXPECT_FALSE(output("cmyk.pam", {}) == output("cmyk.pam", {"--angles", "45"}));
    SaveImage(File("rgb.pam"), MakeImage(FileFormat::Pam, ColourModel::Rgb, 3, 8));
    EXPECT_TRUE(output("rgb.pam", {}) == output("rgb.pam", {"--angles", "45"}));
}

// --cell 5 is a 5-pixel cell whatever the file says: at 0° a flat grey
// repeats every 5 pixels, and the run is the one at 5 × lines dpi.
TEST_F(Defaults, CellIsThePixelsPerCellWhateverTheFilesResolution) {
    Image grey = Flat(FileFormat::Png, ColourModel::Gray, {128}, 40, 20);
    SaveImage(File("untagged.png"), grey);
    grey.pngHasPhys = true;
    grey.pngPhysX = grey.pngPhysY = 2835;  // 72 dpi
    grey.pngPhysUnit = 1;
    SaveImage(File("72dpi.png"), grey);
    for (const char* input : {"untagged.png", "72dpi.png"}) {
        ASSERT_EQ(RunTool({"--quiet", "--cell", "5", "--angles", "0", File(input), File("cell.png")}).code, kExitOk);
        const Image out = LoadImage(File("cell.png"));
        for (int period = 1; period <= 5; ++period) {
            bool repeats = true;
            for (int y = 0; y + period < out.height; ++y)
                for (int x = 0; x + period < out.width; ++x)
                    repeats = repeats && Sample(out, x, y, 0) == Sample(out, x + period, y, 0) &&
                              Sample(out, x, y, 0) == Sample(out, x, y + period, 0);
            EXPECT_EQ(repeats, period == 5) << input << ": period " << period;
        }
        for (const char* lines : {"60", "30"}) {
            ASSERT_EQ(RunTool({"--quiet", "--lines", lines, "--resolution", std::to_string(5 * std::stoi(lines)),
                               File(input), File("dpi.png")})
                          .code,
                      kExitOk);
            ASSERT_EQ(RunTool({"--quiet", "--lines", lines, "--cell", "5", File(input), File("cell.png")}).code,
                      kExitOk);
            EXPECT_TRUE(LoadImage(File("cell.png")).pixels == LoadImage(File("dpi.png")).pixels) << input << lines;
        }
    }
}

// The warnings: one line each, only for what was given and is not used, and
// none with --quiet.
TEST_F(Defaults, OptionsARunHasNoUseForGetOneWarningLineEach) {
    SaveImage(File("rgb.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 30, 20));
    SaveImage(File("cmyk.pam"), MakeImage(FileFormat::Pam, ColourModel::Cmyk, 4, 8, 30, 20));
    std::ofstream(File("p.json")) << R"({"antialias": true})";
    const std::string cell = "a screen cell of 1.2 pixels (72 dpi / 60 lines) is too small for round dots; give "
                             "--cell PX of 3 or more, or --resolution DPI";
    struct Case {
        std::vector<std::string> arguments;  // before INPUT OUTPUT
        const char* input;
        const char* output;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {{"--cell", "5"}, "rgb.png", "out.png", {}},
        {{"--quality", "80", "--cell", "5"}, "rgb.png", "out.png", {"--quality has no effect on PNG outputs"}},
        {{"--quality", "80", "--cell", "5"}, "rgb.png", "out.jpg", {}},
        {{"--quality", "80", "--cell", "5"}, "rgb.png", "out.svg", {"--quality has no effect on SVG outputs"}},
        {{"--aa-quality", "4", "--cell", "5"}, "rgb.png", "out.png", {"--aa-quality has no effect without --antialias"}},
        {{"--aa-quality", "4", "--preset", "", "--cell", "5"}, "rgb.png", "out.png", {}},
        {{"--antialias", "--threads", "2", "--cell", "5"}, "rgb.png", "out.pdf", {"--threads has no effect on PDF outputs"}},
        {{"--aa-quality", "4", "--cell", "5"}, "rgb.png", "out.svg", {"--aa-quality has no effect without --antialias"}},
        {{"--accurate-density", "--type", "dot2", "--cell", "5"}, "rgb.png", "out.png",
         {"--accurate-density has no effect on screen type dot2"}},
        {{"--cell", "5", "--lines", "30", "--resolution", "300"}, "rgb.png", "out.png",
         {"--lines has no effect beside --cell, which sets the cell in pixels",
          "--resolution has no effect beside --cell: raster outputs keep the file's resolution"}},
        {{"--inks", "000000,FF00FF,FFFF00,000000", "--cell", "5"}, "rgb.png", "out.png",
         {"--inks has no effect here: they colour the print look's RGB composite and CMYK vector outputs"}},
        {{"--inks", "000000,FF00FF,FFFF00,000000", "--cell", "5"}, "cmyk.pam", "out.svg", {}},
        {{"--print", "--paper", "FFEEDD", "--cell", "5"}, "rgb.png", "out.tif",
         {"--paper has no effect here: it is the paper of the print look's RGB composite"}},
        {{"--print", "--paper", "FFEEDD", "--cell", "5"}, "rgb.png", "out.png", {}},
        {{"--jobs", "3", "--cell", "5"}, "rgb.png", "out.png", {"--jobs has no effect on a single input"}},
        {{}, "rgb.png", "out.png", {cell}},
        {{"--cell", "2.5"}, "rgb.png", "out.png",
         {"a screen cell of 2.5 pixels (--cell 2.5) is too small for round dots; give --cell PX of 3 or more, or "
          "--resolution DPI"}},
        {{"--resolution", "180"}, "rgb.png", "out.png", {}},
    };
    for (const Case& c : cases) {
        for (const bool quiet : {false, true}) {
            std::vector<std::string> arguments = c.arguments;
            for (std::string& argument : arguments)
                if (argument.empty()) argument = File("p.json");
            if (quiet) arguments.push_back("-q");
            arguments.insert(arguments.end(), {File(c.input), File(c.output)});
            const RunResult run = RunTool(arguments);
            ASSERT_EQ(run.code, kExitOk) << arguments[0] << ": " << run.errors;
            std::string expected;
            if (!quiet)
                for (const std::string& warning : c.warnings) expected += "dotwise: warning: " + warning + "\n";
            EXPECT_EQ(run.errors, expected) << arguments[0] << " " << c.output;
        }
    }
    // A failed run says only why it failed.
    const RunResult failed = RunTool({"--quality", "80", File("rgb.png"), File("missing/out.png")});
    EXPECT_EQ(failed.code, kExitBadOutput);
    EXPECT_EQ(std::count(failed.errors.begin(), failed.errors.end(), '\n'), 1) << failed.errors;
}

TEST_F(Defaults, OutputIsTheFileItNamesAndAFolderWhenItIsOne) {
    SaveImage(File("photo.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8));
    ASSERT_EQ(RunTool({"-q", File("photo.png"), "-o", File("out.png")}).code, kExitOk);
    EXPECT_EQ(LoadImage(File("out.png")).format, FileFormat::Png);
    ASSERT_EQ(RunTool({"-q", File("photo.png"), "-o", File("dir/")}).code, kExitOk);
    EXPECT_TRUE(LoadImage(File("dir/photo.png")).pixels == LoadImage(File("out.png")).pixels);
    // An existing folder takes the file under its own name.
    ASSERT_EQ(RunTool({"-q", File("photo.png"), "-o", File("dir")}).code, kExitOk);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"dir", "out.png", "photo.png"}));
}

// --angles one per colour plane: three for RGB, the fourth plane's is refused
// for a CMYK image (and the print look's inks) when it is missing.
TEST_F(Defaults, AnglesGoByPlane) {
    SaveImage(File("rgb.pam"), MakeImage(FileFormat::Pam, ColourModel::Rgb, 4, 8));
    SaveImage(File("cmyk.pam"), MakeImage(FileFormat::Pam, ColourModel::Cmyk, 4, 8));
    ASSERT_EQ(RunTool({"-q", "--angles", "10,20,30", File("rgb.pam"), File("three.pam")}).code, kExitOk);
    ASSERT_EQ(RunTool({"-q", "--angles", "10,20,30,80", File("rgb.pam"), File("four.pam")}).code, kExitOk);
    ASSERT_EQ(RunTool({"-q", "--angles", "10,20,40", File("rgb.pam"), File("other.pam")}).code, kExitOk);
    EXPECT_TRUE(FileBytes(File("three.pam")) == FileBytes(File("four.pam")));
    EXPECT_FALSE(FileBytes(File("three.pam")) == FileBytes(File("other.pam")));
    ExpectRefused({
        {{"--angles", "10,20,30", File("cmyk.pam"), File("out.pam")}, kExitBadArguments,
         "dotwise: --angles: 3 values for the 4 colour planes of " + File("cmyk.pam") + "; give 1 or 4\n"},
        {{"--print", "--angles", "10,20,30", File("rgb.pam"), File("out.pam")}, kExitBadArguments,
         "--angles: 3 values for the 4 colour planes of the print look; give 1 or 4"},
    });
}

// Positive --density lightens: less ink on gray and on CMYK alike.
TEST_F(Defaults, PositiveDensityLightens) {
    SaveImage(File("gray.pam"), Flat(FileFormat::Pam, ColourModel::Gray, {128}));
    SaveImage(File("cmyk.pam"), Flat(FileFormat::Pam, ColourModel::Cmyk, {128, 128, 128, 128}));
    for (const char* input : {"gray.pam", "cmyk.pam"}) {
        double previous = -1.0;
        for (const char* density : {"-20", "0", "20"}) {
            ASSERT_EQ(RunTool({"-q", "--density", density, "--cell", "5", File(input), File("out.pam")}).code, kExitOk);
            const Image out = LoadImage(File("out.pam"));
            // Gray stores light, CMYK ink.
            const double light = out.model == ColourModel::Gray ? MeanSample(out, 0) : 255.0 - MeanSample(out, 0);
            EXPECT_GT(light, previous + 20.0) << input << " at " << density;
            previous = light;
        }
    }
}
}  // namespace
