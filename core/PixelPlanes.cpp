#include "core/PixelPlanes.h"

#include <cstring>

int BytesPerSample(int16_t imageMode) {
    return (imageMode == plugInModeGray16 || imageMode == plugInModeRGB48) ? 2 : 1;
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
        if (entry.mode == record->imageMode)
            return record->planes == entry.colourChannels ? entry.exactClass : entry.exactClass + 1;
    }
    return 0;
}

namespace {
// Row-major walk over the rectangle: calls visit(pixelAddress, elementIndex).
template <typename Visit>
void ForEachPixel(uint8_t* data, int32_t rowBytes, int32_t columnBytes, const Rect& rect, int32_t pixelStride,
                  Visit visit) {
    size_t element = 0;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        uint8_t* pixel = data + ptrdiff_t(y) * rowBytes + ptrdiff_t(rect.left) * columnBytes;
        for (int32_t x = rect.left; x < rect.right; ++x, ++element, pixel += pixelStride) visit(pixel, element);
    }
}

uint16_t LoadSample16(const uint8_t* p) {
    uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

void StoreSample16(uint8_t* p, uint16_t value) { std::memcpy(p, &value, 2); }

// Round half away from zero, then clamp to 0..maximum.
int32_t QuantizeTone(float tone, double maximum) {
    const double scaled = double(tone) * maximum;
    int32_t value = int32_t(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
    if (value > int32_t(maximum)) value = int32_t(maximum);
    if (value < 0) value = 0;
    return value;
}
}  // namespace

void UnpackPlanes(const FilterRecord* record, const Rect& rect, int depth, int count, float* const* planes) {
    const int32_t stride = depth * record->planes;
    ForEachPixel(static_cast<uint8_t*>(record->inData), record->inRowBytes, record->inColumnBytes, rect, stride,
                 [&](const uint8_t* pixel, size_t element) {
                     for (int l = 0; l < count; ++l) {
                         const uint8_t* sample = pixel + l * depth;
                         planes[l][element] = depth == 1 ? float(double(*sample) * (1.0 / 255.0))
                                                         : float(double(LoadSample16(sample)) / 32768.0);
                     }
                 });
}

void PackPlanes(FilterRecord* record, const Rect& rect, int depth, int count, const float* const* planes) {
    const int32_t stride = depth * record->planes;
    ForEachPixel(static_cast<uint8_t*>(record->outData), record->outRowBytes, record->outColumnBytes, rect, stride,
                 [&](uint8_t* pixel, size_t element) {
                     for (int l = 0; l < count; ++l) {
                         uint8_t* sample = pixel + l * depth;
                         if (depth == 1)
                             *sample = uint8_t(QuantizeTone(planes[l][element], 255.0));
                         else
                             StoreSample16(sample, uint16_t(QuantizeTone(planes[l][element], 32768.0)));
                     }
                 });
}
