// Screens the plug-in's block cannot hold (several rulings, decimals, rulings
// past its range) run through the engine directly: with the block's own
// values it gives the plug-in's bytes, each plane takes its own ruling and
// angle, and presets and vector outputs follow the same record.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "cli/Dotwise.h"
#include "cli/LookOptions.h"
#include "cli/Preset.h"
#include "cli/VectorDots.h"
#include "plugin/PluginMain.h"
#include "tests/cli/CliTestSupport.h"

namespace {
const DescriptorKeyID kLines = FourCC("Linm");

Descriptor Settings(int16_t type, int32_t lines, bool accurate, bool antialias) {
    return {{FourCC("Type"), typeEnumerated, int32_t(kScreenTypeEnumerators[type]), typeType},
            {kLines, typeInteger, lines, 0},
            {FourCC("Ang1"), typeInteger, 15, 0},
            {FourCC("Ang2"), typeInteger, 75, 0},
            {FourCC("Ang3"), typeInteger, 0, 0},
            {FourCC("Ang4"), typeInteger, 45, 0},
            {FourCC("OffX"), typeInteger, 2, 0},
            {FourCC("ADen"), typeBoolean, accurate, 0},
            {FourCC("AntA"), typeBoolean, antialias, 0}};
}

// The plug-in's own settings through the engine directly: the plug-in's
// bytes, in every layout the command line reads, for the whole image and
// for a rectangle of it.
TEST(DirectRender, TheBlocksSettingsGiveThePluginsBytes) {
    struct Layout {
        ColourModel model;
        int channels, bits;
    };
    const Layout layouts[] = {{ColourModel::Gray, 1, 8},  {ColourModel::Gray, 2, 16}, {ColourModel::Rgb, 3, 8},
                              {ColourModel::Rgb, 4, 16},  {ColourModel::Cmyk, 4, 8},  {ColourModel::Cmyk, 5, 16}};
    const Fixed resolution = 150 << 16;
    const Rect rects[] = {{0, 0, 50, 64}, {7, 5, 41, 52}};
    for (const Layout& layout : layouts) {
        for (const Descriptor& settings : {Settings(0, 20, false, false), Settings(0, 20, true, true),
                                           Settings(1, 25, false, true)}) {
            for (const Rect& rect : rects) {
                const std::string what = std::to_string(layout.channels) + " channels, " +
                                         std::to_string(layout.bits) + " bits, rect at " + std::to_string(rect.left);
                Image plugin = MakeImage(FileFormat::Pam, layout.model, layout.channels, layout.bits, 64, 50);
                Image direct = plugin;
                PluginRun run{};
                run.image = &plugin;
                run.filterRect = rect;
                run.horizontalResolution = run.verticalResolution = resolution;
                run.playback = &settings;
                ASSERT_EQ(RunPlugin(PluginMain, &run), noErr) << what;
                const ScreenSettings record = ScreenSettingsFromParameters(
                    ParametersFromSettings(settings, resolution), ResolutionToDouble(resolution));
                ASSERT_EQ(RenderDirect(&direct, rect, record, false), noErr) << what;
                EXPECT_TRUE(direct.pixels == plugin.pixels) << what;
            }
        }
    }
}

class PlaneScreensRun : public CliTest {};

// Each plane its own ruling: the planes of a run with three rulings are
// those of the runs with each ruling alone, the plug-in's.
TEST_F(PlaneScreensRun, EachPlaneTakesItsOwnRuling) {
    SaveImage(File("in.pam"), MakeImage(FileFormat::Pam, ColourModel::Rgb, 3, 8, 90, 60));
    for (const char* lines : {"10", "20", "10,20", "10,20,10"})
        ASSERT_EQ(RunTool({"-q", "--resolution", "150", "--lines", lines, File("in.pam"),
                           File(std::string(lines) + ".pam")}).code,
                  kExitOk)
            << lines;
    const Image ten = LoadImage(File("10.pam")), twenty = LoadImage(File("20.pam"));
    const Image two = LoadImage(File("10,20.pam")), three = LoadImage(File("10,20,10.pam"));
    int differing = 0;
    for (int y = 0; y < ten.height; ++y)
        for (int x = 0; x < ten.width; ++x) {
            differing += Sample(ten, x, y, 1) != Sample(twenty, x, y, 1);
            EXPECT_EQ(Sample(two, x, y, 0), Sample(ten, x, y, 0));
            // The last ruling repeats for the planes a shorter list leaves out.
            for (int c = 1; c < 3; ++c) EXPECT_EQ(Sample(two, x, y, c), Sample(twenty, x, y, c));
            EXPECT_EQ(Sample(three, x, y, 1), Sample(twenty, x, y, 1));
            EXPECT_EQ(Sample(three, x, y, 2), Sample(ten, x, y, 2));
        }
    EXPECT_GT(differing, ten.width * ten.height / 10);
}

// A decimal angle keeps its fraction (dot1 with accurate density, dot2),
// and a ruling past the block's range is the engine's, not the block's 120.
TEST_F(PlaneScreensRun, DecimalsAndFineRulingsReachTheScreens) {
    SaveImage(File("in.pam"), MakeImage(FileFormat::Pam, ColourModel::Gray, 1, 8, 90, 60));
    const auto render = [&](std::vector<std::string> options) {
        options.insert(options.begin(), {"-q", "--resolution", "600"});
        options.insert(options.end(), {File("in.pam"), File("out.pam")});
        EXPECT_EQ(RunTool(options).code, kExitOk);
        return LoadImage(File("out.pam")).pixels;
    };
    for (const char* type : {"dot1", "dot2"}) {
        const std::vector<std::string> screen = {"--type", type, "--accurate-density", "--lines", "40"};
        const auto at = [&](const char* angle) {
            std::vector<std::string> options = screen;
            options.insert(options.end(), {"--angles", angle});
            return render(options);
        };
        const std::vector<uint8_t> whole = at("22"), half = at("22.5"), next = at("23");
        EXPECT_NE(half, whole) << type;
        EXPECT_NE(half, next) << type;
        EXPECT_EQ(at("22.0"), whole) << type;
    }
    EXPECT_NE(render({"--lines", "150"}), render({"--lines", "120"}));
    EXPECT_EQ(render({"--lines", "119.9999999999"}), render({"--lines", "120"}));
}

// Rulings and angles with decimals go into the preset as given and play
// back as the flags ran; the rulings as a list where they differ.
TEST_F(PlaneScreensRun, PresetsKeepRulingListsAndDecimalAngles) {
    SaveImage(File("in.pam"), MakeImage(FileFormat::Pam, ColourModel::Cmyk, 4, 8, 60, 40));
    const RunResult flags = RunTool({"-q", "--resolution", "300", "--lines", "30,30,30,25.5", "--angles",
                                     "22.5,52.5,7.5,82.5", "--save-preset", File("p.json"), File("in.pam"),
                                     File("flags.pam")});
    ASSERT_EQ(flags.code, kExitOk) << flags.errors;
    const std::string preset = FileBytes(File("p.json"));
    for (const char* text : {"\"lines\": [\n    30,\n    30,\n    30,\n    25.5\n  ]", "\"angle1\": 22.5",
                             "\"angle4\": 82.5", "\"invert\": false"})
        EXPECT_NE(preset.find(text), std::string::npos) << text << " in " << preset;
    ASSERT_EQ(RunTool({"-q", "--resolution", "300", "--preset", File("p.json"), File("in.pam"), File("back.pam")}).code,
              kExitOk);
    EXPECT_TRUE(LoadImage(File("back.pam")).pixels == LoadImage(File("flags.pam")).pixels);
    // A flag beside the preset replaces its list.
    std::ofstream(File("q.json")) << R"({"lines": [30, 12.5], "angle2": 10.5})";
    ASSERT_EQ(RunTool({"-q", "--resolution", "300", "--preset", File("q.json"), "--lines", "30", "--angles", "45",
                       File("in.pam"), File("over.pam")}).code,
              kExitOk);
    ASSERT_EQ(RunTool({"-q", "--resolution", "300", "--lines", "30", "--angles", "45", File("in.pam"),
                       File("plain.pam")}).code,
              kExitOk);
    EXPECT_TRUE(LoadImage(File("over.pam")).pixels == LoadImage(File("plain.pam")).pixels);
}

// The vector output's lattices are the raster's, plane by plane.
TEST(PlaneScreensVector, EachPlaneHasItsRulingAndDecimalAngle) {
    const Image image = MakeImage(FileFormat::Pam, ColourModel::Rgb, 3, 8, 60, 40);
    ScreenSettings settings = ScreenSettingsFromParameters(ParametersFromSettings({}, 300 << 16), 300.0);
    settings.accurateDensity = true;
    const double lines[3] = {20, 30, 60};
    const double angles[3] = {22.5, 52.5, 7.25};
    for (int p = 0; p < 3; ++p) {
        settings.lines[p] = lines[p];
        settings.angles[p] = angles[p];
    }
    const VectorDots dots = PlanVectorDots(image, settings, kProcessInks);
    ASSERT_EQ(dots.planes.size(), 3u);
    for (int p = 0; p < 3; ++p) {
        EXPECT_NEAR(dots.planes[p].lattice.cell, 300.0 / lines[p], 1e-12) << p;
        EXPECT_EQ(dots.planes[p].lattice.a, angles[p]) << p;
    }
}
}  // namespace
