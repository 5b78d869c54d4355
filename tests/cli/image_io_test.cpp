// PNG and TIFF layouts through a real render, the 16-bit mapping, metadata
// that must survive, and the layouts that are refused.
#include <ostream>
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Dotwise.h"
#include "core/RenderThreads.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/TiffFixture.h"

namespace {
struct Layout {
    const char* name;
    FileFormat format;
    ColourModel model;
    int channels;
    int bits;
    uint16_t planar;
};
// Test listings name the case instead of dumping its bytes.
void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

const Layout kLayouts[] = {
    {"png_gray8", FileFormat::Png, ColourModel::Gray, 1, 8, 1},
    {"png_gray_alpha8", FileFormat::Png, ColourModel::Gray, 2, 8, 1},
    {"png_rgb8", FileFormat::Png, ColourModel::Rgb, 3, 8, 1},
    {"png_rgba8", FileFormat::Png, ColourModel::Rgb, 4, 8, 1},
    {"png_gray16", FileFormat::Png, ColourModel::Gray, 1, 16, 1},
    {"png_gray_alpha16", FileFormat::Png, ColourModel::Gray, 2, 16, 1},
    {"png_rgb16", FileFormat::Png, ColourModel::Rgb, 3, 16, 1},
    {"png_rgba16", FileFormat::Png, ColourModel::Rgb, 4, 16, 1},
    {"tiff_gray8", FileFormat::Tiff, ColourModel::Gray, 1, 8, 1},
    {"tiff_gray8_two_extra", FileFormat::Tiff, ColourModel::Gray, 3, 8, 1},
    {"tiff_rgb8", FileFormat::Tiff, ColourModel::Rgb, 3, 8, 1},
    {"tiff_rgb8_alpha", FileFormat::Tiff, ColourModel::Rgb, 4, 8, 1},
    {"tiff_rgb8_two_extra_separate", FileFormat::Tiff, ColourModel::Rgb, 5, 8, 2},
    {"tiff_gray16", FileFormat::Tiff, ColourModel::Gray, 1, 16, 1},
    {"tiff_gray16_alpha", FileFormat::Tiff, ColourModel::Gray, 2, 16, 1},
    {"tiff_rgb16", FileFormat::Tiff, ColourModel::Rgb, 3, 16, 1},
    {"tiff_rgb16_alpha_separate", FileFormat::Tiff, ColourModel::Rgb, 4, 16, 2},
    {"tiff_cmyk8", FileFormat::Tiff, ColourModel::Cmyk, 4, 8, 1},
    {"tiff_cmyk8_two_spots", FileFormat::Tiff, ColourModel::Cmyk, 6, 8, 1},
    {"tiff_cmyk8_spot_separate", FileFormat::Tiff, ColourModel::Cmyk, 5, 8, 2},
    {"tiff_cmyk16", FileFormat::Tiff, ColourModel::Cmyk, 4, 16, 1},
    {"tiff_cmyk16_two_spots_separate", FileFormat::Tiff, ColourModel::Cmyk, 6, 16, 2},
    {"pnm_gray8", FileFormat::Pnm, ColourModel::Gray, 1, 8, 1},
    {"pnm_rgb8", FileFormat::Pnm, ColourModel::Rgb, 3, 8, 1},
    {"pnm_gray16", FileFormat::Pnm, ColourModel::Gray, 1, 16, 1},
    {"pnm_rgb16", FileFormat::Pnm, ColourModel::Rgb, 3, 16, 1},
    {"pam_gray8", FileFormat::Pam, ColourModel::Gray, 1, 8, 1},
    {"pam_gray_alpha8", FileFormat::Pam, ColourModel::Gray, 2, 8, 1},
    {"pam_rgb8", FileFormat::Pam, ColourModel::Rgb, 3, 8, 1},
    {"pam_rgba8", FileFormat::Pam, ColourModel::Rgb, 4, 8, 1},
    {"pam_gray16", FileFormat::Pam, ColourModel::Gray, 1, 16, 1},
    {"pam_gray_alpha16", FileFormat::Pam, ColourModel::Gray, 2, 16, 1},
    {"pam_rgb16", FileFormat::Pam, ColourModel::Rgb, 3, 16, 1},
    {"pam_rgba16_extra", FileFormat::Pam, ColourModel::Rgb, 5, 16, 1},
    {"pam_cmyk8", FileFormat::Pam, ColourModel::Cmyk, 4, 8, 1},
    {"pam_cmyk8_two_extra", FileFormat::Pam, ColourModel::Cmyk, 6, 8, 1},
    {"pam_cmyk16_extra", FileFormat::Pam, ColourModel::Cmyk, 5, 16, 1},
};

const char* Extension(FileFormat format) {
    switch (format) {
        case FileFormat::Png: return ".png";
        case FileFormat::Tiff: return ".tif";
        case FileFormat::Pam: return ".pam";
        default: return ".pnm";
    }
}

void ExpectSameImage(const Image& actual, const Image& expected) {
    EXPECT_EQ(actual.format, expected.format);
    EXPECT_EQ(actual.model, expected.model);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.channels, expected.channels);
    EXPECT_EQ(actual.bitsPerSample, expected.bitsPerSample);
    EXPECT_TRUE(actual.pixels == expected.pixels);
}

class LayoutRoundTrip : public CliTest, public ::testing::WithParamInterface<std::tuple<Layout, const char*>> {};

// Every layout is read back exactly as written, and after a render the extra
// channels are bit-identical while the colour channels hold only the two
// extremes (no anti-aliasing), both of them.
TEST_P(LayoutRoundTrip, ScreensColourAndKeepsExtraChannels) {
    const Layout& layout = std::get<0>(GetParam());
    Image source = MakeImage(layout.format, layout.model, layout.channels, layout.bits);
    source.tiffPlanar = layout.planar;
    const std::string input = File(std::string("in") + Extension(layout.format));
    const std::string output = File(std::string("out") + Extension(layout.format));
    SaveImage(input, source);
    ExpectSameImage(LoadImage(input), source);

    const RunResult run = RunTool({"--quiet", "--lines", "10", "--type", std::get<1>(GetParam()), input, output});
    ASSERT_EQ(run.code, kExitOk) << run.errors;
    const Image result = LoadImage(output);
    ASSERT_EQ(result.width, source.width);
    ASSERT_EQ(result.height, source.height);
    ASSERT_EQ(result.channels, source.channels);
    EXPECT_EQ(result.format, source.format);
    EXPECT_EQ(result.model, source.model);
    EXPECT_EQ(result.bitsPerSample, source.bitsPerSample);
    EXPECT_EQ(result.tiffPlanar, source.tiffPlanar);
    if (source.format == FileFormat::Pam) EXPECT_EQ(result.pamTupleType, source.pamTupleType);
    for (int c = 0; c < source.channels; ++c) {
        bool sawZero = false, sawMax = false, extrasSame = true, onlyExtremes = true;
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) {
                const uint32_t value = Sample(result, x, y, c);
                sawZero = sawZero || value == 0;
                sawMax = sawMax || value == MaxSample(result);
                onlyExtremes = onlyExtremes && (value == 0 || value == MaxSample(result));
                extrasSame = extrasSame && value == Sample(source, x, y, c);
            }
        if (c < source.colourChannels) {
            EXPECT_TRUE(onlyExtremes && sawZero && sawMax) << "colour channel " << c;
        } else {
            EXPECT_TRUE(extrasSame) << "extra channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kLayouts), ::testing::Values("dot1", "dot2")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

TEST(SixteenBitMapping, EveryHostValueSurvivesTheFileAndBack) {
    EXPECT_EQ(FileToHost16(0), 0);
    EXPECT_EQ(FileToHost16(65535), 32768);
    EXPECT_EQ(HostToFile16(32768), 65535);
    EXPECT_EQ(HostToFile16(16384), 32768);  // 32767.5 rounds up
    for (uint32_t host = 0; host <= 32768; ++host)
        ASSERT_EQ(FileToHost16(HostToFile16(uint16_t(host))), host) << host;
    for (uint32_t file = 1; file <= 65535; ++file) {
        // The nearest host value, ties towards the smaller.
        ASSERT_EQ(FileToHost16(uint16_t(file)), (file * 32768u + 32767u) / 65535u) << file;
        ASSERT_GE(FileToHost16(uint16_t(file)), FileToHost16(uint16_t(file - 1))) << file;
        const int back = HostToFile16(FileToHost16(uint16_t(file)));
        ASSERT_LE(std::abs(back - int(file)), 1) << file;
    }
}

using ImageIO = CliTest;

TEST_F(ImageIO, ResolutionComesFromPixelsPerMetreOrCentimetre) {
    Image png = MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8);
    png.pngHasPhys = true;
    png.pngPhysX = 11811;
    png.pngPhysY = 5906;
    png.pngPhysUnit = PNG_RESOLUTION_METER;
    Image tiff = MakeImage(FileFormat::Tiff, ColourModel::Rgb, 3, 8);
    tiff.tiffHasResolution = true;
    tiff.tiffXRes = tiff.tiffYRes = 118.11f;
    tiff.tiffResUnit = RESUNIT_CENTIMETER;
    Image aspectOnly = png;
    aspectOnly.pngPhysUnit = PNG_RESOLUTION_UNKNOWN;
    SaveImage(File("in.png"), png);
    SaveImage(File("in.tif"), tiff);
    SaveImage(File("aspect.png"), aspectOnly);

    const Image readPng = LoadImage(File("in.png"));
    ASSERT_TRUE(readPng.hasResolution);
    EXPECT_DOUBLE_EQ(readPng.xDpi, 11811 * 0.0254);
    EXPECT_DOUBLE_EQ(readPng.yDpi, 5906 * 0.0254);
    const Image readTiff = LoadImage(File("in.tif"));
    ASSERT_TRUE(readTiff.hasResolution);
    EXPECT_DOUBLE_EQ(readTiff.xDpi, double(118.11f) * 2.54);
    EXPECT_FALSE(LoadImage(File("aspect.png")).hasResolution);

    CommandLine line;
    Fixed horizontal = 0, vertical = 0;
    ASSERT_TRUE(ChooseResolution(line, readPng, &horizontal, &vertical));
    EXPECT_EQ(horizontal >> 16, 299);  // 299.9994 dpi
    EXPECT_EQ(vertical >> 16, 150);
    ASSERT_TRUE(ChooseResolution(line, LoadImage(File("aspect.png")), &horizontal, &vertical));
    EXPECT_EQ(horizontal, 72 << 16);
    EXPECT_EQ(vertical, 72 << 16);
    line.hasResolution = true;
    line.resolution = 600 << 16;
    ASSERT_TRUE(ChooseResolution(line, readPng, &horizontal, &vertical));
    EXPECT_EQ(horizontal, 600 << 16);
    EXPECT_EQ(vertical, 600 << 16);

    // The output carries the file's own values, not the converted ones.
    ASSERT_EQ(RunTool({"--quiet", File("in.png"), File("out.png")}).code, kExitOk);
    ASSERT_EQ(RunTool({"--quiet", File("in.tif"), File("out.tif")}).code, kExitOk);
    const Image outPng = LoadImage(File("out.png"));
    EXPECT_EQ(outPng.pngPhysX, 11811u);
    EXPECT_EQ(outPng.pngPhysY, 5906u);
    EXPECT_EQ(outPng.pngPhysUnit, PNG_RESOLUTION_METER);
    const Image outTiff = LoadImage(File("out.tif"));
    EXPECT_EQ(outTiff.tiffXRes, 118.11f);
    EXPECT_EQ(outTiff.tiffResUnit, RESUNIT_CENTIMETER);
}

TEST_F(ImageIO, AResolutionTheHostCannotTakeNeedsTheFlag) {
    Image image = MakeImage(FileFormat::Tiff, ColourModel::Gray, 1, 8);
    image.tiffHasResolution = true;
    image.tiffXRes = image.tiffYRes = 40000.0f;
    SaveImage(File("in.tif"), image);
    const RunResult refused = RunTool({"--quiet", File("in.tif"), File("out.tif")});
    EXPECT_EQ(refused.code, kExitBadInput);
    EXPECT_NE(refused.errors.find("give --resolution"), std::string::npos) << refused.errors;
    EXPECT_EQ(RunTool({"--quiet", "--resolution", "300", File("in.tif"), File("out.tif")}).code, kExitOk);
}

TEST_F(ImageIO, IccProfilesAndPngColourKeysArePreserved) {
    struct Case {
        FileFormat format;
        ColourModel model;
        int channels;
        char space[5];
    };
    const Case cases[] = {{FileFormat::Png, ColourModel::Gray, 1, "GRAY"},
                          {FileFormat::Png, ColourModel::Rgb, 3, "RGB "},
                          {FileFormat::Tiff, ColourModel::Rgb, 4, "RGB "},
                          {FileFormat::Tiff, ColourModel::Cmyk, 4, "CMYK"}};
    for (const Case& c : cases) {
        Image image = MakeImage(c.format, c.model, c.channels, 8);
        image.iccProfile = TestIccProfile(c.space);
        image.pngHasColourKey = c.format == FileFormat::Png;
        image.pngKeyGray = 7;
        image.pngKeyRed = 1;
        image.pngKeyGreen = 2;
        image.pngKeyBlue = 3;
        const std::string input = File(std::string("in") + Extension(c.format));
        const std::string output = File(std::string("out") + Extension(c.format));
        SaveImage(input, image);
        ASSERT_EQ(RunTool({"--quiet", input, output}).code, kExitOk) << c.space;
        const Image result = LoadImage(output);
        EXPECT_TRUE(result.iccProfile == image.iccProfile) << c.space;
        EXPECT_EQ(result.pngHasColourKey, image.pngHasColourKey);
        if (c.format == FileFormat::Png && c.model == ColourModel::Gray) EXPECT_EQ(result.pngKeyGray, 7);
        if (c.format == FileFormat::Png && c.model == ColourModel::Rgb) EXPECT_EQ(result.pngKeyBlue, 3);
    }
}

// CMYK is ink: no ink stays no ink and full ink stays full ink, in 8 and 16
// bits. Taken the wrong way round, the host would see no ink as black and
// screen it solid.
TEST_F(ImageIO, CmykInkIsInvertedForTheHostAndBack) {
    for (int bits : {8, 16})
        for (bool full : {false, true}) {
            Image image = MakeImage(FileFormat::Tiff, ColourModel::Cmyk, 5, bits);
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    for (int c = 0; c < 4; ++c) SetSample(&image, x, y, c, full ? MaxSample(image) : 0);
            SaveImage(File("in.tif"), image);
            ASSERT_EQ(RunTool({"--quiet", File("in.tif"), File("out.tif")}).code, kExitOk);
            EXPECT_TRUE(LoadImage(File("out.tif")).pixels == image.pixels) << bits << "-bit, full ink " << full;
        }
}

// A 16-bit CMYK image of 8-bit samples scaled exactly (v × 257) screens to
// the 8-bit image's dots scaled the same way, extra channels and all. The
// host's 16-bit tone of v × 257 lies within 1/65536 of v / 255, not on it:
// a dot edge or a dot2 threshold between the two flips a pixel (in a 6 MP
// photograph 20 pixels with dot1, 0.3 % with dot2, as in RGB). No dot1 edge
// of these screens of this image lies there.
TEST_F(ImageIO, SixteenBitCmykScreensAsTheSameEightBitImage) {
    const Image eight = MakeImage(FileFormat::Tiff, ColourModel::Cmyk, 5, 8, 64, 48);
    Image sixteen = MakeImage(FileFormat::Tiff, ColourModel::Cmyk, 5, 16, 64, 48);
    for (int y = 0; y < eight.height; ++y)
        for (int x = 0; x < eight.width; ++x)
            for (int c = 0; c < eight.channels; ++c) SetSample(&sixteen, x, y, c, Sample(eight, x, y, c) * 257u);
    SaveImage(File("in8.tif"), eight);
    SaveImage(File("in16.tif"), sixteen);
    const std::vector<std::vector<std::string>> settings = {
        {"--lines", "20"}, {"--lines", "50", "--invert"}, {"--lines", "30", "--density", "10"}, {"--lines", "8"}};
    for (const std::vector<std::string>& setting : settings) {
        for (const char* input : {"in8.tif", "in16.tif"}) {
            std::vector<std::string> arguments = {"--quiet", "--resolution", "150", "--angles", "15,75,0,45"};
            arguments.insert(arguments.end(), setting.begin(), setting.end());
            arguments.insert(arguments.end(), {File(input), File(std::string("out-") + input)});
            ASSERT_EQ(RunTool(arguments).code, kExitOk) << setting[1];
        }
        const Image out8 = LoadImage(File("out-in8.tif")), out16 = LoadImage(File("out-in16.tif"));
        ASSERT_EQ(out16.bitsPerSample, 16);
        int differing = 0;
        for (int y = 0; y < eight.height; ++y)
            for (int x = 0; x < eight.width; ++x)
                for (int c = 0; c < eight.channels; ++c)
                    differing += Sample(out16, x, y, c) != Sample(out8, x, y, c) * 257u;
        EXPECT_EQ(differing, 0) << "lines " << setting[1];
    }
}

// Files written by libtiff itself, in strips and in tiles, contiguous and in
// separate planes: 8-bit RGBA and 16-bit CMYK with two spot channels.
TEST_F(ImageIO, TiffsAreReadWhateverThePlanesAndPieces) {
    struct Case {
        ColourModel model;
        uint16_t photometric;
        int channels, bits;
    };
    for (const Case c : {Case{ColourModel::Rgb, PHOTOMETRIC_RGB, 4, 8}, Case{ColourModel::Cmyk, PHOTOMETRIC_SEPARATED, 6, 16}}) {
        const Image source = MakeImage(FileFormat::Tiff, c.model, c.channels, c.bits, 40, 30);
        for (uint16_t planar : {uint16_t(PLANARCONFIG_CONTIG), uint16_t(PLANARCONFIG_SEPARATE)})
            for (uint32_t tileSide : {0u, 16u}) {
                RawTiff raw;
                raw.photometric = c.photometric;
                raw.bits = uint16_t(c.bits);
                raw.samples = uint16_t(c.channels);
                raw.planar = planar;
                raw.width = 40;
                raw.height = 30;
                raw.rowsPerStrip = 7;
                raw.tileWidth = raw.tileHeight = tileSide;
                ASSERT_TRUE(WriteRawTiff(File("in.tif"), raw, &source));
                const Image read = LoadImage(File("in.tif"));
                const std::string label = std::to_string(c.bits) + "-bit, planar " + std::to_string(planar) +
                                          (tileSide > 0 ? ", tiles" : ", strips");
                EXPECT_EQ(read.model, c.model) << label;
                EXPECT_EQ(read.bitsPerSample, c.bits) << label;
                EXPECT_EQ(read.colourChannels, source.colourChannels) << label;
                EXPECT_EQ(read.tiffPlanar, planar) << label;
                EXPECT_TRUE(read.pixels == source.pixels) << label;
            }
    }
}

// Past the size at which the reader first decodes each plane's last strip,
// a compressed image in separate planes (no random access) still reads whole.
TEST_F(ImageIO, LargeCompressedTiffsReadWhole) {
    const Image source = MakeImage(FileFormat::Tiff, ColourModel::Gray, 2, 16, 2100, 2100);
    RawTiff raw;
    raw.photometric = PHOTOMETRIC_MINISBLACK;
    raw.bits = 16;
    raw.samples = 2;
    raw.compression = COMPRESSION_LZW;
    raw.planar = PLANARCONFIG_SEPARATE;
    raw.width = 2100;
    raw.height = 2100;
    ASSERT_TRUE(WriteRawTiff(File("large.tif"), raw, &source));
    const Image read = LoadImage(File("large.tif"));
    EXPECT_TRUE(read.pixels == source.pixels);
}

TEST_F(ImageIO, TiffCompressionIsKeptWhenLibtiffWritesItElseDeflate) {
    uint16_t unwritable = 0;
    for (uint16_t codec : {uint16_t(COMPRESSION_ZSTD), uint16_t(COMPRESSION_LZMA), uint16_t(COMPRESSION_JPEG)})
        if (unwritable == 0 && TIFFIsCODECConfigured(codec)) unwritable = codec;
    struct Case {
        uint16_t input;
        uint16_t output;
    };
    const Case cases[] = {{COMPRESSION_NONE, COMPRESSION_NONE},
                          {COMPRESSION_LZW, COMPRESSION_LZW},
                          {COMPRESSION_PACKBITS, COMPRESSION_PACKBITS},
                          {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_ADOBE_DEFLATE},
                          {unwritable, COMPRESSION_ADOBE_DEFLATE}};
    const Image source = MakeImage(FileFormat::Tiff, ColourModel::Rgb, 3, 8);
    for (const Case& c : cases) {
        if (c.input == 0) continue;
        RawTiff raw;
        raw.compression = c.input;
        raw.width = uint32_t(source.width);
        raw.height = uint32_t(source.height);
        ASSERT_TRUE(WriteRawTiff(File("in.tif"), raw, &source));
        ASSERT_EQ(RunTool({"--quiet", File("in.tif"), File("out.tif")}).code, kExitOk) << c.input;
        EXPECT_EQ(LoadImage(File("out.tif")).tiffCompression, c.output) << c.input;
    }
}

void WriteRawPng(const std::string& path, int colourType, int bitDepth, uint32_t width, uint32_t height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    std::vector<uint8_t> row(png_get_rowbytes(png, info), 0);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A large CMYK TIFF with one row written, whose ink names make libtiff
// complain in two lines.
void WriteHollowTiff(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2500u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2500u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);  // the same complaint, here on writing
    TIFFSetField(tiff, TIFFTAG_INKNAMES, 5, "Cyan\0");
    TIFFSetErrorHandler(quiet);
    std::vector<uint8_t> row(2500 * 4, 0);
    TIFFWriteScanline(tiff, row.data(), 0, 0);
    TIFFClose(tiff);
}

// A 6000 x 6000 gray TIFF of one row per strip, of which only the last strip
// is written: valid where the reader used to look, hollow everywhere else.
void WriteLastStripOnlyTiff(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 6000u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 6000u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1u);
    std::vector<uint8_t> row(6000, 0);
    TIFFWriteRawStrip(tiff, 5999, row.data(), tmsize_t(row.size()));
    TIFFClose(tiff);
}

// One IFD entry of a TIFF written byte by byte: a single value per tag.
struct TiffEntry {
    uint16_t tag, type;
    uint32_t value;
};
constexpr uint16_t kTiffShort = 3, kTiffLong = 4;

// A little-endian TIFF of one IFD (right after the header) with these
// entries and nothing else: what the entries claim is all there is.
void WriteTiffOfEntries(const std::string& path, std::initializer_list<TiffEntry> entries) {
    std::string bytes("II*\0\x08\0\0\0", 8);
    const auto put = [&bytes](uint32_t value, int size) {
        for (int k = 0; k < size; ++k) bytes += char(value >> (8 * k));
    };
    put(uint32_t(entries.size()), 2);
    for (const TiffEntry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(1, 4);
        put(e.value, 4);
    }
    put(0, 4);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// An 8 x 8 gray TIFF whose one strip lies past the end of the file.
void WritePastTheEndTiff(const std::string& path) {
    WriteTiffOfEntries(path, {
        {TIFFTAG_IMAGEWIDTH, kTiffShort, 8},     {TIFFTAG_IMAGELENGTH, kTiffShort, 8},
        {TIFFTAG_BITSPERSAMPLE, kTiffShort, 8},  {TIFFTAG_COMPRESSION, kTiffShort, 1},
        {TIFFTAG_PHOTOMETRIC, kTiffShort, 1},    {TIFFTAG_STRIPOFFSETS, kTiffLong, 4000},
        {TIFFTAG_SAMPLESPERPIXEL, kTiffShort, 1}, {TIFFTAG_ROWSPERSTRIP, kTiffShort, 8},
        {TIFFTAG_STRIPBYTECOUNTS, kTiffLong, 64},
    });
}

// An 8 x 8 gray TIFF whose one tile claims to be 8192 x 8192 pixels.
void WriteHugeTileTiff(const std::string& path) {
    WriteTiffOfEntries(path, {
        {TIFFTAG_IMAGEWIDTH, kTiffShort, 8},   {TIFFTAG_IMAGELENGTH, kTiffShort, 8},
        {TIFFTAG_BITSPERSAMPLE, kTiffShort, 8}, {TIFFTAG_COMPRESSION, kTiffShort, 1},
        {TIFFTAG_PHOTOMETRIC, kTiffShort, 1},  {TIFFTAG_SAMPLESPERPIXEL, kTiffShort, 1},
        {TIFFTAG_TILEWIDTH, kTiffLong, 8192},  {TIFFTAG_TILELENGTH, kTiffLong, 8192},
        {TIFFTAG_TILEOFFSETS, kTiffLong, 8},   {TIFFTAG_TILEBYTECOUNTS, kTiffLong, 64},
    });
}

TEST_F(ImageIO, RefusedLayoutsExitWith3AndSayWhy) {
    struct Case {
        const char* file;
        std::function<void(const std::string&)> write;
        const char* message;
    };
    auto rawTiff = [](uint16_t photometric, uint16_t bits, uint16_t samples, uint16_t format, uint32_t w, uint32_t h) {
        return [=](const std::string& path) {
            RawTiff raw;
            raw.photometric = photometric;
            raw.bits = bits;
            raw.samples = samples;
            raw.sampleFormat = format;
            raw.width = w;
            raw.height = h;
            ASSERT_TRUE(WriteRawTiff(path, raw));
        };
    };
    const auto rawFile = [](const std::string& content) {
        return [content](const std::string& path) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        };
    };
    const std::string pamHeader = "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\n";
    const Case cases[] = {
        {"maxval.pam", rawFile(pamHeader + "MAXVAL 1000\nTUPLTYPE GRAYSCALE\nENDHDR\n" + std::string(8, 'x')), "MAXVAL 1000"},
        {"maxval.pgm", rawFile("P5 2 2 15\n" + std::string(4, 'x')), "MAXVAL 15"},
        {"tuple.pam", rawFile(pamHeader + "MAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" + std::string(4, 'x')), "tuple type"},
        {"shallow.pam", rawFile(pamHeader + "MAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + std::string(4, 'x')), "DEPTH 1 is too small"},
        {"short.pam", rawFile(pamHeader + "MAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n" + std::string(3, 'x')), "ends early"},
        {"huge.pam", rawFile("P7\nWIDTH 30000\nHEIGHT 30000\nDEPTH 30000\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nx"), "ends early"},
        {"noend.pam", rawFile(pamHeader + "MAXVAL 255\nTUPLTYPE GRAYSCALE\n"), "ENDHDR"},
        // An empty tuple type makes the header run on into the pixels.
        {"emptytuple.pam", rawFile(pamHeader + "MAXVAL 255\nTUPLTYPE \nENDHDR\n\x01\x02\n\x03" + std::string(40, '\x7f')),
         "damaged PAM header at"},
        {"badsize.ppm", rawFile("P6 2 x 255\n"), "damaged PNM header"},
        {"palette.tif", rawTiff(PHOTOMETRIC_PALETTE, 8, 1, SAMPLEFORMAT_UINT, 8, 8), "palette"},
        {"lab.tif", rawTiff(PHOTOMETRIC_CIELAB, 8, 3, SAMPLEFORMAT_UINT, 8, 8), "Lab"},
        {"float.tif", rawTiff(PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_IEEEFP, 8, 8), "floating-point"},
        {"ycbcr.tif", rawTiff(PHOTOMETRIC_YCBCR, 8, 3, SAMPLEFORMAT_UINT, 8, 8), "colour space"},
        {"tall.tif", rawTiff(PHOTOMETRIC_MINISBLACK, 8, 1, SAMPLEFORMAT_UINT, 1, 32768), "32767"},
        {"wide.png", [](const std::string& path) { WriteRawPng(path, PNG_COLOR_TYPE_GRAY, 8, 32768, 1); }, "32767"},
        // Headers that promise far more than the file holds are refused before
        // the image is reserved.
        {"hollow.png", [](const std::string& path) { WriteHollowPng(path, 20000, 20000); },
         "too small to hold the 20000 x 20000 image"},
        {"hollow.tif", WriteHollowTiff, "a strip of its image is missing"},
        {"lastonly.tif", WriteLastStripOnlyTiff, "a strip of its image is missing"},
        {"past.tif", WritePastTheEndTiff, "a strip of its image is missing or lies outside the file"},
        // A text chunk whose length field claims 2 GB in a file of 80 bytes
        // (found by fuzzing) is skipped unread instead of reserved; the file then ends.
        {"itxt.png", rawFile(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x01\x10\x02\0\0\0\x2b\xd0\x34\x9e"
                                         "\0\0\0\x09pHYs\0\0\x2ePL\x10\x06\0\0\0\x2e\x23\x01"
                                         "\x78\xa5\x3f\x76iTXt\x01\0\0\0\0\0\0\0IDATx\x9c\x63\x60\x60\0",
                                         80)),
         "not a readable PNG file"},
        {"hugetile.tif", WriteHugeTileTiff, "tiles are larger than its image"},
        {"text.png", [](const std::string& path) { std::FILE* f = std::fopen(path.c_str(), "w"); std::fputs("hello", f); std::fclose(f); },
         "not a PNG, TIFF, JPEG, WebP, PAM or PNM file"},
        {"missing.png", [](const std::string&) {}, "No such file"},
    };
    for (const Case& c : cases) {
        const std::string input = File(c.file);
        c.write(input);
        const RunResult run = RunTool({"--quiet", input, File("out")});
        EXPECT_EQ(run.code, kExitBadInput) << c.file;
        EXPECT_NE(run.errors.find(input + ": "), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.file << ": " << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.file << ": " << run.errors;
    }
}
}  // namespace

namespace {
// A '#' starts a comment anywhere in a header, even right after a number; the
// line feed or carriage return that ends it then ends the number, and after
// MAXVAL the raster starts there. A comment after the white space that ends
// the header is part of the raster. (Netpbm reads each of these so.)
TEST_F(ImageIO, PnmHeaderCommentsAreReadAsNetpbmReadsThem) {
    struct Case {
        const char* header;
        std::string raster;  // what follows the header: the samples expected
    };
    const std::string gray = "ABCDEFGHIJKLMNOP";  // 4 x 4
    const Case cases[] = {
        {"P5\n4 4\n255#x\n", gray},
        {"P5\n4 4\n255#x\r", "\nBCDEFGHIJKLMNOP"},
        {"P5\n4 4\n255 ", "#x\nDEFGHIJKLMNOP"},
        {"P5 4#w\n4#h\r\n#\n255\n", gray},
        {"P5\n2 2\n65535#sixteen bits\n", "ABCDEFGH"},
        {"P6\n2 2\n255#x\n", "ABCDEFGHIJKL"},
        {"P6\n# one\n# two\n2 2\n255#x\n", "ABCDEFGHIJKL"},
    };
    for (const Case& c : cases) {
        const std::string path = File("comment.pnm");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const std::string bytes = c.header + c.raster;
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        Image image;
        std::string error;
        ASSERT_TRUE(ReadImage(path, &image, &error)) << c.header << ": " << error;
        std::string samples(image.pixels.begin(), image.pixels.end());
        if (image.bitsPerSample == 16)  // native order here, big-endian in the file
            for (size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
        EXPECT_EQ(samples, c.raster) << c.header;
    }
}

// Images of many rows are compressed in pieces side by side: every piece's
// rows, the rows on either side of a cut and the check sum over all of them
// must come back exactly, whatever the number of threads, and the file's
// bytes must not depend on it.
TEST_F(ImageIO, LargePngsComeBackExactlyAndDoNotDependOnTheThreads) {
    struct Case {
        ColourModel model;
        int channels;
        int bits;
        int width;
        int height;
    };
    const Case cases[] = {{ColourModel::Rgb, 4, 16, 300, 1200}, {ColourModel::Gray, 1, 8, 1500, 2100}};
    for (const Case& c : cases) {
        Image image = MakeImage(FileFormat::Png, c.model, c.channels, c.bits, c.width, c.height);
        // Rows of noise between smooth ones, so that every filter has rows to win.
        uint32_t seed = 7u;
        for (int y = 0; y < c.height; y += 3)
            for (int x = 0; x < c.width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                SetSample(&image, x, y, 0, (seed >> 8) % (MaxSample(image) + 1));
            }
        SetRenderThreadCount(1);
        SaveImage(File("one.png"), image);
        SetRenderThreadCount(5);
        SaveImage(File("five.png"), image);
        SetRenderThreadCount(0);
        ExpectSameImage(LoadImage(File("one.png")), image);
        EXPECT_TRUE(FileBytes(File("one.png")) == FileBytes(File("five.png")));
    }
}

// Outputs of several megabytes go out in large pieces (16-bit ones put in
// big-endian order beside the writing) and are handed to the disk as they are
// written; they are read back in bands of rows side by side. Every byte must
// arrive, in order, up to the last piece that only the closing flush writes,
// and come back in its place whatever the number of threads.
TEST_F(ImageIO, OutputsOfManyMegabytesComeBackExactly) {
    struct Case {
        FileFormat format;
        const char* file;
        int bits;
        int width;
        int height;
    };
    for (const Case& c :
         {Case{FileFormat::Pnm, "big.ppm", 16, 1401, 1003}, Case{FileFormat::Pam, "big.pam", 8, 2311, 997}}) {
        Image image = MakeImage(c.format, ColourModel::Rgb, 3, c.bits, c.width, c.height);
        // Each row its own, so that a band read into the wrong place shows.
        for (int y = 0; y < c.height; ++y) SetSample(&image, y % c.width, y, 1, uint32_t(y) * 257u % (MaxSample(image) + 1));
        SaveImage(File(c.file), image);
        const std::string bytes = FileBytes(File(c.file));
        const size_t raster = image.pixels.size();
        ASSERT_GE(bytes.size(), raster) << c.file;
        bool bigEndian = true;
        for (size_t i = 0; i < raster; ++i) {
            const size_t swapped = c.bits == 16 ? i ^ 1u : i;  // the other byte of the sample
            bigEndian = bigEndian && uint8_t(bytes[bytes.size() - raster + swapped]) == image.pixels[i];
        }
        EXPECT_TRUE(bigEndian) << c.file;
        for (int threads : {1, 5}) {
            SetRenderThreadCount(threads);
            const Image back = LoadImage(File(c.file));
            EXPECT_EQ(back.width, c.width);
            EXPECT_TRUE(back.pixels == image.pixels) << c.file << " on " << threads << " threads";
        }
        SetRenderThreadCount(0);
    }
}

// An image made in the program rather than read from a PAM has no tuple type
// of its own; it is written with the one its layout reads back as.
TEST_F(ImageIO, PamWithoutATupleTypeIsWrittenWithItsLayoutsOwn) {
    struct Case {
        ColourModel model;
        int channels;
        const char* expected;
    };
    for (const Case& c : {Case{ColourModel::Gray, 1, "GRAYSCALE"}, Case{ColourModel::Gray, 2, "GRAYSCALE_ALPHA"},
                          Case{ColourModel::Rgb, 4, "RGB_ALPHA"}, Case{ColourModel::Cmyk, 5, "CMYK"}}) {
        Image image = MakeImage(FileFormat::Pam, c.model, c.channels, 8);
        image.pamTupleType.clear();
        SaveImage(File("made.pam"), image);
        const Image back = LoadImage(File("made.pam"));
        EXPECT_EQ(back.pamTupleType, c.expected);
        EXPECT_EQ(back.channels, c.channels);
        EXPECT_TRUE(back.pixels == image.pixels) << c.expected;
    }
}
}  // namespace
