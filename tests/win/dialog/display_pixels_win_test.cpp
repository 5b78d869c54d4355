// dotwise's displayPixels on a real device context: the pixels land at
// (dstRow, dstCol), the rest of the device stays as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "cli/DisplayPixels.h"

namespace {
TEST(DisplayPixelsOnDevice, DrawsTheMapAtTheDestinationCorner) {
    constexpr int kSide = 16;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kSide;
    info.bmiHeader.biHeight = -kSide;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC device = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(device, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ previous = SelectObject(device, bitmap);
    uint32_t* screen = static_cast<uint32_t*>(bits);
    std::fill(screen, screen + kSide * kSide, 0x00123456u);

    // 3 × 2 RGB pixels with a fourth byte per pixel, as the preview passes them.
    std::vector<uint8_t> pixels = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0,
                                   1,  2,  3,  0, 4,  5,  6,  0, 7,  8,  9,  0};
    PSPixelMap map{};
    map.version = 1;
    map.bounds = VRect{0, 0, 2, 3};
    map.imageMode = plugInModeRGBColor;
    map.rowBytes = 12;
    map.colBytes = 4;
    map.planeBytes = 1;
    map.baseAddr = pixels.data();
    EXPECT_EQ(DisplayPixelsOnDevice(&map, &map.bounds, 5, 7, device), noErr);
    GdiFlush();
    EXPECT_EQ(screen[5 * kSide + 7], 0x000A141Eu);  // red 10, green 20, blue 30
    EXPECT_EQ(screen[5 * kSide + 9], 0x0046505Au);
    EXPECT_EQ(screen[6 * kSide + 8], 0x00040506u);
    EXPECT_EQ(screen[5 * kSide + 6], 0x00123456u);
    EXPECT_EQ(screen[5 * kSide + 10], 0x00123456u);
    EXPECT_EQ(screen[7 * kSide + 7], 0x00123456u);
    EXPECT_EQ(screen[4 * kSide + 7], 0x00123456u);

    map.planeBytes = 2;  // 16-bit: not this host's
    EXPECT_EQ(DisplayPixelsOnDevice(&map, &map.bounds, 0, 0, device), paramErr);
    EXPECT_EQ(DisplayPixelsOnDevice(&map, &map.bounds, 0, 0, nullptr), paramErr);
    SelectObject(device, previous);
    DeleteObject(bitmap);
    DeleteDC(device);
}
}  // namespace
