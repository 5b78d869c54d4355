#include "core/RenderDriver.h"

#include "core/HostDelivery.h"
#include "core/Memory.h"
#include "core/PixelPlanes.h"
#include "core/Rect.h"
#include "core/RenderThreads.h"
#include "screens/ScreenTables.h"
#include "screens/Type0Screen.h"
#include "screens/Type1Screen.h"

namespace {
struct PlaneSet {
    float* planes[kMaxPlanes] = {};
    int count = 0;
};

void FreePlanes(PlaneSet& set) {
    for (int l = 0; l < set.count; ++l) FreeBlock(set.planes[l]);
    set.count = 0;
}

// Extra channels (alpha, spot colours, masks) pass through: the screening stops
// at the first plane past the colour channels of the modes that have them.
bool IsExtraChannel(int layoutClass, int plane) {
    switch (layoutClass) {
        case 2:
        case 10: return plane == 3;
        case 4:
        case 12: return plane == 1;
        case 6:
        case 14: return plane == 4;
        default: return false;
    }
}

// A played-back block may hold any angle; the screens get it within 0..179.
int16_t AngleForPlane(const FilterParameters* parameters, int plane, int16_t previous) {
    switch (plane) {
        case 0: return ClampToRange(parameters->angle1, DW_PARAMETER(angle1));
        case 1: return ClampToRange(parameters->angle2, DW_PARAMETER(angle2));
        case 2: return ClampToRange(parameters->angle3, DW_PARAMETER(angle3));
        case 3: return ClampToRange(parameters->angle4, DW_PARAMETER(angle4));
        default: return previous;
    }
}

// Rows per band when the planes are converted on several threads. The
// conversion has no checkpoint of its own, so the bands' watch asks the host
// nothing.
constexpr int32_t kConvertBandRows = 64;

template <typename Convert>
void ConvertInBands(int32_t height, Convert convert) {
    const int32_t bands = (height + kConvertBandRows - 1) / kConvertBandRows;
    const int threads = RenderThreadCount() < bands ? RenderThreadCount() : bands;
    if (threads <= 1) {
        convert(0, height);
        return;
    }
    RunOnRenderThreads(
        bands, threads,
        [&](int32_t band, int, const RenderPoll&) {
            const int32_t first = band * kConvertBandRows;
            convert(first, first + kConvertBandRows < height ? first + kConvertBandRows : height);
        },
        [](int32_t) { return true; });
}

ScreenRenderer RendererForType(int16_t type) {
    if (type == 0) return RenderType0Screen;
    if (type == 1) return RenderType1Screen;
    return nullptr;  // any other type screens nothing
}

void RunPlanes(InstanceData* instance, ScreenTables* tables) {
    SetResult(instance, noErr);
    FilterRecord* record = instance->filterRecord;
    if (!ImageModeReadable(record->imageMode)) {
        SetResult(instance, filterBadMode);
        return;
    }
    const int depth = BytesPerSample(record->imageMode);
    FillColumnBytes(record);

    const Rect rect = instance->processRect;
    const int32_t width = RectWidth(rect);
    const int32_t height = RectHeight(rect);
    if (width <= 0 || height <= 0) return;
    if (!DeliveryHoldsRect(record, rect)) {
        SetResult(instance, paramErr);
        return;
    }

    PlaneSet set;
    const size_t samples = size_t(width) * size_t(height);
    for (int l = 0; l < record->planes && l < kMaxPlanes; ++l) {
        float* plane = static_cast<float*>(AllocateArray(samples, sizeof(float)));
        if (plane == nullptr) {
            SetResult(instance, memFullErr);
            FreePlanes(set);
            return;
        }
        set.planes[set.count++] = plane;
    }

    ConvertInBands(height, [&](int32_t first, int32_t end) {
        UnpackRows(record, rect, depth, set.count, set.planes, first, end);
    });
    if (StopRequestedAtCheckpoint(instance)) {
        SetResult(instance, userCanceledErr);
        FreePlanes(set);
        return;
    }
    ReportProgress(instance, 0, record->planes);

    int32_t finished = 0;
    int16_t angle = 0;
    for (int j = 0; j < record->planes && j < set.count; ++j) {
        if (IsExtraChannel(ClassifyImageLayout(record), j)) break;
        const FilterParameters* parameters = Parameters(instance);
        angle = AngleForPlane(parameters, j, angle);
        if (ScreenRenderer render = RendererForType(parameters->type))
            render(instance, double(angle), width, height, set.planes[j], finished, record->planes, tables);
        if (Result(instance) != noErr) {
            FreePlanes(set);
            return;
        }
        ++finished;
        if (StopRequestedAtCheckpoint(instance)) {
            SetResult(instance, userCanceledErr);
            FreePlanes(set);
            return;
        }
        ReportProgress(instance, finished, record->planes);
    }

    ConvertInBands(height, [&](int32_t first, int32_t end) {
        PackRows(record, rect, depth, set.count, set.planes, first, end);
    });
    SetResult(instance, noErr);
    FreePlanes(set);
}
}  // namespace

void RunHalftone(InstanceData* instance) {
    // The planes share the screen tables they build; the run frees them
    // however it ends.
    ScreenTables tables{};
    RunPlanes(instance, &tables);
    FreeScreenTables(&tables);
}
