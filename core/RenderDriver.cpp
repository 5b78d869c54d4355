#include "core/RenderDriver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CallbackRelay.h"
#include "core/HalftoneImage.h"
#include "core/HostDelivery.h"
#include "core/Memory.h"
#include "core/PixelPlanes.h"
#include "core/PreviewYield.h"
#include "core/Rect.h"
#include "core/RenderThreads.h"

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

// Rows per band when the planes are converted on several threads. The
// conversion has no checkpoint of its own, so the bands' watch asks the host
// nothing.
constexpr int32_t kConvertBandRows = 64;

template <typename Convert>
void ConvertInBands(int32_t height, Convert convert) {
    RunInRowBands(height, kConvertBandRows, convert);
}

struct PlaneJob {
    float* plane = nullptr;
    CallbackRelay relay;
};

// What the plane loop asks of whoever runs it, the plug-in's instance or a
// caller's image, always on the caller's thread but for `plane`: the settings
// of the next plane (the plug-in reads its block afresh for each), where a
// plane lies, the stop check and the progress report of the caller.
struct PlaneHooks {
    ScreenSettings (*settings)(void* context);
    ScreenPlane (*plane)(void* context, float* samples, int32_t index);
    bool (*stop)(void* context);
    void (*progress)(void* context, int32_t done, int32_t total);
    void* context;
    bool mayGoSideBySide;  // false where the settings may change between planes
};

struct PlaneFrame {
    PlaneHooks hooks;
    ScreenChooser chooseScreen;
    ScreenTables* tables;  // shared by the run's planes
    int32_t width;
    int32_t height;
    int32_t planesTotal;
};

// The monitor of plane `index` rendered on the caller's thread: its stop
// check, and its percent as hundredths of the planes.
struct InTurnWatch {
    const PlaneFrame* frame;
    int32_t index;
};
bool InTurnStops(void* context) {
    const PlaneHooks& hooks = static_cast<InTurnWatch*>(context)->frame->hooks;
    return hooks.stop(hooks.context);
}
void InTurnProgress(void* context, int32_t percent) {
    const InTurnWatch* watch = static_cast<InTurnWatch*>(context);
    const PlaneHooks& hooks = watch->frame->hooks;
    hooks.progress(hooks.context, watch->index * 100 + percent, watch->frame->planesTotal * 100);
}

// A plane rendered beside others: the caller's thread reads its relay.
struct RelayWatch {
    CallbackRelay* relay;
    int32_t index;
};
bool RelayStops(void* context) { return static_cast<RelayWatch*>(context)->relay->stop.load(); }
void RelayPlaneProgress(void* context, int32_t percent) {
    const RelayWatch* watch = static_cast<RelayWatch*>(context);
    RelayProgress(watch->relay, watch->index * 100 + percent);
}

// One plane after another, on the caller's thread (each renderer uses the row
// bands of every thread), with a stop check and a whole-plane report after
// each; the settings are asked afresh for each plane.
OSErr RenderPlaneInTurn(const PlaneFrame& frame, float* plane, int j) {
    const PlaneHooks& hooks = frame.hooks;
    const ScreenSettings settings = hooks.settings(hooks.context);
    if (ScreenRenderer render = frame.chooseScreen(settings)) {
        InTurnWatch watch{&frame, j};
        const RenderMonitor monitor{InTurnStops, InTurnProgress, &watch};
        const OSErr result = render(settings, hooks.plane(hooks.context, plane, j), monitor, frame.tables);
        if (result != noErr) return result;
    }
    if (hooks.stop(hooks.context)) return userCanceledErr;
    hooks.progress(hooks.context, j + 1, frame.planesTotal);
    return noErr;
}

OSErr RenderPlanesInTurn(const PlaneFrame& frame, PlaneJob* jobs, int count) {
    for (int j = 0; j < count; ++j) {
        const OSErr result = RenderPlaneInTurn(frame, jobs[j].plane, j);
        if (result != noErr) return result;
    }
    return noErr;
}

// Planes go side by side when there are several and the threads split evenly
// among them, at least two each: a plane with fewer threads than the others,
// or one thread only for an unevenly costly plane, finishes last alone. Not
// where the settings may change between planes (the dialog's preview, whose
// yield hook handles the dialog's messages between checkpoints). Smaller
// planes than this render in about the time it takes to start the threads.
constexpr int64_t kSideBySidePlaneSamples = int64_t(1) << 14;

bool PlanesSideBySide(const PlaneFrame& frame, int count) {
    const PlaneHooks& hooks = frame.hooks;
    return count > 1 && int64_t(frame.width) * frame.height >= kSideBySidePlaneSamples &&
           RenderThreadCount() >= 2 * count && RenderThreadCount() % count == 0 && hooks.mayGoSideBySide &&
           frame.chooseScreen(hooks.settings(hooks.context)) != nullptr;
}

// Every plane on a thread of its own, the row bands of each on an equal share
// of the threads. The renderers never call the caller from there
// (CallbackRelay): the caller's thread keeps watch, asks whether to stop about
// every millisecond and whenever a plane's progress moves, and then reports
// the planes' progress summed, in hundredths of a plane, if it moved on;
// after the last plane, the whole-plane count as the planes in turn report
// it. The bits are those of the planes in turn, since each plane reads and
// writes only itself. The first failure stops the others and is the result.
OSErr RenderPlanesSideBySide(const PlaneFrame& frame, PlaneJob* jobs, int count) {
    const PlaneHooks& hooks = frame.hooks;
    // Side by side the settings stay as they are while the planes render.
    const ScreenSettings settings = hooks.settings(hooks.context);
    const ScreenRenderer render = frame.chooseScreen(settings);
    const int threads = RenderThreadCount();
    const int share = threads / count;
    std::atomic<int> next{0};
    std::atomic<int> ended{0};
    std::atomic<int> firstFailure{noErr};
    std::atomic<bool> planeEnded[kMaxPlanes] = {};
    std::mutex mutex;
    std::condition_variable planeNews;  // a plane ended or its progress moved
    for (int j = 0; j < count; ++j) jobs[j].relay.moved = &planeNews;
    const auto stopAll = [&]() {
        for (int j = 0; j < count; ++j) jobs[j].relay.stop.store(true);
    };
    const auto worker = [&]() {
        SetCallingThreadShare(share);
        for (int j = next.fetch_add(1); j < count; j = next.fetch_add(1)) {
            PlaneJob& job = jobs[j];
            OSErr result = noErr;
            if (!job.relay.stop.load()) {
                RelayWatch watch{&job.relay, j};
                const RenderMonitor monitor{RelayStops, RelayPlaneProgress, &watch};
                SetCurrentCallbackRelay(&job.relay);
                result = render(settings, hooks.plane(hooks.context, job.plane, j), monitor, frame.tables);
                SetCurrentCallbackRelay(nullptr);
            }
            if (result != noErr) {
                int expected = noErr;
                firstFailure.compare_exchange_strong(expected, result);
                stopAll();
            }
            planeEnded[j].store(true);
            std::lock_guard<std::mutex> lock(mutex);
            ended.fetch_add(1);
            planeNews.notify_all();
        }
        SetCallingThreadShare(0);
    };

    // A thread the system will not start is a worker less; the others take
    // on its planes. With none the planes go in turn.
    std::vector<std::thread> pool;
    try {
        pool.reserve(size_t(count));
        for (int w = 0; w < count; ++w) pool.emplace_back(worker);
    } catch (...) {
    }
    if (pool.empty()) return RenderPlanesInTurn(frame, jobs, count);

    ProgressGate gate{0};
    bool callerStopped = false;
    for (;;) {
        bool allEnded;
        {
            std::unique_lock<std::mutex> lock(mutex);
            planeNews.wait_for(lock, std::chrono::milliseconds(1));
            allEnded = ended.load() == count;
        }
        if (!callerStopped && hooks.stop(hooks.context)) {
            callerStopped = true;
            stopAll();
        }
        // Once every plane has ended, the whole-plane report below says it.
        if (!callerStopped && firstFailure.load() == noErr && !allEnded) {
            // A renderer reports plane j as j × 100 plus its percent.
            int32_t done = 0;
            for (int j = 0; j < count; ++j) {
                const int32_t percent = jobs[j].relay.done.load() - j * 100;
                done += planeEnded[j].load() ? 100 : percent < 0 ? 0 : percent > 99 ? 99 : percent;
            }
            if (gate.Admits(done)) hooks.progress(hooks.context, done, frame.planesTotal * 100);
        }
        if (allEnded) break;
    }
    for (std::thread& thread : pool) thread.join();
    if (firstFailure.load() != noErr) return OSErr(firstFailure.load());
    if (callerStopped) return userCanceledErr;
    hooks.progress(hooks.context, count, frame.planesTotal);
    return noErr;
}

// Channel `channel` of interleaved rows, seen as rows of one channel.
PixelRows ChannelRows(const PixelRows& rows, int depth, int channel) {
    return PixelRows{rows.first + ptrdiff_t(channel) * depth, rows.rowBytes, rows.columnBytes, rows.width};
}

// A plane's quantized samples held apart, depth bytes each, row after row.
PixelRows HeldRows(uint8_t* held, int depth, int32_t width) {
    return PixelRows{held, ptrdiff_t(width) * depth, depth, width};
}

// Rows firstRow..endRow−1 of one channel copied sample by sample.
void CopyChannelRows(const PixelRows& from, const PixelRows& to, int depth, int32_t firstRow, int32_t endRow) {
    for (int32_t y = firstRow; y < endRow; ++y) {
        const uint8_t* in = from.first + ptrdiff_t(y) * from.rowBytes;
        uint8_t* out = to.first + ptrdiff_t(y) * to.rowBytes;
        if (depth == 1) {
            for (int32_t x = 0; x < from.width; ++x, in += from.columnBytes, out += to.columnBytes) *out = *in;
        } else {
            for (int32_t x = 0; x < from.width; ++x, in += from.columnBytes, out += to.columnBytes)
                StoreSample16(out, LoadSample16(in));
        }
    }
}

// A channel that is converted but not screened comes back as unpacking and
// packing would give it: the same 8-bit sample, a 16-bit one at most 32768.
void PassChannelRows(const PixelRows& from, const PixelRows& to, int depth, int32_t firstRow, int32_t endRow) {
    if (depth == 1) {
        if (from.first != to.first) CopyChannelRows(from, to, depth, firstRow, endRow);
        return;
    }
    for (int32_t y = firstRow; y < endRow; ++y) {
        const uint8_t* in = from.first + ptrdiff_t(y) * from.rowBytes;
        uint8_t* out = to.first + ptrdiff_t(y) * to.rowBytes;
        for (int32_t x = 0; x < from.width; ++x, in += from.columnBytes, out += to.columnBytes) {
            const uint16_t sample = LoadSample16(in);
            StoreSample16(out, sample > 32768 ? uint16_t(32768) : sample);
        }
    }
}

// Planes of at least this many samples go in turn whatever the threads: one
// plane buffer then serves them all, and the memory of the others, which
// would be faulted in fresh, is neither taken nor touched.
constexpr int64_t kInTurnPlaneSamples = int64_t(1) << 20;

// All planes at once, the screened ones side by side, then packed.
OSErr RunPassSideBySide(const PlaneFrame& frame, const PixelRows& in, const PixelRows& out, int depth,
                        int channels, int screened) {
    PlaneSet set;
    const size_t samples = size_t(frame.width) * size_t(frame.height);
    for (int l = 0; l < channels; ++l) {
        float* plane = static_cast<float*>(AllocateArray(samples, sizeof(float)));
        if (plane == nullptr) {
            FreePlanes(set);
            return memFullErr;
        }
        set.planes[set.count++] = plane;
    }
    const PlaneHooks& hooks = frame.hooks;
    ConvertInBands(frame.height,
                   [&](int32_t first, int32_t end) { UnpackRows(in, depth, set.count, set.planes, first, end); });
    if (hooks.stop(hooks.context)) {
        FreePlanes(set);
        return userCanceledErr;
    }
    hooks.progress(hooks.context, 0, frame.planesTotal);

    PlaneJob jobs[kMaxPlanes];
    for (int j = 0; j < screened; ++j) jobs[j].plane = set.planes[j];
    const OSErr result = RenderPlanesSideBySide(frame, jobs, screened);
    if (result == noErr)
        ConvertInBands(frame.height,
                       [&](int32_t first, int32_t end) { PackRows(out, depth, set.count, set.planes, first, end); });
    FreePlanes(set);
    return result;
}

// One plane buffer for the screened planes in turn: each is unpacked into it
// and rendered; all but the last are then held quantized, as packing gives
// them, until the last has rendered, and only then is anything written.
OSErr RunPassInTurn(const PlaneFrame& frame, const PixelRows& in, const PixelRows& out, int depth, int channels,
                    int screened) {
    const size_t samples = size_t(frame.width) * size_t(frame.height);
    float* plane = static_cast<float*>(AllocateArray(samples, sizeof(float)));
    uint8_t* held = nullptr;
    if (plane != nullptr && screened > 1)
        held = static_cast<uint8_t*>(AllocateArray(samples * size_t(screened - 1), size_t(depth)));
    if (plane == nullptr || (screened > 1 && held == nullptr)) {
        FreeBlock(plane);
        return memFullErr;
    }
    const auto heldRows = [&](int j) {
        return HeldRows(held + samples * size_t(depth) * size_t(j), depth, frame.width);
    };
    const PlaneHooks& hooks = frame.hooks;
    const auto stopsBeforeThePlanes = [&]() {
        if (hooks.stop(hooks.context)) return true;
        hooks.progress(hooks.context, 0, frame.planesTotal);
        return false;
    };
    OSErr result = screened == 0 && stopsBeforeThePlanes() ? userCanceledErr : noErr;
    for (int j = 0; j < screened; ++j) {
        // The plane before is held in the same pass over the rows, while
        // they are at hand.
        const PixelRows channel = ChannelRows(in, depth, j);
        const PixelRows previous = j > 0 ? heldRows(j - 1) : channel;
        ConvertInBands(frame.height, [&](int32_t first, int32_t end) {
            if (j > 0) PackRows(previous, depth, 1, &plane, first, end);
            UnpackRows(channel, depth, 1, &plane, first, end);
        });
        if (j == 0 && stopsBeforeThePlanes()) {
            result = userCanceledErr;
            break;
        }
        result = RenderPlaneInTurn(frame, plane, j);
        if (result != noErr) break;
    }
    if (result == noErr) {
        ConvertInBands(frame.height, [&](int32_t first, int32_t end) {
            for (int j = 0; j + 1 < screened; ++j)
                CopyChannelRows(heldRows(j), ChannelRows(out, depth, j), depth, first, end);
            if (screened > 0) PackRows(ChannelRows(out, depth, screened - 1), depth, 1, &plane, first, end);
            for (int l = screened; l < channels; ++l)
                PassChannelRows(ChannelRows(in, depth, l), ChannelRows(out, depth, l), depth, first, end);
        });
    }
    FreeBlock(held);
    FreeBlock(plane);
    return result;
}

// The whole pass over a rectangle of interleaved samples: its first `convert`
// channels (at most kMaxPlanes) are the planes, the first `screen` of them
// halftoned, all `convert` written into `out` (which may be `in`) once every
// plane has rendered. Output is written only when the pass succeeds.
OSErr RunPlanePass(const PlaneFrame& frame, const PixelRows& in, const PixelRows& out, int depth, int convert,
                   int screen) {
    const int channels = convert < kMaxPlanes ? convert : kMaxPlanes;
    const int screened = screen < channels ? screen : channels;
    if (int64_t(frame.width) * frame.height < kInTurnPlaneSamples && PlanesSideBySide(frame, screened))
        return RunPassSideBySide(frame, in, out, depth, channels, screened);
    return RunPassInTurn(frame, in, out, depth, channels, screened);
}

// The plug-in's hooks: the block at the host's resolution, its checkpoints.
ScreenSettings InstanceSettings(void* context) { return HostScreenSettings(static_cast<InstanceData*>(context)); }
ScreenPlane InstancePlane(void* context, float* samples, int32_t index) {
    return HostScreenPlane(static_cast<InstanceData*>(context), samples, index);
}
bool InstanceStops(void* context) { return StopRequestedAtCheckpoint(static_cast<InstanceData*>(context)); }
void InstanceProgress(void* context, int32_t done, int32_t total) {
    ReportProgress(static_cast<InstanceData*>(context), done, total);
}
}  // namespace

ScreenSettings HostScreenSettings(const InstanceData* instance) {
    return ScreenSettingsFromParameters(*Parameters(instance), ResolutionToDouble(instance->filterRecord->imageHRes));
}

ScreenPlane HostScreenPlane(const InstanceData* instance, float* samples, int32_t index) {
    const Rect& process = instance->processRect;
    ScreenPlane plane = WholeScreenPlane(samples, RectWidth(process), RectHeight(process), index);
    plane.left = ProcessImageLeft(instance);
    plane.top = ProcessImageTop(instance);
    const Rect& walk = instance->latticeRect;
    if (walk.top <= process.top && walk.left <= process.left && walk.bottom >= process.bottom &&
        walk.right >= process.right && (RectWidth(walk) > plane.width || RectHeight(walk) > plane.height)) {
        plane.walkLeft = int32_t(walk.left) + instance->bufferOrigin.h;
        plane.walkTop = int32_t(walk.top) + instance->bufferOrigin.v;
        plane.walkWidth = RectWidth(walk);
        plane.walkHeight = RectHeight(walk);
    }
    return plane;
}

namespace {
// The monitor of a plane rendered for the host.
struct HostPlaneRender {
    InstanceData* instance;
    int32_t planesDone;
    int32_t planesTotal;
};
bool HostStopRequested(void* context) {
    return StopRequestedAtCheckpoint(static_cast<HostPlaneRender*>(context)->instance);
}
void HostPlaneProgress(void* context, int32_t percent) {
    const HostPlaneRender* render = static_cast<HostPlaneRender*>(context);
    ReportProgress(render->instance, render->planesDone * 100 + percent, render->planesTotal * 100);
}
}  // namespace

void RenderPlaneForHost(InstanceData* instance, ScreenRenderer render, const ScreenSettings& settings,
                        const ScreenPlane& plane, int32_t planesDone, int32_t planesTotal, ScreenTables* tables) {
    HostPlaneRender context{instance, planesDone, planesTotal};
    const RenderMonitor monitor{HostStopRequested, HostPlaneProgress, &context};
    const OSErr result = render(settings, plane, monitor, tables);
    if (result != noErr) SetResult(instance, result);
}

void RunHalftoneWith(InstanceData* instance, ScreenChooser chooseScreen, ScreenTables* tables) {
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

    // The colour planes; extra channels pass through.
    int screened = 0;
    while (screened < record->planes && screened < kMaxPlanes &&
           !IsExtraChannel(ClassifyImageLayout(record), screened))
        ++screened;
    const PlaneHooks hooks{InstanceSettings, InstancePlane, InstanceStops, InstanceProgress, instance,
                           PreviewState == Idle};
    const PlaneFrame frame{hooks, chooseScreen, tables, width, height, record->planes};
    SetResult(instance, RunPlanePass(frame, InputRows(record, rect), OutputRows(record, rect), depth,
                                     record->planes, screened));
}

namespace {
// A caller's image: settings fixed for the run, its monitor, its position.
struct ViewRun {
    const ScreenSettings* settings;
    const ImageView* view;
    const RenderMonitor* monitor;
};
ScreenSettings ViewSettings(void* context) { return *static_cast<ViewRun*>(context)->settings; }
ScreenPlane ViewPlane(void* context, float* samples, int32_t index) {
    const ImageView& view = *static_cast<ViewRun*>(context)->view;
    ScreenPlane plane = WholeScreenPlane(samples, view.width, view.height, index);
    plane.left = view.left;
    plane.top = view.top;
    const ImageArea& whole = view.whole;
    const int64_t wholeRight = int64_t(whole.left) + whole.width, wholeBottom = int64_t(whole.top) + whole.height;
    if (whole.left <= view.left && whole.top <= view.top && wholeRight >= int64_t(view.left) + view.width &&
        wholeBottom >= int64_t(view.top) + view.height && (whole.width > view.width || whole.height > view.height)) {
        plane.walkLeft = whole.left;
        plane.walkTop = whole.top;
        plane.walkWidth = whole.width;
        plane.walkHeight = whole.height;
    }
    return plane;
}
bool ViewStops(void* context) { return MonitorStops(*static_cast<ViewRun*>(context)->monitor); }
void ViewProgress(void* context, int32_t done, int32_t total) {
    const int64_t percent = total > 0 ? int64_t(done) * 100 / total : 0;
    MonitorProgress(*static_cast<ViewRun*>(context)->monitor, int32_t(percent > 99 ? 99 : percent));
}
}  // namespace

namespace {
// The renderers measure tones in rectangles of the host's signed 16-bit
// coordinates: the image position, and the whole image's walk from the view
// as the plug-in's buffer coordinates hold it.
bool WithinHostCoordinates(int64_t left, int64_t top, int64_t width, int64_t height) {
    return left >= INT16_MIN && top >= INT16_MIN && left + width <= INT16_MAX && top + height <= INT16_MAX &&
           width <= INT16_MAX && height <= INT16_MAX;
}
}  // namespace

OSErr HalftoneImageWith(const ScreenSettings& settings, const ImageView& view, const RenderMonitor& monitor,
                        ScreenChooser chooseScreen, ScreenTables* tables) {
    if (!WithinHostCoordinates(view.left, view.top, view.width, view.height) ||
        !WithinHostCoordinates(int64_t(view.whole.left) - view.left, int64_t(view.whole.top) - view.top,
                               view.whole.width, view.whole.height))
        return paramErr;
    if (ScreenSettingsProblem(settings) != nullptr || (view.depth != 1 && view.depth != 2) ||
        view.colourPlanes < 1 || view.colourPlanes > kScreenPlanes || view.colourPlanes > view.channels ||
        view.width < 0 || view.height < 0 || view.whole.width < 0 || view.whole.height < 0)
        return paramErr;
    if (view.width == 0 || view.height == 0) return noErr;
    // Rows may be padded, never overlap.
    if (view.pixels == nullptr || view.rowBytes < ptrdiff_t(view.width) * view.channels * view.depth) return paramErr;
    ViewRun run{&settings, &view, &monitor};
    const PlaneHooks hooks{ViewSettings, ViewPlane, ViewStops, ViewProgress, &run, true};
    const PlaneFrame frame{hooks, chooseScreen, tables, view.width, view.height, view.colourPlanes};
    const PixelRows rows{view.pixels, view.rowBytes, ptrdiff_t(view.channels) * view.depth, view.width};
    return RunPlanePass(frame, rows, rows, view.depth, view.colourPlanes, view.colourPlanes);
}
