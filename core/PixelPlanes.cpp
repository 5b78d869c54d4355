/*
 * Converts between interleaved 8-bit or 16-bit host samples and float planes of tones from 0 to 1.
 * Unpacking and packing share one row walk, which pairs each pixel's address in the host buffer
 * with its index in planes that cover just the rectangle. The whole-rectangle functions run the
 * row functions over the full height. Column strides must be filled in before either direction,
 * because the walk steps by them as they stand.
 */
#include "core/PixelPlanes.h"

#include <cstring>

int BytesPerSample(int16_t imageMode) {
    // Relies on the 16-bit modes being numbered without a gap, 10 to 15; any other number gives 1.
    return (imageMode >= plugInModeGray16 && imageMode <= plugInModeDuotone16) ? 2 : 1;
}

void FillColumnBytes(FilterRecord* record) {
    const int32_t pixelBytes = BytesPerSample(record->imageMode) * record->planes;
    if (record->inColumnBytes <= 0) record->inColumnBytes = pixelBytes;
    if (record->outColumnBytes <= 0) record->outColumnBytes = pixelBytes;
}

int ClassifyImageLayout(const FilterRecord* record) {
    struct ModeClass {
        int16_t mode;
        int16_t colourChannels;
        int exactClass;  // the class when planes equals the colour channels; +1 otherwise
    };
    static const ModeClass kClasses[] = {
        {plugInModeRGBColor, 3, 1}, {plugInModeGrayScale, 1, 3}, {plugInModeCMYKColor, 4, 5},
        {plugInModeLabColor, 3, 7}, {plugInModeRGB48, 3, 9},     {plugInModeGray16, 1, 11},
        {plugInModeCMYK64, 4, 13},  {plugInModeLab48, 3, 15},
    };
    for (const ModeClass& entry : kClasses) {
        // RGB with 3 planes gives 1 and with 4 planes 2; fewer planes than colour channels give
        // the even class too.
        if (entry.mode == record->imageMode)
            return record->planes == entry.colourChannels ? entry.exactClass : entry.exactClass + 1;
    }
    // Modes absent from the table, such as indexed colour and duotone, share class 0.
    return 0;
}

namespace {
// Row-major walk over rows firstRow..endRow−1 of the rectangle (counted from
// its top): calls visit(pixelAddress, elementIndex). Pixels are columnBytes
// apart, which a host may make more than depth × planes (padded pixels).
template <typename Visit>
void ForEachPixel(uint8_t* data, int32_t rowBytes, int32_t columnBytes, const Rect& rect, int32_t firstRow,
                  int32_t endRow, Visit visit) {
    const size_t width = size_t(rect.right - rect.left);
    for (int32_t y = rect.top + firstRow; y < rect.top + endRow; ++y) {
        // Counted from the rectangle's top, not from firstRow, so separate bands fill separate
        // parts of the same planes: at width 10, a band from row 3 starts at element 30.
        size_t element = size_t(y - rect.top) * width;
        // Widened before multiplying, since y × rowBytes can exceed 32 bits in a large image.
        uint8_t* pixel = data + ptrdiff_t(y) * rowBytes + ptrdiff_t(rect.left) * columnBytes;
        for (int32_t x = rect.left; x < rect.right; ++x, ++element, pixel += columnBytes) visit(pixel, element);
    }
}

// Round half away from zero, then clamp to 0..maximum.
int32_t QuantizeTone(float tone, double maximum) {
    const double scaled = double(tone) * maximum;
    // The clamp follows the conversion, so the scaled tone must fit in int32_t. With maximum 255,
    // a tone of 1.2 becomes 306, then 255; -0.2 becomes -51, then 0.
    int32_t value = int32_t(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
    if (value > int32_t(maximum)) value = int32_t(maximum);
    if (value < 0) value = 0;
    return value;
}
}  // namespace

void UnpackRows(const FilterRecord* record, const Rect& rect, int depth, int count, float* const* planes,
                int32_t firstRow, int32_t endRow) {
    uint8_t* data = static_cast<uint8_t*>(record->inData);
    if (depth == 1) {
        float tones[256];
        // An 8-bit sample has only 256 values, so the scaling is done once per value rather than
        // once per sample.
        for (int s = 0; s < 256; ++s) tones[s] = float(double(s) * (1.0 / 255.0));
        ForEachPixel(data, record->inRowBytes, record->inColumnBytes, rect, firstRow, endRow,
                     [&](const uint8_t* pixel, size_t element) {
                         for (int l = 0; l < count; ++l) planes[l][element] = tones[pixel[l]];
                     });
        return;
    }
    ForEachPixel(data, record->inRowBytes, record->inColumnBytes, rect, firstRow, endRow,
                 [&](const uint8_t* pixel, size_t element) {
                     // Full scale is 32768, not 65535: a sample of 16384 becomes 0.5. PackRows
                     // multiplies by the same number, so samples up to 32768 survive the round
                     // trip unchanged.
                     for (int l = 0; l < count; ++l)
                         planes[l][element] = float(double(LoadSample16(pixel + 2 * l)) / 32768.0);
                 });
}

void PackRows(FilterRecord* record, const Rect& rect, int depth, int count, const float* const* planes,
              int32_t firstRow, int32_t endRow) {
    uint8_t* data = static_cast<uint8_t*>(record->outData);
    if (depth == 1) {
        ForEachPixel(data, record->outRowBytes, record->outColumnBytes, rect, firstRow, endRow,
                     [&](uint8_t* pixel, size_t element) {
                         for (int l = 0; l < count; ++l) pixel[l] = uint8_t(QuantizeTone(planes[l][element], 255.0));
                     });
        return;
    }
    ForEachPixel(data, record->outRowBytes, record->outColumnBytes, rect, firstRow, endRow,
                 [&](uint8_t* pixel, size_t element) {
                     for (int l = 0; l < count; ++l)
                         StoreSample16(pixel + 2 * l, uint16_t(QuantizeTone(planes[l][element], 32768.0)));
                 });
}

void UnpackPlanes(const FilterRecord* record, const Rect& rect, int depth, int count, float* const* planes) {
    UnpackRows(record, rect, depth, count, planes, 0, rect.bottom - rect.top);
}

void PackPlanes(FilterRecord* record, const Rect& rect, int depth, int count, const float* const* planes) {
    PackRows(record, rect, depth, count, planes, 0, rect.bottom - rect.top);
}
