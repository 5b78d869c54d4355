// The output's format: chosen by OUTPUT's extension or --format, converted
// without changing a screened pixel, and refused where it cannot hold the
// layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using OutputFormat = CliTest;

struct Source {
    const char* name;
    FileFormat format;
    ColourModel model;
    int channels;
    int bits;
};
const Source kSources[] = {
    {"in.png", FileFormat::Png, ColourModel::Rgb, 4, 8},     {"in16.png", FileFormat::Png, ColourModel::Gray, 2, 16},
    {"in.tif", FileFormat::Tiff, ColourModel::Cmyk, 4, 8},   {"in16.tif", FileFormat::Tiff, ColourModel::Rgb, 4, 16},
    {"in.pam", FileFormat::Pam, ColourModel::Gray, 2, 8},    {"in.ppm", FileFormat::Pnm, ColourModel::Rgb, 3, 16},
    {"rgb.png", FileFormat::Png, ColourModel::Rgb, 3, 8},    {"gray.jpg", FileFormat::Jpeg, ColourModel::Gray, 1, 8},
    {"rgb.jpg", FileFormat::Jpeg, ColourModel::Rgb, 3, 8},   {"cmyk.jpg", FileFormat::Jpeg, ColourModel::Cmyk, 4, 8},
    {"rgba.webp", FileFormat::Webp, ColourModel::Rgb, 4, 8},  {"cmyk16.tif", FileFormat::Tiff, ColourModel::Cmyk, 5, 16},
};

struct Target {
    const char* extension;
    FileFormat format;
};
const Target kTargets[] = {{".png", FileFormat::Png}, {".TIF", FileFormat::Tiff}, {".tiff", FileFormat::Tiff},
                           {".pam", FileFormat::Pam}, {".pgm", FileFormat::Pnm},  {".jpg", FileFormat::Jpeg},
                           {".webp", FileFormat::Webp}};

bool Lossless(FileFormat format) { return format != FileFormat::Jpeg; }
bool Holds16Bits(FileFormat format) { return format != FileFormat::Jpeg && format != FileFormat::Webp; }

Image SourceImage(const Source& source) {
    Image image = MakeImage(source.format, source.model, source.channels, source.bits);
    if (source.format == FileFormat::Png) {
        image.pngHasPhys = true;
        image.pngPhysX = image.pngPhysY = 11811;  // 300 dpi
        image.pngPhysUnit = 1;
        image.iccProfile = TestIccProfile(source.model == ColourModel::Gray ? "GRAY" : "RGB ");
    } else if (source.format == FileFormat::Tiff || source.format == FileFormat::Jpeg) {
        image.tiffHasResolution = true;
        image.tiffXRes = image.tiffYRes = 300.0f;
        image.hasResolution = true;
        image.xDpi = image.yDpi = 300.0;
        image.iccProfile = TestIccProfile(source.model == ColourModel::Cmyk   ? "CMYK"
                                          : source.model == ColourModel::Gray ? "GRAY"
                                                                              : "RGB ");
    }
    return image;
}

// Every layout either converts to every format that can hold it, with the
// pixels of a run into PAM (which holds them all), its alpha, resolution and
// profile, or is refused with exit 2 naming a format that can hold it.
TEST_F(OutputFormat, ConvertsBetweenFormatsOrRefusesWithExit2) {
    for (const Source& source : kSources) {
        const Image original = SourceImage(source);
        SaveImage(File(source.name), original);
        const Image input = LoadImage(File(source.name));
        const std::string reference = File(std::string("reference-") + source.name + ".pam");
        ASSERT_EQ(RunTool({"--quiet", "--lines", "10", File(source.name), reference}).code, kExitOk) << source.name;
        const Image expected = LoadImage(reference);
        for (const Target& target : kTargets) {
            const std::string output = File(std::string("out-") + source.name + target.extension);
            const std::string label = std::string(source.name) + " -> " + target.extension;
            const std::string refusal = OutputRefusal(input, target.format);
            const RunResult run = RunTool({"--quiet", "--lines", "10", File(source.name), output});
            if (!refusal.empty()) {
                EXPECT_EQ(run.code, kExitBadArguments) << label;
                EXPECT_EQ(run.errors, "dotwise: " + output + ": " + refusal + "\n") << label;
                EXPECT_NE(refusal.find("output can"), std::string::npos) << refusal;
                continue;
            }
            ASSERT_EQ(run.code, kExitOk) << label << ": " << run.errors;
            const Image result = LoadImage(output);
            EXPECT_EQ(result.format, target.format) << label;
            // JPEG and WebP hold 8 bits: 16-bit samples are rounded to them.
            const bool reduced = expected.bitsPerSample == 16 && result.bitsPerSample == 8;
            EXPECT_EQ(reduced, expected.bitsPerSample == 16 && !Holds16Bits(target.format)) << label;
            const bool keepsMetadata = target.format != FileFormat::Pam && target.format != FileFormat::Pnm;
            if (keepsMetadata && target.format != FileFormat::Webp && input.hasResolution) {
                ASSERT_TRUE(result.hasResolution) << label;
                EXPECT_NEAR(result.xDpi, input.xDpi, 0.01) << label;
                EXPECT_NEAR(result.yDpi, input.yDpi, 0.01) << label;
            }
            const bool widened = target.format == FileFormat::Webp && expected.model == ColourModel::Gray;
            if (keepsMetadata) EXPECT_TRUE(result.iccProfile == (widened ? std::vector<uint8_t>() : input.iccProfile)) << label;
            // WebP has no gray: its three channels are equal.
            EXPECT_EQ(result.model, widened ? ColourModel::Rgb : expected.model) << label;
            EXPECT_EQ(result.channels, expected.channels + (widened ? 2 : 0)) << label;
            if (!Lossless(target.format)) continue;
            for (int y = 0; y < expected.height; ++y)
                for (int x = 0; x < expected.width; ++x)
                    for (int c = 0; c < result.channels; ++c) {
                        const int from = widened ? (c < 3 ? 0 : c - 2) : c;
                        const uint32_t value = Sample(expected, x, y, from);
                        ASSERT_EQ(Sample(result, x, y, c), reduced ? (value * 255 + 32767) / 65535 : value)
                            << label << " " << x << "," << y;
                    }
        }
    }
}

TEST_F(OutputFormat, RefusalsNameTheOutputsThatHoldTheLayout) {
    struct Case {
        ColourModel model;
        int channels;
        int bits;
        FileFormat format;
        const char* message;
    };
    const Case cases[] = {
        {ColourModel::Cmyk, 4, 8, FileFormat::Png, "PNG cannot hold CMYK; a .tif, .jpg or .pam output can"},
        {ColourModel::Cmyk, 5, 8, FileFormat::Webp, "WebP cannot hold CMYK; a .tif or .pam output can"},
        {ColourModel::Cmyk, 4, 16, FileFormat::Png, "PNG cannot hold CMYK; a .tif, .jpg or .pam output can"},
        {ColourModel::Gray, 2, 8, FileFormat::Jpeg, "JPEG cannot hold alpha or extra channels; a .tif, .png, .webp or .pam output can"},
        {ColourModel::Rgb, 4, 8, FileFormat::Pnm, "PNM cannot hold alpha or extra channels; a .tif, .png, .webp or .pam output can"},
        {ColourModel::Rgb, 5, 8, FileFormat::Png, "PNG cannot hold more than one extra channel; a .tif or .pam output can"},
    };
    for (const Case& c : cases) {
        const Image image = MakeImage(FileFormat::Tiff, c.model, c.channels, c.bits, 2, 2);
        EXPECT_EQ(OutputRefusal(image, c.format), c.message);
    }
    EXPECT_EQ(OutputRefusal(MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8, 2, 2), FileFormat::Jpeg), "");
    // 16 bits are reduced to 8 for JPEG and WebP, not refused.
    EXPECT_EQ(OutputRefusal(MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 16, 2, 2), FileFormat::Jpeg), "");
    EXPECT_EQ(OutputRefusal(MakeImage(FileFormat::Png, ColourModel::Rgb, 4, 16, 2, 2), FileFormat::Webp), "");
}

// WebP stores each side in 14 bits: a wider or taller image is refused before
// the render, not by libwebp after it.
TEST_F(OutputFormat, WebpRefusesSidesAbove16383BeforeTheRender) {
    const std::string refusal =
        "WebP cannot hold images wider or taller than 16383 pixels; a .tif, .png, .jpg, .pam or .pnm output can";
    EXPECT_EQ(OutputRefusal(MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 16384, 1), FileFormat::Webp), refusal);
    EXPECT_EQ(OutputRefusal(MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 2, 16384), FileFormat::Webp), refusal);
    SaveImage(File("wide.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 16384, 1));
    SaveImage(File("widest.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 16383, 1));
    ExpectRefused({{{File("wide.png"), File("wide.webp")}, kExitBadArguments, File("wide.webp") + ": " + refusal}});
    EXPECT_EQ(RunTool({"--quiet", File("widest.png"), File("widest.webp")}).code, kExitOk);
    EXPECT_EQ(LoadImage(File("widest.webp")).width, 16383);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"wide.png", "widest.png", "widest.webp"}));
}

TEST_F(OutputFormat, FormatFlagOverridesTheNameAndUnknownExtensionsAreRefused) {
    EXPECT_EQ(ChooseOutputFormat("a/b.JPEG", "", FileFormat::Png), FileFormat::Jpeg);
    EXPECT_EQ(ChooseOutputFormat("a.b/out", "", FileFormat::Tiff), FileFormat::Tiff);
    EXPECT_EQ(ChooseOutputFormat("out.data", "", FileFormat::Pam), FileFormat::Pam);
    EXPECT_EQ(ChooseOutputFormat("out.png", "tif", FileFormat::Png), FileFormat::Tiff);
    EXPECT_EQ(ChooseOutputFormat("-", "", FileFormat::Pnm), FileFormat::Pnm);
    EXPECT_EQ(ChooseOutputFormat("-", ".webp", FileFormat::Pnm), FileFormat::Webp);

    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8));
    ASSERT_EQ(RunTool({"--quiet", "--format", "pam", File("in.png"), File("out.png")}).code, kExitOk);
    EXPECT_EQ(LoadImage(File("out.png")).format, FileFormat::Pam);
    // A name without an extension keeps the input's format; --format names any.
    ASSERT_EQ(RunTool({"--quiet", File("in.png"), File("out")}).code, kExitOk);
    EXPECT_EQ(LoadImage(File("out")).format, FileFormat::Png);
    ASSERT_EQ(RunTool({"--quiet", "--format", "tif", File("in.png"), File("out.bmp")}).code, kExitOk);
    EXPECT_EQ(LoadImage(File("out.bmp")).format, FileFormat::Tiff);
    std::remove(File("out.bmp").c_str());

    // An extension that names no format is refused before anything is written.
    for (const char* name : {"out.bmp", "out.gif", "out.image"}) {
        const std::string output = File(name);
        const std::string extension = output.substr(output.rfind('.'));
        ExpectRefused({{{File("in.png"), output}, kExitBadArguments,
                        "dotwise: " + output + ": " + extension + " is not an output format (tif, tiff, png, jpg, " +
                            "jpeg, webp, pam, pnm, pgm, ppm, svg, pdf); end OUTPUT in one of these, or give --format\n"}});
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "out", "out.png"}));

    const RunResult bad = RunTool({"--quiet", "--format", "gif", File("in.png"), File("out.gif")});
    EXPECT_EQ(bad.code, kExitBadArguments);
    EXPECT_EQ(bad.errors, "dotwise: --format: \"gif\" is not one of " + OutputFormatNames() + "\n");
    EXPECT_NE(bad.errors.find("svg, pdf"), std::string::npos);
    for (const char* quality : {"0", "101", "high"})
        EXPECT_EQ(RunTool({"--quality", quality, File("in.png"), File("out.jpg")}).code, kExitBadArguments) << quality;
}
}  // namespace
