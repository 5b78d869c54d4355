// The print look: separation into process inks, with and without a CMYK
// profile, and the screened inks printed on paper again.
#include <gtest/gtest.h>
#include <lcms2.h>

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

TEST(PrintComposite, NoInkIsThePaperAndFullInksMultiply) {
    Image image = MakeImage(FileFormat::Tiff, ColourModel::Cmyk, 4, 8, 3, 1);
    const uint8_t amounts[3][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {255, 255, 0, 255}};
    for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 4; ++k) SetSample(&image, x, 0, k, amounts[x][k]);
    PrintOptions options;
    ASSERT_TRUE(ParseColour("F0E8D0", &options.paper));
    ASSERT_TRUE(ParseColour("#00A0F0", &options.inks[0]));
    CompositeInks(&image, options);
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

// A small CMYK output profile made with LittleCMS itself: a 9-point table each
// way between Lab and CMYK.
std::string WriteTestCmykProfile(const std::string& path) {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    const auto toCmyk = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        const double darkness = 1.0 - in[0] / 65535.0;  // L
        const double a = (in[1] - 32896.0) / 32896.0, b = (in[2] - 32896.0) / 32896.0;
        const auto clamp = [](double v) { return cmsUInt16Number(65535.0 * (v < 0 ? 0 : v > 1 ? 1 : v)); };
        out[0] = clamp(darkness * 0.5 - a * 0.3);
        out[1] = clamp(darkness * 0.5 + a * 0.6);
        out[2] = clamp(darkness * 0.5 + b * 0.6);
        out[3] = clamp(darkness * 0.7);
        return 1;
    };
    const auto toLab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        const double ink = (in[0] + in[1] + in[2]) / (3.0 * 65535.0) * 0.6 + in[3] / 65535.0 * 0.4;
        out[0] = cmsUInt16Number(65535.0 * (1.0 - ink));
        out[1] = cmsUInt16Number(32896 + (int(in[1]) - int(in[0])) / 4);
        out[2] = cmsUInt16Number(32896 + (int(in[2]) - int(in[1])) / 4);
        return 1;
    };
    cmsPipeline* bToA = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* bToATable = cmsStageAllocCLut16bit(nullptr, 9, 3, 4, nullptr);
    cmsStageSampleCLut16bit(bToATable, toCmyk, nullptr, 0);
    cmsPipelineInsertStage(bToA, cmsAT_END, bToATable);
    cmsWriteTag(profile, cmsSigBToA0Tag, bToA);
    cmsPipeline* aToB = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* aToBTable = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(aToBTable, toLab, nullptr, 0);
    cmsPipelineInsertStage(aToB, cmsAT_END, aToBTable);
    cmsWriteTag(profile, cmsSigAToB0Tag, aToB);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    EXPECT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
    cmsPipelineFree(bToA);
    cmsPipelineFree(aToB);
    cmsCloseProfile(profile);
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
    };
    ExpectRefused(cases);
}
}  // namespace
