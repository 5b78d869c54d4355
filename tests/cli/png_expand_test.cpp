// Palette PNGs and gray PNGs of 1, 2 and 4 bits, as ImageMagick and many
// editors write them for simple images: read as 8-bit RGB, RGBA, gray or
// gray+alpha (tRNS becoming alpha), and written back in that layout.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using PngExpand = CliTest;

constexpr int kSide = 12;
const png_color kPalette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {40, 80, 120}};
const png_byte kPaletteAlpha[2] = {0, 128};  // entries 2 and 3 stay opaque

struct Case {
    const char* name;
    int colourType;
    int bits;
    bool transparency;
    ColourModel model;
    int channels;
};
const Case kCases[] = {
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, ColourModel::Rgb, 3},
    {"palette4_trns", PNG_COLOR_TYPE_PALETTE, 4, true, ColourModel::Rgb, 4},
    {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, ColourModel::Rgb, 3},
    {"gray1", PNG_COLOR_TYPE_GRAY, 1, false, ColourModel::Gray, 1},
    {"gray2", PNG_COLOR_TYPE_GRAY, 2, false, ColourModel::Gray, 1},
    {"gray4", PNG_COLOR_TYPE_GRAY, 4, false, ColourModel::Gray, 1},
    {"gray4_key", PNG_COLOR_TYPE_GRAY, 4, true, ColourModel::Gray, 2},
};

int Levels(const Case& c) { return c.colourType == PNG_COLOR_TYPE_PALETTE ? (c.bits == 1 ? 2 : 4) : 1 << c.bits; }
int Index(const Case& c, int x, int y) { return (x + 2 * y) % Levels(c); }
constexpr int kGrayKey = 5;

void WriteLowBitPng(const std::string& path, const Case& c) {
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, kSide, kSide, c.bits, c.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (c.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, kPalette, Levels(c));
    png_color_16 key = {};
    key.gray = kGrayKey;
    if (c.transparency && c.colourType == PNG_COLOR_TYPE_PALETTE) png_set_tRNS(png, info, kPaletteAlpha, 2, nullptr);
    if (c.transparency && c.colourType == PNG_COLOR_TYPE_GRAY) png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    for (int y = 0; y < kSide; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < kSide; ++x) {
            const int bit = x * c.bits;
            row[size_t(bit / 8)] |= png_byte(Index(c, x, y) << (8 - c.bits - bit % 8));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The 8-bit samples a pixel of the case stands for.
std::vector<uint32_t> Expected(const Case& c, int x, int y) {
    const int index = Index(c, x, y);
    if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<uint32_t> rgb = {kPalette[index].red, kPalette[index].green, kPalette[index].blue};
        if (c.transparency) rgb.push_back(index < 2 ? kPaletteAlpha[index] : 255u);
        return rgb;
    }
    std::vector<uint32_t> gray = {uint32_t(index * 255 / (Levels(c) - 1))};
    if (c.transparency) gray.push_back(index == kGrayKey ? 0u : 255u);
    return gray;
}

TEST_F(PngExpand, LowBitAndPaletteImagesReadAs8BitAndWriteThatLayout) {
    for (const Case& c : kCases) {
        const std::string input = File(std::string(c.name) + ".png");
        WriteLowBitPng(input, c);
        const Image image = LoadImage(input);
        ASSERT_EQ(image.bitsPerSample, 8) << c.name;
        ASSERT_EQ(image.model, c.model) << c.name;
        ASSERT_EQ(image.channels, c.channels) << c.name;
        EXPECT_FALSE(image.pngHasColourKey) << c.name;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const std::vector<uint32_t> expected = Expected(c, x, y);
                for (int k = 0; k < c.channels; ++k)
                    ASSERT_EQ(Sample(image, x, y, k), expected[size_t(k)]) << c.name << " " << x << "," << y;
            }
        const std::string output = File(std::string(c.name) + "-out.png");
        const RunResult run = RunTool({"--quiet", input, output});
        ASSERT_EQ(run.code, kExitOk) << c.name << ": " << run.errors;
        const Image result = LoadImage(output);
        EXPECT_EQ(result.bitsPerSample, 8) << c.name;
        EXPECT_EQ(result.channels, c.channels) << c.name;
        // Alpha passes through the filter unchanged.
        if (c.transparency)
            for (int x = 0; x < kSide; ++x)
                EXPECT_EQ(Sample(result, x, 3, c.channels - 1), Expected(c, x, 3).back()) << c.name;
    }
}
}  // namespace
