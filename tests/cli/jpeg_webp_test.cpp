// JPEG and WebP files as cameras and other programs write them: CMYK with and
// without Adobe's inversion, EXIF orientation and resolution, JFIF density,
// lossy and lossless WebP.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "cli/CommandLine.h"
#include "cli/ImageFormats.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using JpegWebp = CliTest;

struct RawJpeg {
    int width = 24, height = 16, components = 1;
    J_COLOR_SPACE space = JCS_GRAYSCALE;
    bool adobe = true;          // libjpeg's default for CMYK
    int densityUnit = 0, xDensity = 1, yDensity = 1;
    std::vector<uint8_t> exif;  // an APP1 body, "Exif\0\0..."
    std::vector<uint8_t> pixels;
    int scans = 0;  // progressive scans of a gray image; 0 for a baseline JPEG
};

// A progressive scan script of `count` scans for one component: coefficient
// after coefficient, each sent in its top bits and then refined bit by bit
// (libjpeg takes up to 11 scans of a coefficient of 8-bit samples).
std::vector<jpeg_scan_info> ManyScans(int count) {
    std::vector<jpeg_scan_info> scans;
    for (int k = 0; k < 64; ++k)
        for (int bit = 10; bit >= 0 && int(scans.size()) < count; --bit)
            scans.push_back(jpeg_scan_info{1, {0, 0, 0, 0}, k, k, bit == 10 ? 0 : bit + 1, bit});
    return scans;
}

void WriteRawJpeg(const std::string& path, const RawJpeg& raw) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(raw.width);
    info.image_height = JDIMENSION(raw.height);
    info.input_components = raw.components;
    info.in_color_space = raw.space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.write_Adobe_marker = raw.adobe;
    info.density_unit = UINT8(raw.densityUnit);
    info.X_density = UINT16(raw.xDensity);
    info.Y_density = UINT16(raw.yDensity);
    const std::vector<jpeg_scan_info> scans = ManyScans(raw.scans);
    if (raw.scans > 0) {
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    if (!raw.exif.empty()) jpeg_write_marker(&info, JPEG_APP0 + 1, raw.exif.data(), unsigned(raw.exif.size()));
    for (int y = 0; y < raw.height; ++y) {
        JSAMPROW row = const_cast<uint8_t*>(&raw.pixels[size_t(y) * raw.width * raw.components]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// A little-endian EXIF IFD0 with the orientation and, when `dpi` > 0, the
// resolution in pixels per centimetre.
std::vector<uint8_t> Exif(int orientation, double dpcm = 0.0) {
    std::vector<uint8_t> bytes = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&bytes](uint32_t v) { bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8)); };
    const auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const int entries = dpcm > 0.0 ? 4 : 1;
    put16(uint32_t(entries));
    put16(0x0112), put16(3), put32(1), put32(uint32_t(orientation));
    const uint32_t rationals = 8 + 2 + uint32_t(entries) * 12 + 4;
    if (dpcm > 0.0) {
        put16(0x011A), put16(5), put32(1), put32(rationals);
        put16(0x011B), put16(5), put32(1), put32(rationals + 8);
        put16(0x0128), put16(3), put32(1), put32(3);  // centimetres
    }
    put32(0);
    if (dpcm > 0.0) put32(uint32_t(dpcm * 100)), put32(100), put32(uint32_t(dpcm * 100)), put32(100);
    return bytes;
}

// 24 x 16 pixels in six flat 8 x 8 blocks, A B C over D E F, each its own gray.
const uint8_t kBlockGray[6] = {10, 60, 110, 160, 210, 250};

RawJpeg BlockJpeg() {
    RawJpeg raw;
    raw.pixels.resize(24 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) raw.pixels[size_t(y) * 24 + x] = kBlockGray[(y / 8) * 3 + x / 8];
    return raw;
}

TEST_F(JpegWebp, ExifOrientationTurnsTheImageAsItIsMeantToBeSeen) {
    // The blocks as seen, row by row, for each orientation.
    struct Case {
        int orientation;
        int columns;  // of blocks as seen
        const char* seen;
    };
    const Case cases[] = {{1, 3, "ABCDEF"}, {2, 3, "CBAFED"}, {3, 3, "FEDCBA"}, {4, 3, "DEFABC"},
                          {5, 2, "ADBECF"}, {6, 2, "DAEBFC"}, {7, 2, "FCEBDA"}, {8, 2, "CFBEAD"}};
    for (const Case& c : cases) {
        RawJpeg raw = BlockJpeg();
        raw.exif = Exif(c.orientation, c.orientation == 6 ? 40.0 : 0.0);
        const std::string path = File("turned" + std::to_string(c.orientation) + ".jpg");
        WriteRawJpeg(path, raw);
        const Image image = LoadImage(path);
        ASSERT_EQ(image.width, c.columns * 8) << c.orientation;
        ASSERT_EQ(image.height, 48 / c.columns) << c.orientation;
        for (int b = 0; b < 6; ++b) {
            const int expected = kBlockGray[c.seen[b] - 'A'];
            const int x = (b % c.columns) * 8 + 4, y = (b / c.columns) * 8 + 4;
            EXPECT_NEAR(int(Sample(image, x, y, 0)), expected, 2) << "orientation " << c.orientation << " block " << b;
        }
    }
    EXPECT_NEAR(LoadImage(File("turned6.jpg")).xDpi, 101.6, 1e-9);  // EXIF 40 px/cm
}

TEST_F(JpegWebp, CmykInkIsReadWithAndWithoutAdobesInversion) {
    for (const bool adobe : {false, true}) {
        RawJpeg raw;
        raw.components = 4;
        raw.space = JCS_CMYK;
        raw.adobe = adobe;
        raw.pixels.resize(size_t(raw.width) * raw.height * 4);
        // Ink amounts C 200, M 0, Y 100, K 255; Adobe files store 255 - ink.
        const uint8_t ink[4] = {200, 0, 100, 255};
        for (size_t i = 0; i < raw.pixels.size(); ++i) raw.pixels[i] = adobe ? uint8_t(255 - ink[i % 4]) : ink[i % 4];
        const std::string path = File(adobe ? "adobe.jpg" : "plain.jpg");
        WriteRawJpeg(path, raw);
        const Image image = LoadImage(path);
        ASSERT_EQ(image.model, ColourModel::Cmyk);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(int(Sample(image, 5, 5, c)), ink[c], 1) << "adobe " << adobe << " ink " << c;
        // Through the filter and back as PAM: full ink stays full, none stays none.
        ASSERT_EQ(RunTool({"--quiet", path, File("out.pam")}).code, kExitOk);
        const Image out = LoadImage(File("out.pam"));
        EXPECT_EQ(Sample(out, 5, 5, 1), 0u);
        EXPECT_EQ(Sample(out, 5, 5, 3), 255u);
    }
}

TEST_F(JpegWebp, JfifDensityGivesTheResolutionAndEveryOutputKeepsIt) {
    RawJpeg raw = BlockJpeg();
    raw.densityUnit = 2;  // dots per centimetre
    raw.xDensity = 118;
    raw.yDensity = 59;
    WriteRawJpeg(File("in.jpg"), raw);
    const Image image = LoadImage(File("in.jpg"));
    ASSERT_TRUE(image.hasResolution);
    EXPECT_DOUBLE_EQ(image.xDpi, 118 * 2.54);
    EXPECT_DOUBLE_EQ(image.yDpi, 59 * 2.54);
    for (const char* output : {"out.jpg", "out.png", "out.tif"}) {
        ASSERT_EQ(RunTool({"--quiet", File("in.jpg"), File(output)}).code, kExitOk) << output;
        const Image result = LoadImage(File(output));
        EXPECT_NEAR(result.xDpi, 118 * 2.54, 0.01) << output;
        EXPECT_NEAR(result.yDpi, 59 * 2.54, 0.01) << output;
    }
}

bool Contains(const std::string& path, const char* text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
    return bytes.find(text) != std::string::npos;
}

TEST_F(JpegWebp, QualityMakesWebpLossyAndSetsJpegCompression) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 64, 64));
    ASSERT_EQ(RunTool({"--quiet", File("in.png"), File("lossless.webp")}).code, kExitOk);
    ASSERT_EQ(RunTool({"--quiet", "--quality", "60", File("in.png"), File("lossy.webp")}).code, kExitOk);
    EXPECT_TRUE(Contains(File("lossless.webp"), "VP8L"));
    EXPECT_TRUE(Contains(File("lossy.webp"), "VP8 "));
    // Lossy in reads like lossless in.
    const Image lossy = LoadImage(File("lossy.webp"));
    EXPECT_EQ(lossy.format, FileFormat::Webp);
    EXPECT_EQ(lossy.channels, 3);
    ASSERT_EQ(RunTool({"--quiet", File("lossy.webp"), File("again.webp")}).code, kExitOk);

    ASSERT_EQ(RunTool({"--quiet", "--quality", "10", File("in.png"), File("low.jpg")}).code, kExitOk);
    ASSERT_EQ(RunTool({"--quiet", File("in.png"), File("default.jpg")}).code, kExitOk);
    std::FILE* low = std::fopen(File("low.jpg").c_str(), "rb");
    std::FILE* high = std::fopen(File("default.jpg").c_str(), "rb");
    std::fseek(low, 0, SEEK_END);
    std::fseek(high, 0, SEEK_END);
    EXPECT_LT(std::ftell(low), std::ftell(high));
    std::fclose(low);
    std::fclose(high);
}

TEST_F(JpegWebp, DamagedFilesExit3) {
    RawJpeg raw = BlockJpeg();
    WriteRawJpeg(File("whole.jpg"), raw);
    std::FILE* file = std::fopen(File("whole.jpg").c_str(), "rb");
    std::vector<char> bytes(1 << 16);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    const auto writeStart = [&](const std::string& name, size_t length) {
        std::FILE* out = std::fopen(File(name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, length, out);
        std::fclose(out);
    };
    writeStart("cut.jpg", bytes.size() * 3 / 4);
    writeStart("header.jpg", 3);
    for (const char* name : {"cut.jpg", "header.jpg"}) {
        const RunResult run = RunTool({"--quiet", File(name), File("out.png")});
        EXPECT_EQ(run.code, kExitBadInput) << name;
        EXPECT_NE(run.errors.find(File(name) + ": "), std::string::npos) << run.errors;
    }
    EXPECT_NE(RunTool({"--quiet", File("cut.jpg"), File("out.png")}).errors.find("Premature end"), std::string::npos);
}
// Each scan passes over the whole image, so a file of many is refused, as
// libjpeg-turbo's own tools refuse them; up to the limit the stop is asked
// for between scans.
TEST_F(JpegWebp, ProgressiveJpegsOfTooManyScansAreRefusedAndTheirScansCanBeStopped) {
    RawJpeg raw = BlockJpeg();
    for (int scans : {kMaxJpegScans, kMaxJpegScans + 1}) {
        raw.scans = scans;
        WriteRawJpeg(File(std::to_string(scans) + ".jpg"), raw);
    }
    const std::string limit = File(std::to_string(kMaxJpegScans) + ".jpg");
    Image image;
    std::string error;
    ASSERT_TRUE(ReadImage(limit, &image, &error)) << error;
    EXPECT_EQ(Sample(image, 20, 12, 0), kBlockGray[5]);
    ExpectRefused({{{File(std::to_string(kMaxJpegScans + 1) + ".jpg"), File("out.png")}, kExitBadInput,
                    "progressive JPEGs of more than 500 scans are not supported"}});

    static int asked;
    asked = 0;
    const auto stopAtTheTenth = []() { return ++asked >= 10; };
    EXPECT_FALSE(ReadImage(limit, &image, &error, stopAtTheTenth));
    EXPECT_EQ(error, limit + ": cancelled");
    EXPECT_EQ(asked, 10);
}
}  // namespace
