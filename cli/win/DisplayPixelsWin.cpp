/*
 * Draws a rectangle of a pixel map on the device context passed as `platformContext`.
 * PixelMapToBgr turns the rectangle into 24-bit rows, which SetDIBitsToDevice paints unscaled at
 * (dstCol, dstRow). Missing arguments, a map that cannot be converted and a draw of no lines give
 * paramErr, lack of memory gives memFullErr, and an empty rectangle succeeds without drawing.
 */
#include <windows.h>

#include <new>

#include "cli/DisplayPixels.h"

OSErr DW_CALLBACK DisplayPixelsOnDevice(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                                        void* platformContext) {
    HDC device = static_cast<HDC>(platformContext);
    if (source == nullptr || srcRect == nullptr || device == nullptr) return paramErr;
    std::vector<uint8_t> bgr;
    int32_t width = 0, height = 0;
    try {
        if (!PixelMapToBgr(*source, *srcRect, &bgr, &width, &height)) return paramErr;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    if (width == 0 || height == 0) return noErr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const int drawn = SetDIBitsToDevice(device, dstCol, dstRow, DWORD(width), DWORD(height), 0, 0, 0, UINT(height),
                                        bgr.data(), &info, DIB_RGB_COLORS);
    return drawn == 0 ? paramErr : noErr;
}
