#include "core/PixelPlanes.h"

#include <cmath>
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
void ForEachPixel(const PixelRows& pixels, int32_t firstRow, int32_t endRow, Visit visit) {
    const size_t width = size_t(pixels.width);
    for (int32_t y = firstRow; y < endRow; ++y) {
        size_t element = size_t(y) * width;
        uint8_t* pixel = pixels.first + ptrdiff_t(y) * pixels.rowBytes;
        for (size_t x = 0; x < width; ++x, ++element, pixel += pixels.columnBytes) visit(pixel, element);
    }
}

// Round half away from zero, then clamp to 0..maximum. The half takes the
// product's sign (the same sum as adding 0.5 from 0 up, else subtracting it),
// so that the compiler needs no branch.
inline int32_t QuantizeTone(float tone, double maximum) {
    const double scaled = double(tone) * maximum;
    int32_t value = int32_t(scaled + std::copysign(0.5, scaled));
    value = value > int32_t(maximum) ? int32_t(maximum) : value;
    return value < 0 ? 0 : value;
}

// One plane's row at a time: a run of its tones is quantized together (the
// loop the compiler turns into vector code, with the same arithmetic), then
// stored at their pixels' places.
constexpr size_t kPackRun = 512;

template <typename Store>
void PackPlaneRows(uint8_t* first, const PixelRows& pixels, const float* plane, int32_t firstRow, int32_t endRow,
                   double maximum, Store store) {
    const size_t width = size_t(pixels.width);
    uint16_t quantized[kPackRun];
    for (int32_t y = firstRow; y < endRow; ++y) {
        const float* tones = plane + size_t(y) * width;
        uint8_t* sample = first + ptrdiff_t(y) * pixels.rowBytes;
        for (size_t start = 0; start < width; start += kPackRun) {
            const size_t run = width - start < kPackRun ? width - start : kPackRun;
            for (size_t i = 0; i < run; ++i) quantized[i] = uint16_t(QuantizeTone(tones[start + i], maximum));
            for (size_t i = 0; i < run; ++i, sample += pixels.columnBytes) store(sample, quantized[i]);
        }
    }
}

PixelRows RowsOf(void* data, int32_t rowBytes, int32_t columnBytes, const Rect& rect) {
    uint8_t* first = static_cast<uint8_t*>(data) + ptrdiff_t(rect.top) * rowBytes + ptrdiff_t(rect.left) * columnBytes;
    return PixelRows{first, rowBytes, columnBytes, int32_t(rect.right - rect.left)};
}
}  // namespace

PixelRows InputRows(const FilterRecord* record, const Rect& rect) {
    return RowsOf(record->inData, record->inRowBytes, record->inColumnBytes, rect);
}
PixelRows OutputRows(FilterRecord* record, const Rect& rect) {
    return RowsOf(record->outData, record->outRowBytes, record->outColumnBytes, rect);
}

void UnpackRows(const PixelRows& pixels, int depth, int count, float* const* planes, int32_t firstRow,
                int32_t endRow) {
    if (depth == 1) {
        float tones[256];
        for (int s = 0; s < 256; ++s) tones[s] = float(double(s) * (1.0 / 255.0));
        ForEachPixel(pixels, firstRow, endRow, [&](const uint8_t* pixel, size_t element) {
            for (int l = 0; l < count; ++l) planes[l][element] = tones[pixel[l]];
        });
        return;
    }
    ForEachPixel(pixels, firstRow, endRow, [&](const uint8_t* pixel, size_t element) {
        for (int l = 0; l < count; ++l) planes[l][element] = float(double(LoadSample16(pixel + 2 * l)) / 32768.0);
    });
}

void PackRows(const PixelRows& pixels, int depth, int count, const float* const* planes, int32_t firstRow,
              int32_t endRow) {
    for (int l = 0; l < count; ++l) {
        if (depth == 1)
            PackPlaneRows(pixels.first + l, pixels, planes[l], firstRow, endRow, 255.0,
                          [](uint8_t* sample, uint16_t value) { *sample = uint8_t(value); });
        else
            PackPlaneRows(pixels.first + 2 * l, pixels, planes[l], firstRow, endRow, 32768.0,
                          [](uint8_t* sample, uint16_t value) { StoreSample16(sample, value); });
    }
}

void UnpackPlanes(const FilterRecord* record, const Rect& rect, int depth, int count, float* const* planes) {
    UnpackRows(InputRows(record, rect), depth, count, planes, 0, rect.bottom - rect.top);
}

void PackPlanes(FilterRecord* record, const Rect& rect, int depth, int count, const float* const* planes) {
    PackRows(OutputRows(record, rect), depth, count, planes, 0, rect.bottom - rect.top);
}
