// The engine behind one call (gegl/HalftoneEngine.h) gives what `dotwise`
// gives: the plug-in hosted as the command line hosts it, over the same image
// and block.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "cli/Dotwise.h"
#include "cli/ImageIO.h"
#include "cli/PluginHost.h"
#include "core/PixelPlanes.h"
#include "gegl/HalftoneEngine.h"
#include "gegl/SettingsFields.h"
#include "plugin/PluginMain.h"
#include "tests/frontends/ChartLayouts.h"

namespace {
Image Chart(const std::string& layout, int width = 97, int height = 71) {
    Image image;
    EXPECT_TRUE(ChartInLayout(layout, width, height, false, &image)) << layout;
    return image;
}

HalftoneSettings Settings(std::initializer_list<std::pair<size_t, int16_t>> fields, double resolution = 150.0) {
    HalftoneSettings settings = DefaultHalftoneSettings();
    settings.resolution = resolution;
    for (const auto& [offset, value] : fields) ParameterField(settings.parameters, ParameterInfoFor(offset)) = value;
    return SettingsFromBlock(settings.parameters, resolution);
}

#define FIELD(name, value) std::pair<size_t, int16_t>{offsetof(FilterParameters, name), int16_t(value)}

// The plug-in's run over `rect` of the image, as `dotwise` (with --rect) runs it.
Image DotwiseRun(Image image, const HalftoneSettings& settings, Rect rect = {0, 0, 0, 0}) {
    if (rect.bottom == 0) rect = Rect{0, 0, int16_t(image.height), int16_t(image.width)};
    PluginRun run{};
    run.image = &image;
    run.filterRect = rect;
    EXPECT_TRUE(ResolutionToFixed(settings.resolution, &run.horizontalResolution));
    run.verticalResolution = run.horizontalResolution;
    run.storedParameters = &settings.parameters;
    EXPECT_EQ(RunPlugin(PluginMain, &run), noErr);
    return image;
}

HalftoneBuffer BufferOf(Image* image, int32_t x = 0, int32_t y = 0, int32_t width = 0, int32_t height = 0) {
    const size_t pixelBytes = size_t(image->channels) * size_t(BytesPerFileSample(*image));
    return HalftoneBuffer{image->pixels.data() + size_t(y) * ImageRowBytes(*image) + size_t(x) * pixelBytes,
                          width > 0 ? width : image->width,
                          height > 0 ? height : image->height,
                          ptrdiff_t(ImageRowBytes(*image)),
                          image->colourChannels,
                          image->channels > image->colourChannels,
                          image->bitsPerSample == 16 ? SampleType::U16 : SampleType::U8,
                          x,
                          y};
}

// Samples of the two images that differ inside (x, y, width, height).
int Differences(const Image& a, const Image& b, int x0 = 0, int y0 = 0, int width = 0, int height = 0) {
    int differences = 0;
    for (int y = y0; y < y0 + (height > 0 ? height : a.height); ++y)
        for (int x = x0; x < x0 + (width > 0 ? width : a.width); ++x)
            for (int c = 0; c < 4; ++c) differences += Sample16(a, x, y, c) != Sample16(b, x, y, c);
    return differences;
}

const std::vector<HalftoneSettings>& SettingsCases() {
    static const std::vector<HalftoneSettings> cases = {
        Settings({FIELD(lines, 20)}),
        Settings({FIELD(type, 1), FIELD(lines, 30), FIELD(antialias, 1), FIELD(aaQuality, 4)}),
        Settings({FIELD(lines, 25), FIELD(antialias, 1), FIELD(accurateDensity, 1), FIELD(angle1, 15),
                  FIELD(angle2, 75), FIELD(angle3, 0), FIELD(offsetX, 7), FIELD(offsetY, -3), FIELD(scale, 20),
                  FIELD(density, -15), FIELD(invert, 1)}),
        Settings({FIELD(type, 1), FIELD(lines, 45), FIELD(density, 25), FIELD(offsetX, -40)}, 300.0),
    };
    return cases;
}

TEST(HalftoneEngine, GivesDotwisesPixelsInEveryLayout) {
    for (const char* layout : {"gray8", "rgb8", "gray16", "rgb16", "graya8", "rgba8", "graya16", "rgba16"}) {
        for (size_t k = 0; k < SettingsCases().size(); ++k) {
            const HalftoneSettings& settings = SettingsCases()[k];
            const Image source = Chart(layout);
            Image ours = source;
            ASSERT_EQ(HalftoneInPlace(settings, BufferOf(&ours)), HalftoneResult::Done);
            EXPECT_EQ(Differences(DotwiseRun(source, settings), ours), 0) << layout << ", settings " << k;
            EXPECT_NE(Differences(source, ours), 0) << layout << ", settings " << k;
        }
    }
}

// Float samples go through the host's 16-bit scale: on that scale's values
// they give the 16-bit run's tones, and alpha stays as it was, to the bit.
TEST(HalftoneEngine, FloatBuffersGiveTheSixteenBitTones) {
    const Image source = Chart("rgba16");
    Image deep = source;
    const HalftoneSettings& settings = SettingsCases()[2];
    ASSERT_EQ(HalftoneInPlace(settings, BufferOf(&deep)), HalftoneResult::Done);
    const size_t samples = size_t(source.width) * size_t(source.height) * 4;
    std::vector<float> floats(samples);
    for (size_t i = 0; i < samples; ++i) {
        const uint16_t file = LoadSample16(&source.pixels[2 * i]);
        floats[i] = i % 4 == 3 ? file / 65535.0f : float(FileToHost16(file) / 32768.0);
    }
    const std::vector<float> alpha = floats;
    const HalftoneBuffer buffer{floats.data(), source.width, source.height, ptrdiff_t(source.width) * 16, 3, true,
                                SampleType::Float, 0, 0};
    ASSERT_EQ(HalftoneInPlace(settings, buffer), HalftoneResult::Done);
    for (size_t i = 0; i < samples; ++i) {
        if (i % 4 == 3) {
            ASSERT_EQ(std::memcmp(&floats[i], &alpha[i], sizeof(float)), 0) << i;
        } else {
            ASSERT_EQ(floats[i], float(FileToHost16(LoadSample16(&deep.pixels[2 * i])) / 32768.0)) << i;
        }
    }
}

// A part of the image, placed where it lies, gets what `dotwise --rect` gives:
// the screen anchored at the image's corner.
TEST(HalftoneEngine, APartIsScreenedAsDotwiseScreensItsRectangle) {
    for (const HalftoneSettings& settings : SettingsCases()) {
        const Image source = Chart("rgb8");
        Image ours = source;
        ASSERT_EQ(HalftoneInPlace(settings, BufferOf(&ours, 13, 9, 50, 41)), HalftoneResult::Done);
        EXPECT_EQ(Differences(DotwiseRun(source, settings, Rect{9, 13, 50, 63}), ours), 0);
    }
}

// A part laid on a larger area's lattice has that area's dots, and away from
// its edges (three cells) its tone: what a preview of part of a selection shows.
TEST(HalftoneEngine, APartOnTheWholeLatticeMatchesTheWholeAwayFromItsEdges) {
    const HalftoneSettings settings =
        Settings({FIELD(lines, 30), FIELD(antialias, 1), FIELD(accurateDensity, 1), FIELD(angle1, 33)});
    const Image source = Chart("gray8", 200, 160);
    Image whole = source, part = source;
    ASSERT_EQ(HalftoneInPlace(settings, BufferOf(&whole)), HalftoneResult::Done);
    const LatticeArea lattice{0, 0, source.width, source.height};
    ASSERT_EQ(HalftoneInPlace(settings, BufferOf(&part, 37, 29, 120, 100), {}, lattice), HalftoneResult::Done);
    const int margin = 3 * 5 + 2;  // 150 dpi / 30 lines: 5-pixel cells
    EXPECT_EQ(Differences(whole, part, 37 + margin, 29 + margin, 120 - 2 * margin, 100 - 2 * margin), 0);
}

TEST(HalftoneEngine, AStoppedRunLeavesTheBuffer) {
    for (const char* layout : {"rgb8", "rgb16"}) {
        Image image = Chart(layout);
        const Image source = image;
        int asked = 0;
        HalftoneControl control;
        control.stop = [&asked]() { return ++asked > 1; };
        EXPECT_EQ(HalftoneInPlace(SettingsCases()[0], BufferOf(&image), control), HalftoneResult::Stopped);
        EXPECT_EQ(image.pixels, source.pixels) << layout;
    }
}

// `dotwise OPTIONS` run in this process on `source`, the file written and read back.
Image DotwiseProgram(const Image& source, std::vector<std::string> options) {
    const std::string in = ::testing::TempDir() + "dotwise-engine-in.png";
    const std::string out = ::testing::TempDir() + "dotwise-engine-out.png";
    std::string error;
    EXPECT_EQ(WriteImageAtomically(in, source, &error), WriteOutcome::Written) << error;
    options.insert(options.begin(), {"dotwise", "--quiet"});
    options.insert(options.end(), {in, out});
    std::vector<char*> argv;
    for (std::string& word : options) argv.push_back(word.data());
    EXPECT_EQ(RunDotwise(int(argv.size()), argv.data()), 0);
    Image result;
    EXPECT_TRUE(ReadImage(out, &result, &error)) << error;
    return result;
}

// Decimal rulings and angles and true tone, set field by field as the GEGL
// operation and the GIMP procedure set them, give dotwise's pixels for the
// same options: the engine gets the record dotwise builds. Whole values keep
// the plug-in's own (the cases above).
TEST(HalftoneEngine, DecimalsAndTrueToneGiveDotwisesPixels) {
    struct Case {
        const char* layout;
        std::vector<std::string> options;
        std::vector<std::pair<const char*, double>> fields;
    };
    const Case cases[] = {
        {"rgb8", {"--lines", "133.5", "--angles", "22.5", "--true-tone"},
         {{"lines", 133.5}, {"angle1", 22.5}, {"angle2", 22.5}, {"angle3", 22.5}, {"angle4", 22.5}, {"true-tone", 1}}},
        {"gray16", {"--type", "dot2", "--lines", "41.25", "--antialias", "--true-tone"},
         {{"type", 1}, {"lines", 41.25}, {"antialias", 1}, {"true-tone", 1}}},
        {"rgba16", {"--lines", "150", "--angles", "22.5,52.5,7.5", "--accurate-density", "--antialias"},
         {{"lines", 150}, {"angle1", 22.5}, {"angle2", 52.5}, {"angle3", 7.5}, {"accurate-density", 1},
          {"antialias", 1}}},
    };
    for (const Case& test : cases) {
        HalftoneSettings settings = DefaultHalftoneSettings();
        settings.resolution = 600.0;
        for (const auto& [name, value] : test.fields)
            for (const SettingsField& field : SettingsFields())
                if (field.name == name) SetFieldValue(&settings, field, value);
        const Image source = Chart(test.layout);
        Image ours = source;
        ASSERT_EQ(HalftoneInPlace(settings, BufferOf(&ours)), HalftoneResult::Done);
        std::vector<std::string> options = test.options;
        options.insert(options.begin(), {"--resolution", "600"});
        EXPECT_EQ(Differences(DotwiseProgram(source, options), ours), 0) << test.layout << " " << test.options[1];
        EXPECT_NE(Differences(source, ours), 0) << test.layout;
    }
}

TEST(HalftoneEngine, RefusesWhatTheEngineCannotTake) {
    Image image = Chart("rgb8");
    HalftoneBuffer buffer = BufferOf(&image);
    HalftoneSettings settings = DefaultHalftoneSettings();
    settings.resolution = 0.0;
    EXPECT_EQ(HalftoneInPlace(settings, buffer), HalftoneResult::BadSettings);
    EXPECT_FALSE(SettingsProblem(settings).empty());
    HalftoneBuffer wide = buffer;
    wide.width = 40000;
    EXPECT_EQ(HalftoneInPlace(DefaultHalftoneSettings(), wide), HalftoneResult::TooLarge);
    HalftoneBuffer far = buffer;
    far.imageX = 32767 - 10;  // its right edge beyond the engine's coordinates
    EXPECT_EQ(HalftoneInPlace(DefaultHalftoneSettings(), far), HalftoneResult::TooLarge);
    HalftoneBuffer twoColours = buffer;
    twoColours.colourChannels = 2;
    EXPECT_EQ(HalftoneInPlace(DefaultHalftoneSettings(), twoColours), HalftoneResult::BadSettings);
    HalftoneSettings lines = DefaultHalftoneSettings();
    lines.lines = 50000;
    EXPECT_EQ(SettingsProblem(lines), "Lines per inch is 50000, outside 1..32767");
    EXPECT_EQ(HalftoneInPlace(lines, buffer), HalftoneResult::BadSettings);
    HalftoneSettings angle = DefaultHalftoneSettings();
    angle.angles[3] = 180.0;
    EXPECT_EQ(SettingsProblem(angle), "Angle 4 is 180, outside 0 to below 180");
    HalftoneSettings scale = DefaultHalftoneSettings();
    scale.parameters.scale = 101;
    EXPECT_EQ(SettingsProblem(scale), "Scale is 101, outside 0..100");
}

TEST(HalftoneEngine, RunsOnSeveralThreadsAtOnce) {
    const Image source = Chart("rgb16", 160, 120);
    const HalftoneSettings& settings = SettingsCases()[2];
    Image expected = source;
    ASSERT_EQ(HalftoneInPlace(settings, BufferOf(&expected)), HalftoneResult::Done);
    std::vector<Image> images(4, source);
    std::vector<std::thread> threads;
    std::vector<HalftoneResult> results(images.size());
    for (size_t t = 0; t < images.size(); ++t)
        threads.emplace_back([&, t]() { results[t] = HalftoneInPlace(settings, BufferOf(&images[t])); });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < images.size(); ++t) {
        EXPECT_EQ(results[t], HalftoneResult::Done);
        EXPECT_EQ(images[t].pixels, expected.pixels) << t;
    }
}

// Scripts name the settings: the names are the command line's.
TEST(SettingsFields, AreNamedAsTheCommandLineNamesThem) {
    std::vector<std::string> names;
    for (const SettingsField& field : SettingsFields()) names.push_back(field.name);
    EXPECT_EQ(names, (std::vector<std::string>{"type", "lines", "angle1", "angle2", "angle3", "angle4", "offset-x",
                                               "offset-y", "scale", "density", "aa-quality", "invert", "antialias",
                                               "accurate-density", "resolution", "true-tone", "shape", "shape-ratio"}));
    EXPECT_EQ(SettingsFields()[1].description, "screen ruling in lines per inch");
    EXPECT_EQ(SettingsFields()[3].description, "screen angle in degrees (Angle 2)");
}
}  // namespace
