// The print look: separation into process inks, with and without a CMYK
// profile, and the screened inks printed on paper again.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/PrintLook.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using PrintLook = CliTest;

Image Flat(ColourModel model, int width, int height) {
    Image image = MakeImage(FileFormat::Png, model, model == ColourModel::Gray ? 1 : 3, 8, width, height);
    return image;
}

TEST(PrintSeparation, AGreyRampHasOnlyBlackAboveTheThreshold) {
    for (int gcr : {0, 40, 75, 100}) {
        const double threshold = 1.0 - gcr / 100.0;
        double previousK = -1.0;
        for (int step = 0; step <= 100; ++step) {
            const double grey = step / 100.0;  // the ink a grey needs
            const InkAmounts inks = SimpleSeparation(1.0 - grey, 1.0 - grey, 1.0 - grey, gcr, false);
            EXPECT_GE(inks.k, previousK) << gcr << " " << grey;  // black grows with the grey
            previousK = inks.k;
            EXPECT_DOUBLE_EQ(inks.c, inks.m);
            EXPECT_DOUBLE_EQ(inks.m, inks.y);
            EXPECT_NEAR(inks.c + inks.k, grey, 1e-12);  // every grey is printed at its own weight
            if (grey >= threshold) {
                EXPECT_NEAR(inks.c, 0.0, 1e-12) << gcr << " " << grey;
                EXPECT_NEAR(inks.k, grey, 1e-12);
            } else if (grey > 0.0) {
                EXPECT_GT(inks.c, 0.0) << gcr << " " << grey;
            }
        }
    }
}

TEST(PrintSeparation, PrimariesGiveTheirInks) {
    struct Case {
        double r, g, b;
        InkAmounts expected;
    };
    const Case cases[] = {
        {1, 1, 1, {0, 0, 0, 0}}, {0, 0, 0, {0, 0, 0, 1}}, {1, 0, 0, {0, 1, 1, 0}}, {0, 1, 0, {1, 0, 1, 0}},
        {0, 0, 1, {1, 1, 0, 0}}, {0, 1, 1, {1, 0, 0, 0}}, {1, 0, 1, {0, 1, 0, 0}}, {1, 1, 0, {0, 0, 1, 0}},
    };
    for (bool ucr : {false, true}) {
        for (const Case& c : cases) {
            const InkAmounts inks = SimpleSeparation(c.r, c.g, c.b, kDefaultGcr, ucr);
            EXPECT_DOUBLE_EQ(inks.c, c.expected.c) << c.r << c.g << c.b;
            EXPECT_DOUBLE_EQ(inks.m, c.expected.m) << c.r << c.g << c.b;
            EXPECT_DOUBLE_EQ(inks.y, c.expected.y) << c.r << c.g << c.b;
            EXPECT_DOUBLE_EQ(inks.k, c.expected.k) << c.r << c.g << c.b;
        }
    }
}

TEST(PrintSeparation, UcrKeepsBlackOutOfSaturatedColours) {
    const InkAmounts gcr = SimpleSeparation(0.1, 0.1, 0.6, kDefaultGcr, false);  // a dark blue
    const InkAmounts ucr = SimpleSeparation(0.1, 0.1, 0.6, kDefaultGcr, true);
    EXPECT_GT(gcr.k, 0.39);
    EXPECT_LT(ucr.k, gcr.k * 0.6);
    EXPECT_NEAR(ucr.y + ucr.k, 0.4, 1e-12);
    const InkAmounts neutral = SimpleSeparation(0.3, 0.3, 0.3, kDefaultGcr, true);
    EXPECT_NEAR(neutral.k, 0.7, 1e-12);
}

TEST(PrintSeparation, TheImageBecomesEightBitInksWithItsAlphaKept) {
    Image image = MakeImage(FileFormat::Png, ColourModel::Gray, 2, 16, 101, 2);  // a ramp and 16-bit alpha
    const Image source = image;
    PrintOptions options;
    std::string error;
    ASSERT_TRUE(SeparateForPrint(&image, options, &error)) << error;
    ASSERT_EQ(image.model, ColourModel::Cmyk);
    ASSERT_EQ(image.channels, 5);
    ASSERT_EQ(image.bitsPerSample, 8);
    for (int x = 0; x < image.width; ++x) {
        const double grey = 1.0 - Sample(source, x, 0, 0) / 65535.0;
        if (grey >= 0.25) {
            EXPECT_EQ(Sample(image, x, 0, 0) + Sample(image, x, 0, 1) + Sample(image, x, 0, 2), 0u) << x;
            EXPECT_EQ(Sample(image, x, 0, 3), uint32_t(grey * 255 + 0.5)) << x;
        }
        EXPECT_EQ(Sample(image, x, 1, 4), (Sample(source, x, 1, 1) * 255 + 32767) / 65535) << x;
    }
    EXPECT_FALSE(SeparateForPrint(&image, options, &error));  // CMYK already
    EXPECT_NE(error.find("CMYK already"), std::string::npos) << error;
}

// The image's inks printed on paper as `options` have them.
PrintedInks Composite(Image* image, const PrintOptions& options) {
    PrintedInks inks;
    std::string error;
    EXPECT_TRUE(PreparePrintedInks(options, &inks, &error)) << error;
    EXPECT_TRUE(CompositeInks(image, inks));
    return inks;
}

TEST(PrintComposite, NoInkIsThePaperAndFullInksMultiply) {
    Image image = MakeImage(FileFormat::Tiff, ColourModel::Cmyk, 4, 8, 3, 1);
    const uint8_t amounts[3][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {255, 255, 0, 255}};
    for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 4; ++k) SetSample(&image, x, 0, k, amounts[x][k]);
    PrintOptions options;
    ASSERT_TRUE(ParseColour("F0E8D0", &options.paper));
    ASSERT_TRUE(ParseColour("#00A0F0", &options.inks[0]));
    Composite(&image, options);
    ASSERT_EQ(image.model, ColourModel::Rgb);
    ASSERT_EQ(image.channels, 3);
    const uint32_t paper[3] = {0xF0, 0xE8, 0xD0};
    const uint32_t cyan[3] = {0x00, 0xA0, 0xF0};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Sample(image, 0, 0, c), paper[c]);
        EXPECT_EQ(Sample(image, 1, 0, c), uint32_t(paper[c] * (cyan[c] / 255.0) + 0.5));
    }
    const uint32_t expected = uint32_t(0xF0 * 0.0 + 0.5);  // cyan has no red
    EXPECT_EQ(Sample(image, 2, 0, 0), expected);
}

// A small CMYK output profile made with LittleCMS itself, of a press whose
// inks are sRGB's pure cyan, magenta, yellow and black: full inks print
// r = (1 - c)(1 - k) and so on, and the separation (full grey-component
// replacement) is the exact inverse, so that a colour separated and printed
// again comes back within the tables' interpolation. A table each way
// between Lab and CMYK; `separatingOnly` leaves out the way back to Lab.
constexpr double kPressBlack = 0.06;
struct SrgbLab {
    cmsHTRANSFORM toLab, fromLab;
};

std::string WriteTestCmykProfile(const std::string& path, bool separatingOnly = false) {
    cmsHPROFILE sRgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    SrgbLab colours = {cmsCreateTransform(sRgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
                       cmsCreateTransform(lab, TYPE_Lab_DBL, sRgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsCloseProfile(sRgb);
    cmsCloseProfile(lab);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    const auto toCmyk = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        cmsCIELab lab;
        cmsLabEncoded2Float(&lab, in);
        double rgb[3];
        cmsDoTransform(static_cast<SrgbLab*>(cargo)->fromLab, &lab, rgb, 1);
        for (double& v : rgb) v = v < 0 ? 0 : v > 1 ? 1 : v;
        for (double& v : rgb) v = std::max(0.0, (v - kPressBlack) / (1.0 - kPressBlack));
        const double k = 1.0 - std::max(rgb[0], std::max(rgb[1], rgb[2]));
        for (int c = 0; c < 3; ++c)
            out[c] = cmsUInt16Number(k >= 1.0 ? 0 : 65535.0 * (1.0 - rgb[c] - k) / (1.0 - k) + 0.5);
        out[3] = cmsUInt16Number(65535.0 * k + 0.5);
        return 1;
    };
    const auto toLab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        double rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = kPressBlack + (1.0 - kPressBlack) * (1.0 - in[c] / 65535.0) * (1.0 - in[3] / 65535.0);
        cmsCIELab lab;
        cmsDoTransform(static_cast<SrgbLab*>(cargo)->toLab, rgb, &lab, 1);
        cmsFloat2LabEncoded(out, &lab);
        return 1;
    };
    // Version 4 tables hold a grid between curves (here straight ones).
    const auto table = [&colours](int points, int in, int out, cmsSAMPLER16 sampler) {
        cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, cmsUInt32Number(in), cmsUInt32Number(out));
        cmsStage* grid = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(points), cmsUInt32Number(in),
                                                cmsUInt32Number(out), nullptr);
        cmsStageSampleCLut16bit(grid, sampler, &colours, 0);
        cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(in), nullptr));
        cmsPipelineInsertStage(pipeline, cmsAT_END, grid);
        cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(out), nullptr));
        return pipeline;
    };
    cmsPipeline* bToA = table(17, 3, 4, toCmyk);
    cmsPipeline* aToB = table(9, 4, 3, toLab);
    cmsWriteTag(profile, cmsSigBToA0Tag, bToA);
    if (!separatingOnly) cmsWriteTag(profile, cmsSigAToB0Tag, aToB);
    const cmsCIEXYZ paper = {0.92, 0.95, 0.74};
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, &paper);
    EXPECT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
    cmsPipelineFree(bToA);
    cmsPipelineFree(aToB);
    cmsCloseProfile(profile);
    cmsDeleteTransform(colours.toLab);
    cmsDeleteTransform(colours.fromLab);
    return path;
}

TEST_F(PrintLook, WithAProfileTheSeparationIsLittleCmsOwn) {
    PrintOptions options;
    options.enabled = true;
    options.cmykProfile = WriteTestCmykProfile(File("test-cmyk.icc"));
    for (ColourModel model : {ColourModel::Rgb, ColourModel::Gray}) {
        Image image = MakeImage(FileFormat::Png, model, model == ColourModel::Gray ? 1 : 3, 8, 64, 8);
        for (int y = 1; y < image.height; ++y)  // rows of other mixtures below the ramp
            for (int x = 0; x < image.width; ++x)
                for (int c = 0; c < image.colourChannels; ++c) SetSample(&image, x, y, c, (x * 7 + y * 31 + c * 85) % 256);
        const Image source = image;
        std::string error;
        ASSERT_TRUE(SeparateForPrint(&image, options, &error)) << error;

        cmsHPROFILE sRgb = cmsCreate_sRGBProfile();
        cmsHPROFILE cmyk = cmsOpenProfileFromFile(options.cmykProfile.c_str(), "r");
        ASSERT_NE(cmyk, nullptr);
        cmsHTRANSFORM transform = cmsCreateTransform(sRgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(transform, nullptr);
        int inked = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                uint8_t rgb[3], expected[4];
                for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(Sample(source, x, y, model == ColourModel::Gray ? 0 : c));
                cmsDoTransform(transform, rgb, expected, 1);
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(Sample(image, x, y, k), expected[k]) << x << "," << y << " ink " << k;
                    inked += expected[k] != 0;
                }
            }
        EXPECT_GT(inked, 0);
        cmsDeleteTransform(transform);
        cmsCloseProfile(sRgb);
        cmsCloseProfile(cmyk);
        EXPECT_FALSE(image.iccProfile.empty());  // CMYK outputs carry the profile
    }
}

// An embedded profile LittleCMS cannot use gives way to sRGB, with a warning
// that names it (unless --quiet, which leaves every warning out); a
// CMYK profile that cannot be used is the error, and is named, whatever the
// image embeds.
TEST_F(PrintLook, UnusableProfilesAreNamedAndAnEmbeddedOneGivesWayToSrgb) {
    const std::string cmyk = WriteTestCmykProfile(File("test-cmyk.icc"));
    const Image plain = MakeImage(FileFormat::Tiff, ColourModel::Rgb, 3, 8, 32, 8);
    SaveImage(File("plain.tif"), plain);
    const std::vector<std::string> print = {"--lines", "10", "--print", "--cmyk-profile"};
    const auto run = [&print](const std::string& profile, const std::string& input, const std::string& output) {
        std::vector<std::string> arguments = print;
        arguments.insert(arguments.end(), {profile, input, output});
        return RunTool(arguments);
    };
    const RunResult reference = run(cmyk, File("plain.tif"), File("reference.tif"));
    ASSERT_EQ(reference.code, kExitOk) << reference.errors;
    EXPECT_EQ(reference.errors, "");
    struct Case {
        const char* name;
        std::vector<uint8_t> profile;
        const char* reason;
    };
    const Case cases[] = {
        {"no-tables.tif", TestIccProfile("RGB "), "LittleCMS cannot build a transform from it"},
        {"noise.tif", std::vector<uint8_t>(300, 0x5A), "LittleCMS cannot read it"},
        {"gray.tif", TestIccProfile("GRAY"), "it is not an RGB profile"},
    };
    for (const Case& c : cases) {
        Image image = plain;
        image.iccProfile = c.profile;
        SaveImage(File(c.name), image);
        const RunResult separated = run(cmyk, File(c.name), File(std::string("out-") + c.name));
        ASSERT_EQ(separated.code, kExitOk) << c.name << ": " << separated.errors;
        EXPECT_EQ(separated.errors, "dotwise: warning: " + File(c.name) + ": its embedded ICC profile cannot be used (" +
                                        c.reason + "); its colours are taken as sRGB\n");
        EXPECT_TRUE(LoadImage(File(std::string("out-") + c.name)).pixels == LoadImage(File("reference.tif")).pixels) << c.name;
    }
    const std::vector<uint8_t> tableless = TestIccProfile("CMYK");
    std::ofstream(File("no-tables.icc"), std::ios::binary)
        .write(reinterpret_cast<const char*>(tableless.data()), std::streamsize(tableless.size()));
    for (const char* input : {"plain.tif", "no-tables.tif"}) {
        const RunResult refused = run(File("no-tables.icc"), File(input), File("refused.tif"));
        EXPECT_EQ(refused.code, kExitBadArguments) << input;
        EXPECT_EQ(refused.errors, "dotwise: " + File("no-tables.icc") + ": LittleCMS cannot build a transform to this profile\n")
            << input;
    }
}

// The separation asks for a stop before each row, with a profile and without.
TEST_F(PrintLook, AStopEndsTheSeparationBetweenRows) {
    for (const bool profile : {false, true}) {
        PrintOptions options;
        options.enabled = true;
        if (profile) options.cmykProfile = WriteTestCmykProfile(File("test-cmyk.icc"));
        Image image = MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 16, 40);
        static int asked;
        asked = 0;
        std::string error;
        EXPECT_FALSE(SeparateForPrint(&image, options, &error, nullptr, [] { return ++asked >= 5; })) << profile;
        EXPECT_EQ(error, "cancelled");
        EXPECT_EQ(asked, 5);
        EXPECT_EQ(image.model, ColourModel::Rgb);  // left as it was
    }
}

// With a profile every pixel is its inks through LittleCMS: the screen's
// full inks or none, and anti-aliased edges alike, in every band; the
// vector outputs' inks are the profile's full inks.
TEST_F(PrintLook, WithAProfileEachPixelIsItsInksThroughTheProfile) {
    PrintOptions options;
    options.enabled = true;
    options.cmykProfile = WriteTestCmykProfile(File("test-cmyk.icc"));
    Image image = MakeImage(FileFormat::Tiff, ColourModel::Cmyk, 5, 8, 37, 70);  // bands of rows, and alpha
    uint32_t seed = 11u;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < 4; ++k) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t value = seed >> 24;
                SetSample(&image, x, y, k, (x + y) % 3 != 0 ? (value & 1) * 255 : value);  // mostly the screen's
            }
    const Image source = image;
    const PrintedInks inks = Composite(&image, options);
    ASSERT_EQ(image.model, ColourModel::Rgb);
    ASSERT_EQ(image.channels, 4);

    cmsHPROFILE cmyk = cmsOpenProfileFromFile(options.cmykProfile.c_str(), "r");
    cmsHPROFILE sRgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM proof = cmsCreateTransform(cmyk, TYPE_CMYK_8, sRgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_BLACKPOINTCOMPENSATION);
    ASSERT_NE(proof, nullptr);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t amounts[4], expected[3];
            for (int k = 0; k < 4; ++k) amounts[k] = uint8_t(Sample(source, x, y, k));
            cmsDoTransform(proof, amounts, expected, 1);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(Sample(image, x, y, c), expected[c]) << x << "," << y << " " << c;
            ASSERT_EQ(Sample(image, x, y, 3), Sample(source, x, y, 4));
        }
    Rgb8 solids[4];
    std::string error;
    ASSERT_TRUE(SolidInkColours(options, &solids, &error)) << error;
    for (int k = 0; k < 4; ++k) {
        uint8_t amounts[4] = {0, 0, 0, 0}, expected[3];
        amounts[k] = 255;
        cmsDoTransform(proof, amounts, expected, 1);
        EXPECT_EQ(solids[k].r, expected[0]) << k;
        EXPECT_EQ(solids[k].g, expected[1]) << k;
        EXPECT_EQ(solids[k].b, expected[2]) << k;
    }
    cmsDeleteTransform(proof);
    cmsCloseProfile(sRgb);
    cmsCloseProfile(cmyk);

    // A stop between bands leaves the image as it was.
    image = source;
    EXPECT_FALSE(CompositeInks(&image, inks, [] { return true; }));
    EXPECT_TRUE(image.model == ColourModel::Cmyk && image.pixels == source.pixels);
}

// With a profile its paper and inks are the composite's and the vector
// outputs': --paper and --inks change nothing, and each says so once.
TEST_F(PrintLook, WithAProfileThePaperAndInksAreTheProfiles) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 60, 40));
    const std::string profile = WriteTestCmykProfile(File("test-cmyk.icc"));
    PrintOptions options;
    options.enabled = true;
    options.cmykProfile = profile;
    Rgb8 solids[4];
    std::string error;
    ASSERT_TRUE(SolidInkColours(options, &solids, &error)) << error;
    for (const char* name : {"out.png", "out.svg"}) {
        const std::vector<std::string> print = {"--print", "--lines", "10", "--cmyk-profile", profile,
                                                File("in.png")};
        std::vector<std::string> plain = print, coloured = print;
        plain.push_back(File(std::string("plain-") + name));
        coloured.insert(coloured.end(), {"--paper", "F0E8D0", "--inks", "00A0F0,EC008C,FFF200,231F20", File(name)});
        const RunResult expected = RunTool(plain), given = RunTool(coloured);
        ASSERT_EQ(expected.code, kExitOk) << expected.errors;
        ASSERT_EQ(given.code, kExitOk) << given.errors;
        EXPECT_EQ(expected.errors, "");
        EXPECT_EQ(given.errors,
                  "dotwise: warning: --paper has no effect with --cmyk-profile: the profile's own paper white is the "
                  "paper\n"
                  "dotwise: warning: --inks has no effect with --cmyk-profile: the profile gives the inks' colours\n");
        EXPECT_EQ(FileBytes(File(name)), FileBytes(File(std::string("plain-") + name))) << name;
    }
    const std::string svg = FileBytes(File("out.svg"));
    for (const Rgb8& ink : solids) {
        char fill[32];
        std::snprintf(fill, sizeof fill, "fill=\"#%02x%02x%02x\"", ink.r, ink.g, ink.b);
        EXPECT_NE(svg.find(fill), std::string::npos) << fill;
    }
    EXPECT_EQ(svg.find("#00aeef"), std::string::npos);  // not the default cyan
}

// The 24 patches of the usual colour checker, as sRGB, in 6 columns of 4 rows.
constexpr uint8_t kChecker[24][3] = {
    {115, 82, 68},  {194, 150, 130}, {98, 122, 157}, {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44}, {80, 91, 166},   {193, 90, 99},  {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},  {70, 148, 73},   {175, 54, 60},  {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},  {52, 52, 52},
};
constexpr int kPatch = 48;  // pixels; the screen's cell is 5 at 150 dpi and 30 lines

Image CheckerChart() {
    Image chart = MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 6 * kPatch, 4 * kPatch);
    for (int y = 0; y < chart.height; ++y)
        for (int x = 0; x < chart.width; ++x)
            for (int c = 0; c < 3; ++c) SetSample(&chart, x, y, c, kChecker[y / kPatch * 6 + x / kPatch][c]);
    return chart;
}

// The composite blurred (each patch's mean inside a margin of a cell) against
// the chart: the root mean square difference of the samples, 0..1.
double CheckerError(const Image& composite) {
    double sum = 0.0;
    for (int patch = 0; patch < 24; ++patch) {
        double mean[3] = {0, 0, 0};
        const int left = patch % 6 * kPatch, top = patch / 6 * kPatch, margin = 6, side = kPatch - 2 * margin;
        for (int y = top + margin; y < top + kPatch - margin; ++y)
            for (int x = left + margin; x < left + kPatch - margin; ++x)
                for (int c = 0; c < 3; ++c) mean[c] += Sample(composite, x, y, c) / 255.0 / (side * side);
        for (int c = 0; c < 3; ++c) sum += std::pow(mean[c] - kChecker[patch][c] / 255.0, 2);
    }
    return std::sqrt(sum / 72.0);
}

// Through the profile the composite shows the press's colours: a chart
// separated and printed again comes back much nearer itself than through
// the default inks, which are lighter and duller than this press's own;
// with dots of the exact tone (anti-aliased, accurate density) it comes back
// within a few levels.
TEST_F(PrintLook, WithAProfileTheCompositeShowsThePressColours) {
    SaveImage(File("chart.png"), CheckerChart());
    const std::string profile = WriteTestCmykProfile(File("test-cmyk.icc"));
    for (const bool antialias : {false, true}) {
        std::vector<std::string> print = {"--quiet", "--print", "--resolution", "150", "--lines", "30",
                                          "--angles", "15,75,0,45", File("chart.png")};
        if (antialias) print.insert(print.end(), {"--antialias", "--accurate-density"});
        std::vector<std::string> proofed = print;
        proofed.insert(proofed.end(), {"--cmyk-profile", profile, File("proof.png")});
        print.push_back(File("plain.png"));
        ASSERT_EQ(RunTool(proofed).code, kExitOk);
        ASSERT_EQ(RunTool(print).code, kExitOk);
        const double proof = CheckerError(LoadImage(File("proof.png")));
        const double plain = CheckerError(LoadImage(File("plain.png")));
        EXPECT_LT(proof, 0.7 * plain) << antialias;
        // Dots of the exact tone print this press's colours, and so the chart's own.
        if (antialias) EXPECT_LT(proof, 0.03);
    }
}

TEST_F(PrintLook, CmykWhereTheOutputHoldsItElseThePrintedPaper) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 60, 40));
    for (const char* name : {"out.tif", "out.pam", "out.png", "out.ppm"}) {
        const RunResult run = RunTool({"--quiet", "--print", "--lines", "10", File("in.png"), File(name)});
        ASSERT_EQ(run.code, kExitOk) << name << ": " << run.errors;
        const Image result = LoadImage(File(name));
        const bool holdsCmyk = std::string(name) == "out.tif" || std::string(name) == "out.pam";
        EXPECT_EQ(result.model, holdsCmyk ? ColourModel::Cmyk : ColourModel::Rgb) << name;
        // The screened inks: every sample full ink or none, or on paper the
        // inks' products.
        if (holdsCmyk)
            for (int x = 0; x < result.width; ++x) EXPECT_EQ(Sample(result, x, 20, 3) % 255, 0u) << name << " " << x;
    }
    // The right half of the ramp is light: paper shows between the dots.
    const Image paper = LoadImage(File("out.png"));
    EXPECT_EQ(Sample(paper, paper.width - 1, 0, 0), 255u);
}

TEST_F(PrintLook, SeparationOptionsNeedPrintAndProfilesMustBeCmyk) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8));
    SaveImage(File("cmyk.tif"), MakeImage(FileFormat::Tiff, ColourModel::Cmyk, 4, 8));
    std::ofstream(File("rgb.icc"), std::ios::binary)
        .write(reinterpret_cast<const char*>(TestIccProfile("RGB ").data()), 432);
    const std::vector<RefusedRun> cases = {
        {{"--gcr", "50", File("in.png"), File("o.png")}, kExitBadArguments, "--gcr applies to --print only"},
        {{"--ucr", File("in.png"), File("o.png")}, kExitBadArguments, "--ucr applies to --print only"},
        {{"--paper", "FFFFFF", File("in.png"), File("o.png")}, kExitBadArguments, "--paper applies to --print only"},
        {{"--print", "--gcr", "101", File("in.png"), File("o.png")}, kExitBadArguments, "--gcr: \"101\""},
        {{"--print", "--paper", "white", File("in.png"), File("o.png")}, kExitBadArguments, "--paper: \"white\""},
        {{"--print", "--inks", "00AEEF,EC008C", File("in.png"), File("o.png")}, kExitBadArguments, "got 2"},
        {{"--print", "--cmyk-profile", File("rgb.icc"), File("in.png"), File("o.png")}, kExitBadArguments,
         "rgb.icc: not a CMYK ICC profile"},
        {{"--print", "--cmyk-profile", File("none.icc"), File("in.png"), File("o.png")}, kExitBadArguments,
         "none.icc: No such file"},
        {{"--print", File("cmyk.tif"), File("o.tif")}, kExitBadInput, "CMYK already"},
        {{"--print", "--cmyk-profile", File("separating.icc"), File("in.png"), File("o.png")}, kExitBadArguments,
         "separating.icc: LittleCMS cannot turn this profile's CMYK into colours for the printed RGB"},
    };
    WriteTestCmykProfile(File("separating.icc"), true);
    ExpectRefused(cases);
    // Where the CMYK is kept the profile only separates.
    const RunResult kept =
        RunTool({"--quiet", "--print", "--cmyk-profile", File("separating.icc"), File("in.png"), File("o.tif")});
    EXPECT_EQ(kept.code, kExitOk) << kept.errors;
}
}  // namespace
