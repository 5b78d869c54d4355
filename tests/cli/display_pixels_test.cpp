// What the host's displayPixels puts on the screen: gray, RGB and CMYK pixel
// maps at their colBytes stride, the source rectangle, the bitmap's row
// padding, and a simple mask over the checkerboard.
#include <gtest/gtest.h>

#include <vector>

#include "cli/DisplayPixels.h"

namespace {
PSPixelMap MapOf(std::vector<uint8_t>& pixels, int32_t mode, int32_t colBytes, int32_t width, int32_t height) {
    PSPixelMap map{};
    map.version = 1;
    map.bounds = VRect{0, 0, height, width};
    map.imageMode = mode;
    map.rowBytes = colBytes * width;
    map.colBytes = colBytes;
    map.planeBytes = 1;
    map.baseAddr = pixels.data();
    return map;
}

// Blue, green, red of one converted pixel.
std::vector<int> Bgr(const std::vector<uint8_t>& rows, int32_t width, int row, int col) {
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    const uint8_t* p = rows.data() + row * stride + col * 3;
    return {p[0], p[1], p[2]};
}

struct ModeCase {
    const char* name;
    int32_t mode;
    int32_t colBytes;  // the preview's transparency byte or an extra channel widens the stride
    std::vector<uint8_t> firstPixel;
    std::vector<int> bgr;
};

TEST(DisplayPixels, GrayRgbAndCmykBecomeScreenPixelsAtTheirStride) {
    const ModeCase cases[] = {
        {"gray", plugInModeGrayScale, 1, {77}, {77, 77, 77}},
        {"gray with transparency", plugInModeGrayScale, 2, {77, 0}, {77, 77, 77}},
        {"rgb", plugInModeRGBColor, 3, {10, 20, 30}, {30, 20, 10}},
        {"rgb with alpha", plugInModeRGBColor, 4, {10, 20, 30, 0}, {30, 20, 10}},
        // 255 is no ink: white; K 0 is full black whatever the colour inks say.
        {"cmyk no ink", plugInModeCMYKColor, 4, {255, 255, 255, 255}, {255, 255, 255}},
        {"cmyk full black", plugInModeCMYKColor, 4, {255, 255, 255, 0}, {0, 0, 0}},
        {"cmyk cyan", plugInModeCMYKColor, 4, {0, 255, 255, 255}, {255, 255, 0}},
        {"cmyk half", plugInModeCMYKColor, 5, {255, 128, 255, 128, 0}, {128, 64, 128}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 3 × 2 pixels: the first as given, the others 0.
        std::vector<uint8_t> pixels(size_t(c.colBytes) * 6, 0);
        std::copy(c.firstPixel.begin(), c.firstPixel.end(), pixels.begin());
        pixels[size_t(c.colBytes) * 4] = 200;  // row 1, column 1, first sample
        const PSPixelMap map = MapOf(pixels, c.mode, c.colBytes, 3, 2);
        std::vector<uint8_t> rows;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(PixelMapToBgr(map, map.bounds, &rows, &width, &height));
        EXPECT_EQ(width, 3);
        EXPECT_EQ(height, 2);
        EXPECT_EQ(rows.size(), 24u);  // 9 bytes a row, padded to 12
        EXPECT_EQ(Bgr(rows, width, 0, 0), c.bgr);
        EXPECT_EQ(Bgr(rows, width, 1, 1)[2], c.mode == plugInModeCMYKColor ? 0 : 200);
    }
}

TEST(DisplayPixels, OnlyTheSourceRectangleInsideTheBoundsIsConverted) {
    std::vector<uint8_t> pixels(4 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
    const PSPixelMap map = MapOf(pixels, plugInModeGrayScale, 1, 4, 3);
    std::vector<uint8_t> rows;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(PixelMapToBgr(map, VRect{1, 2, 9, 9}, &rows, &width, &height));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(Bgr(rows, width, 0, 0)[0], 6);   // row 1, column 2
    EXPECT_EQ(Bgr(rows, width, 1, 1)[0], 11);  // row 2, column 3
    ASSERT_TRUE(PixelMapToBgr(map, VRect{2, 2, 1, 1}, &rows, &width, &height));
    EXPECT_EQ(width * height, 0);
}

TEST(DisplayPixels, ASimpleMaskBlendsOverTheCheckerboard) {
    const int32_t side = 2 * kCheckerSquare;
    std::vector<uint8_t> pixels(size_t(side) * side, 0);  // black
    PSPixelMap map = MapOf(pixels, plugInModeGrayScale, 1, side, side);
    std::vector<uint8_t> coverage(size_t(side) * side, 0);
    coverage[0] = 255;  // the first pixel shows, fully
    coverage[1] = 128;  // its neighbour half
    PSPixelMask mask = {nullptr, coverage.data(), side, 1, 0};
    map.masks = &mask;
    std::vector<uint8_t> rows;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(PixelMapToBgr(map, map.bounds, &rows, &width, &height));
    EXPECT_EQ(Bgr(rows, width, 0, 0)[0], 0);
    EXPECT_EQ(Bgr(rows, width, 0, 1)[0], 127);                   // half of the white square
    EXPECT_EQ(Bgr(rows, width, 0, kCheckerSquare)[0], 204);      // the gray square beside it
    EXPECT_EQ(Bgr(rows, width, kCheckerSquare, kCheckerSquare)[0], 255);
    // A mask of another kind is not the simple one and is not applied.
    mask.maskDescription = 1;
    ASSERT_TRUE(PixelMapToBgr(map, map.bounds, &rows, &width, &height));
    EXPECT_EQ(Bgr(rows, width, kCheckerSquare, kCheckerSquare)[0], 0);
}

TEST(DisplayPixels, MapsThisHostCannotShowAreRefused) {
    std::vector<uint8_t> pixels(64, 0);
    const PSPixelMap good = MapOf(pixels, plugInModeRGBColor, 3, 2, 2);
    std::vector<uint8_t> rows;
    int32_t width = 0, height = 0;
    PSPixelMap map = good;
    map.imageMode = plugInModeLabColor;
    EXPECT_FALSE(PixelMapToBgr(map, map.bounds, &rows, &width, &height));
    map = good;
    map.planeBytes = 2;
    EXPECT_FALSE(PixelMapToBgr(map, map.bounds, &rows, &width, &height));
    map = good;
    map.colBytes = 2;  // fewer bytes than RGB samples
    EXPECT_FALSE(PixelMapToBgr(map, map.bounds, &rows, &width, &height));
    map = good;
    map.baseAddr = nullptr;
    EXPECT_FALSE(PixelMapToBgr(map, map.bounds, &rows, &width, &height));
}
}  // namespace
