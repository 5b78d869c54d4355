// Conversion between the host's interleaved pixel buffers and float planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/FilterRecord.h"

constexpr int kMaxPlanes = 8;

// A 16-bit sample in the machine's byte order, wherever it lies.
inline uint16_t LoadSample16(const uint8_t* p) {
    uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
}
inline void StoreSample16(uint8_t* p, uint16_t value) { std::memcpy(p, &value, 2); }

// 16-bit file samples 0..65535 and the host's 0..32768, both rounding to
// nearest in integer arithmetic, so that host → file → host is exact.
// (file × 32768 + 32767) / 65535 is (file + 1) / 2 for every 16-bit sample,
// which the compiler turns into vector code.
inline uint16_t FileToHost16(uint16_t file) { return uint16_t((uint32_t(file) + 1u) >> 1); }
inline uint16_t HostToFile16(uint16_t host) {
    const uint32_t clamped = host > 32768 ? 32768u : host;
    return uint16_t((clamped * 65535u + 16384u) / 32768u);
}

// 2 for the 16-bit modes (Gray16, RGB48, Lab48, CMYK64, deep multichannel,
// Duotone16), 1 for every other mode.
int BytesPerSample(int16_t imageMode);

// Replaces a column stride of 0 or less by depth × planes, in and out.
void FillColumnBytes(FilterRecord* record);

// The image layout class: the mode combined with whether `planes` equals the
// mode's colour-channel count (odd: it does, even: extra channels).
int ClassifyImageLayout(const FilterRecord* record);

// Channel l of every pixel of `rect` into planes[l], for l below count, as tone
// 0..1. `rect` is in the coordinates of the host's input buffer.
void UnpackPlanes(const FilterRecord* record, const Rect& rect, int depth, int count, float* const* planes);

// Channel l of every pixel of `rect` in the output buffer from planes[l],
// rounded half away from zero and clamped. Channels from count on are not
// touched.
void PackPlanes(FilterRecord* record, const Rect& rect, int depth, int count, const float* const* planes);

// Interleaved samples wherever they are held: a host's buffer or a caller's
// image. `first` is the rectangle's first pixel; a host may pad pixels
// (columnBytes above depth × channels) and rows.
struct PixelRows {
    uint8_t* first;
    ptrdiff_t rowBytes;
    ptrdiff_t columnBytes;
    int32_t width;
};

// The input or the output buffer of the record over `rect`.
PixelRows InputRows(const FilterRecord* record, const Rect& rect);
PixelRows OutputRows(FilterRecord* record, const Rect& rect);

// Rows firstRow..endRow−1 of the rectangle only (counted from its top), so
// that bands of rows can be converted on several threads: channel l into
// planes[l] (8-bit samples over 255, 16-bit ones over the host's 32768), and
// back, as UnpackPlanes and PackPlanes convert them.
void UnpackRows(const PixelRows& pixels, int depth, int count, float* const* planes, int32_t firstRow,
                int32_t endRow);
void PackRows(const PixelRows& pixels, int depth, int count, const float* const* planes, int32_t firstRow,
              int32_t endRow);
