#include "core/HostDelivery.h"

#include <cstddef>
#include <cstdint>

#include "core/PixelPlanes.h"
#include "core/Rect.h"

bool ImageModeReadable(int16_t imageMode) {
    return imageMode >= plugInModeGrayScale && imageMode <= plugInModeDuotone16;
}

namespace {
struct BufferDescription {
    const void* data;
    int32_t rowBytes;
    int32_t columnBytes;
    Rect delivered;  // the host's rectangle the buffer starts at
    int16_t loPlane;
    int16_t hiPlane;
};

bool BufferHolds(const BufferDescription& buffer, const Rect& rect, int32_t planes, int32_t depth) {
    if (buffer.data == nullptr || planes < 1) return false;
    const int64_t rows = RectHeight(buffer.delivered);
    const int64_t columns = RectWidth(buffer.delivered);
    if (rect.top < 0 || rect.left < 0 || rect.bottom > rows || rect.right > columns) return false;
    // The walk steps depth × planes bytes from pixel to pixel, so every plane
    // must have come and a pixel must hold all of them.
    if (int64_t(buffer.hiPlane) - int64_t(buffer.loPlane) + 1 < planes) return false;
    if (int64_t(buffer.columnBytes) < int64_t(depth) * planes) return false;
    if (int64_t(buffer.rowBytes) < columns * buffer.columnBytes) return false;
    // The extent the record claims must be addressable from the data pointer.
    const uint64_t extent = uint64_t(rows - 1) * uint64_t(buffer.rowBytes) + uint64_t(columns) * uint64_t(buffer.columnBytes);
    if (extent > uint64_t(PTRDIFF_MAX)) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer.data);
    return uint64_t(UINTPTR_MAX - start) >= extent;
}
}  // namespace

bool DeliveryHoldsRect(const FilterRecord* record, const Rect& rect) {
    const int32_t depth = BytesPerSample(record->imageMode);
    const BufferDescription in = {record->inData,  record->inRowBytes, record->inColumnBytes,
                                  record->inRect,  record->inLoPlane,  record->inHiPlane};
    const BufferDescription out = {record->outData, record->outRowBytes, record->outColumnBytes,
                                   record->outRect, record->outLoPlane,  record->outHiPlane};
    return BufferHolds(in, rect, record->planes, depth) && BufferHolds(out, rect, record->planes, depth);
}
