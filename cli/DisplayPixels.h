// The host's displayPixels callback for the plug-in's dialog preview: an
// 8-bit gray, RGB or CMYK pixel map, samples interleaved at colBytes, drawn
// into the device context the plug-in passes. The conversion to screen
// pixels is portable; the drawing itself is Windows code (cli/win/).
#pragma once

#include <cstdint>
#include <vector>

#include "host/HostInterface.h"

// Squares of the checkerboard that shows through masked-out pixels.
constexpr int kCheckerSquare = 8;

// The part `source` (in the map's bounds coordinates, clipped to them) of the
// map as 24-bit blue-green-red rows, top row first, each row padded to a
// multiple of four bytes (the layout of a device-independent bitmap). CMYK,
// which the host carries as 255 = no ink, becomes R = C × K / 255 and so on.
// A simple mask (maskDescription 0; several are multiplied) blends each pixel
// over a white and light gray checkerboard. False for a map this host cannot
// show: not 8-bit, another mode, too few bytes per pixel, no pixels.
bool PixelMapToBgr(const PSPixelMap& map, const VRect& source, std::vector<uint8_t>* bgr, int32_t* width,
                   int32_t* height);

#ifdef _WIN32
// Draws the converted pixels with their top-left corner at (dstRow, dstCol)
// of the HDC in platformContext.
OSErr DW_CALLBACK DisplayPixelsOnDevice(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                                        void* platformContext);
#endif
