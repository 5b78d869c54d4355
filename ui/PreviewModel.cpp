#include "ui/PreviewModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/HostDelivery.h"
#include "core/Memory.h"
#include "core/Numeric.h"
#include "core/PixelPlanes.h"
#include "core/Rect.h"
#include "host/PixelRequest.h"
#include "screens/Screens.h"
#include "screens/Type0Screen.h"

namespace {
// 1 / 255 to fifteen places: a mask byte as a share of 0..1.
constexpr double kMaskScale = 0.00392156862745098;

int32_t PaneWidth(const InstanceData* instance) { return std::max(0, RectWidth(instance->previewRect)); }
int32_t PaneHeight(const InstanceData* instance) { return std::max(0, RectHeight(instance->previewRect)); }
int32_t ColourPlanes(const FilterRecord* record) { return std::max<int32_t>(0, record->planes); }

size_t PaneSamples(const InstanceData* instance) {
    return size_t(PaneWidth(instance)) * size_t(PaneHeight(instance));
}
size_t ImageSamples(const FilterRecord* record) {
    return size_t(std::max<int16_t>(0, record->imageSize.h)) * size_t(std::max<int16_t>(0, record->imageSize.v));
}

// One direction of the visible region: `extent` pane pixels over an image
// `size` pixels long, centred on `centre`. Sets `low` and `high` (exclusive).
void RegionSpan(int32_t extent, double f, int32_t size, double centre, int16_t* low, int16_t* high) {
    const int32_t span = int16_t(int32_t(std::ceil(extent * f)));
    int32_t first;
    if (span > size) {
        first = (size - span) / 2;
    } else {
        first = RoundHalfAway(centre - span / 2);
        if (first < 0) first = 0;
        if (first + span > size) first = size - span;
    }
    *low = int16_t(first);
    *high = int16_t(first + span);
}

// One direction of panning: the centre follows a drag of `delta` pane pixels
// and stays where the region lies inside the image; in a direction in which
// the image is shorter than the region it is held at the image's middle.
double PanCentre(double centre, int32_t delta, int32_t extent, double f, int32_t size) {
    if (extent * f > size) return double(size / 2);
    const int16_t half = int16_t(TruncateToInt(0.5 * extent * f));
    const int16_t highest = int16_t(TruncateToInt(size - 0.5 * extent * f));
    centre -= delta * f;
    if (centre < half) centre = half;
    if (centre > highest) centre = highest;
    return centre;
}

// Where the image lies in one direction of the pane: the first image row or
// column shown, how many pane rows or columns show it, and the margin before.
struct Placement {
    int32_t first;
    int32_t count;
    int32_t margin;
};

Placement Place(int32_t regionLow, int32_t regionSpan, int32_t size, int32_t extent, double f) {
    if (regionSpan > size) {
        const int32_t count = std::min(extent, RoundHalfAway(size / f));
        return Placement{0, count, (extent - count) / 2};
    }
    return Placement{regionLow, extent, 0};
}

// A host buffer that holds the whole image, as the dialog asked for it: from
// its first row and column on, with `planes` samples of `depth` bytes in
// every pixel of a row.
bool HoldsImage(const void* data, int32_t rowBytes, const Rect& delivered, int32_t planesDelivered,
                const FilterRecord* record, int32_t planes, int depth) {
    return data != nullptr && delivered.top == 0 && delivered.left == 0 &&
           delivered.bottom >= record->imageSize.v && delivered.right >= record->imageSize.h &&
           planesDelivered >= planes &&
           int64_t(rowBytes) >= int64_t(std::max<int16_t>(0, record->imageSize.h)) * planes * depth;
}

bool InputHoldsImage(const FilterRecord* record, int32_t planes, int depth) {
    return HoldsImage(record->inData, record->inRowBytes, record->inRect, record->inHiPlane - record->inLoPlane + 1,
                      record, planes, depth);
}

bool UsableMask(const FilterRecord* record) {
    return record->haveMask != 0 && HoldsImage(record->maskData, record->maskRowBytes, record->maskRect, 1, record, 1, 1);
}


// A 16-bit sample (0..32768) as a preview byte.
uint8_t DeepToByte(uint16_t sample) { return sample >= 32768 ? 255 : uint8_t(sample >> 7); }

void ClearPreview(InstanceData* instance) {
    std::memset(instance->previewPixels, 0, PaneSamples(instance) * size_t(PreviewPixelBytes(instance)));
    std::memset(instance->previewMask, 0, PaneSamples(instance));
}

// The layer transparency of the whole image out of the buffer delivered with
// the transparency plane behind the colour planes (`planes` counts it).
void CopyTransparency(InstanceData* instance) {
    const FilterRecord* record = instance->filterRecord;
    const int depth = BytesPerSample(record->imageMode);
    const int32_t planes = record->planes;
    if (instance->transparency == nullptr || planes < 1 || !InputHoldsImage(record, planes, depth)) return;
    const int32_t rows = record->imageSize.v, cols = record->imageSize.h;
    const size_t pixelBytes = size_t(planes) * size_t(depth);
    const size_t sampleOffset = size_t(planes - 1) * size_t(depth);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(record->inData) + size_t(y) * size_t(record->inRowBytes);
        uint8_t* target = instance->transparency + size_t(y) * size_t(cols);
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t* sample = row + size_t(x) * pixelBytes + sampleOffset;
            target[x] = depth == 1 ? *sample : DeepToByte(LoadSample16(sample));
        }
    }
}

// How far beyond a pixel the round-dot screen looks: the dots whose
// footprints (at most halfDiagonal + 1 from their centres) cover it, and the
// windows (halfWidth each way) their tones are measured in. Rendered with this
// margin, the visible region gets the pixels the run itself renders there; the
// threshold screen works pixel by pixel and needs none.
int32_t RenderMargin(const InstanceData* instance) {
    const ScreenSettings settings = HostScreenSettings(instance);
    if (settings.kind != ScreenKind::RotatedDots) return 0;
    int32_t margin = 0;
    for (int plane = 0; plane < kScreenPlanes; ++plane) {
        const ScreenGeometry geometry = ScreenCellGeometry(settings.resolution, settings.lines[plane], settings.scale);
        margin = std::max(margin, int32_t(std::ceil(geometry.halfDiagonal)) + 2 + geometry.halfWidth);
    }
    return margin;
}

Rect Widened(const Rect& r, int32_t margin) {
    auto held = [](int32_t v) { return int16_t(std::min<int32_t>(INT16_MAX, std::max<int32_t>(INT16_MIN, v))); };
    return Rect{held(r.top - margin), held(r.left - margin), held(r.bottom + margin), held(r.right + margin)};
}

OSErr AdvanceHost(FilterRecord* record) {
    return record->advanceState != nullptr ? record->advanceState() : OSErr(userCanceledErr);
}
}  // namespace

double ZoomFactor(const InstanceData* instance) {
    const int16_t z = instance->zoomLevel;
    return z >= 1 ? double(z) : 1.0 / (2 - z);
}

int ZoomPercent(const InstanceData* instance) { return RoundHalfAway(100.0 / ZoomFactor(instance)); }

int16_t MaxZoomLevel(const InstanceData* instance) {
    const int32_t width = std::max(PaneWidth(instance), int32_t(1)), height = std::max(PaneHeight(instance), int32_t(1));
    const Point image = instance->filterRecord->imageSize;
    auto levelsFor = [](int32_t size, int32_t pane) { return (std::max<int32_t>(size, 0) + pane - 1) / pane; };
    const int32_t fits = std::max({int32_t(1), levelsFor(image.h, width), levelsFor(image.v, height)});
    const int32_t bound = std::max(int32_t(1), 32767 / std::max(width, height));
    return int16_t(std::min(fits, bound));
}

void ComputePreviewRegion(const InstanceData* instance, Rect* region) {
    const FilterRecord* record = instance->filterRecord;
    const double f = ZoomFactor(instance);
    Rect r;
    RegionSpan(PaneHeight(instance), f, record->imageSize.v, instance->previewCentreY, &r.top, &r.bottom);
    RegionSpan(PaneWidth(instance), f, record->imageSize.h, instance->previewCentreX, &r.left, &r.right);
    *region = r;
}

void PanPreview(InstanceData* instance, int32_t dx, int32_t dy) {
    const FilterRecord* record = instance->filterRecord;
    const double f = ZoomFactor(instance);
    instance->previewCentreY = PanCentre(instance->previewCentreY, dy, PaneHeight(instance), f, record->imageSize.v);
    instance->previewCentreX = PanCentre(instance->previewCentreX, dx, PaneWidth(instance), f, record->imageSize.h);
}

int PreviewPixelBytes(const InstanceData* instance) {
    return ColourPlanes(instance->filterRecord) + (instance->hasTransparency ? 1 : 0);
}

bool AllocPreviewBuffers(InstanceData* instance) {
    const FilterRecord* record = instance->filterRecord;
    // Nothing is painted before the first composition but zeros; the
    // transparency is opaque until the host has delivered the layer's own.
    if (instance->previewPixels == nullptr) {
        const size_t bytes = PaneSamples(instance) * size_t(ColourPlanes(record) + 1);
        instance->previewPixels = static_cast<uint8_t*>(AllocateArray(PaneSamples(instance), ColourPlanes(record) + 1));
        if (instance->previewPixels != nullptr) std::memset(instance->previewPixels, 0, bytes);
    }
    if (instance->previewMask == nullptr) {
        instance->previewMask = static_cast<uint8_t*>(AllocateBlock(PaneSamples(instance)));
        if (instance->previewMask != nullptr) std::memset(instance->previewMask, 0, PaneSamples(instance));
    }
    if (instance->hasTransparency && instance->transparency == nullptr) {
        instance->transparency = static_cast<uint8_t*>(AllocateBlock(ImageSamples(record)));
        if (instance->transparency != nullptr) std::memset(instance->transparency, 255, ImageSamples(record));
    }
    return PreviewBuffersReady(instance);
}

void FreePreviewBuffers(InstanceData* instance) {
    FreeBlock(instance->previewPixels);
    FreeBlock(instance->previewMask);
    FreeBlock(instance->transparency);
    instance->previewPixels = nullptr;
    instance->previewMask = nullptr;
    instance->transparency = nullptr;
}

bool PreviewBuffersReady(const InstanceData* instance) {
    return instance->previewPixels != nullptr && instance->previewMask != nullptr &&
           (!instance->hasTransparency || instance->transparency != nullptr);
}

void InitPreview(InstanceData* instance) {
    FilterRecord* record = instance->filterRecord;
    const Rect filter = record->filterRect;
    RequestPixels(record, RectOfSize(record->imageSize));
    instance->bufferOrigin = Point{0, 0};
    instance->previewCentreY = double(filter.top + (filter.bottom - filter.top) / 2);
    instance->previewCentreX = double(filter.left + (filter.right - filter.left) / 2);
    instance->zoomLevel = 1;

    if (instance->hasTransparency) {
        record->planes = int16_t(record->planes + 1);
        record->inHiPlane = int16_t(record->planes - 1);
        SetResult(instance, AdvanceHost(record));
        if (Result(instance) == noErr) CopyTransparency(instance);
        record->planes = int16_t(record->planes - 1);
        record->inHiPlane = int16_t(record->planes - 1);
    }
    SetResult(instance, AdvanceHost(record));
}

void ComposePreview(InstanceData* instance, bool fullPass) {
    if (!PreviewBuffersReady(instance)) return;
    FilterRecord* record = instance->filterRecord;
    const int depth = BytesPerSample(record->imageMode);
    const int32_t planes = ColourPlanes(record);
    const int32_t pixelBytes = PreviewPixelBytes(instance);
    const double f = ZoomFactor(instance);
    Rect region;
    ComputePreviewRegion(instance, &region);

    // A host that did not deliver the whole image leaves the pane empty; one
    // without the whole output too gets the unfiltered region.
    if (!InputHoldsImage(record, planes, depth)) {
        ClearPreview(instance);
        return;
    }
    FillColumnBytes(record);
    const Rect image = RectOfSize(record->imageSize);
    if (fullPass && DeliveryHoldsRect(record, image)) {
        const Rect visible = IntersectRect(IntersectRect(region, record->filterRect), image);
        instance->processRect = visible;
        if (RectWidth(visible) > 0 && RectHeight(visible) > 0)
            instance->processRect =
                IntersectRect(IntersectRect(Widened(visible, RenderMargin(instance)), record->filterRect), image);
        instance->bufferOrigin = Point{0, 0};
        // The run after OK renders the filter rectangle's part of the image;
        // the dots come from its lattice walk, so that they are the run's own.
        instance->latticeRect = IntersectRect(record->filterRect, image);
        RunHalftone(instance);
        instance->latticeRect = Rect{};
        if (Result(instance) != noErr) fullPass = false;
    } else {
        fullPass = false;
    }

    // Only now: while the render ran, the pane went on painting the last preview.
    ClearPreview(instance);
    const int32_t paneWidth = PaneWidth(instance), paneHeight = PaneHeight(instance);
    const int32_t rows = record->imageSize.v, cols = record->imageSize.h;
    const Placement down = Place(region.top, RectHeight(region), rows, paneHeight, f);
    const Placement across = Place(region.left, RectWidth(region), cols, paneWidth, f);

    const uint8_t* input = static_cast<const uint8_t*>(record->inData);
    const uint8_t* source = fullPass ? static_cast<const uint8_t*>(record->outData) : input;
    const int32_t sourceRowBytes = fullPass ? record->outRowBytes : record->inRowBytes;
    const bool haveMask = UsableMask(record);
    const bool blend8 = haveMask && record->autoMask != 0;
    const uint8_t* mask = static_cast<const uint8_t*>(record->maskData);

    const int32_t enlargement = RoundHalfAway(1.0 / f);
    const bool reducing = enlargement < 2;
    // From f, not the level: a zoom handled while the render ran must not
    // mix into this composition.
    const int32_t step = reducing ? std::max(1, RoundHalfAway(f)) : 1;
    auto imageIndex = [&](int32_t first, int32_t i) { return reducing ? first + i * step : first + i / enlargement; };

    for (int32_t i = 0; i < down.count; ++i) {
        const int32_t y = imageIndex(down.first, i);
        if (y < 0 || y >= rows) continue;  // the region lies inside the image; never read past it
        uint8_t* pixelRow = instance->previewPixels + size_t(down.margin + i) * size_t(paneWidth) * size_t(pixelBytes);
        uint8_t* maskRow = instance->previewMask + size_t(down.margin + i) * size_t(paneWidth);
        const uint8_t* inRow = input + size_t(y) * size_t(record->inRowBytes);
        const uint8_t* sourceRow = source + size_t(y) * size_t(sourceRowBytes);
        for (int32_t j = 0; j < across.count; ++j) {
            const int32_t x = imageIndex(across.first, j);
            if (x < 0 || x >= cols) continue;
            uint8_t* pixel = pixelRow + size_t(across.margin + j) * size_t(pixelBytes);
            const size_t at = size_t(x) * size_t(planes) * size_t(depth);
            const uint8_t m = haveMask ? mask[size_t(y) * size_t(record->maskRowBytes) + size_t(x)] : 0;
            const double a = m * kMaskScale;
            for (int32_t k = 0; k < planes; ++k) {
                const uint8_t* in = inRow + at + size_t(k) * size_t(depth);
                const uint8_t* out = sourceRow + at + size_t(k) * size_t(depth);
                if (depth == 2) {
                    const uint16_t o = LoadSample16(out);
                    if (haveMask) {
                        const int32_t mixed = RoundHalfAway((1 - a) * (LoadSample16(in) >> 7) + a * (o >> 7));
                        pixel[k] = uint8_t(std::min(mixed, int32_t(255)));
                    } else {
                        pixel[k] = DeepToByte(o);
                    }
                } else {
                    pixel[k] = blend8 ? uint8_t(TruncateToInt((1 - a) * *in + a * *out)) : *out;
                }
            }
            if (instance->hasTransparency) pixel[planes] = instance->transparency[size_t(y) * size_t(cols) + size_t(x)];
            maskRow[across.margin + j] = haveMask ? m : 1;
        }
    }
}
