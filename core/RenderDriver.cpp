#include "core/RenderDriver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CallbackRelay.h"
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
    int16_t result = noErr;  // the result slot of a plane rendered beside others
    CallbackRelay relay;
};

struct PlaneFrame {
    ScreenChooser chooseScreen;
    ScreenTables* tables;  // shared by the run's planes
    int32_t width;
    int32_t height;
    int32_t planesTotal;
};

// One plane after another, on the host's thread (each renderer uses the row
// bands of every thread), with a stop check and a whole-plane report after
// each; the block is read afresh for each plane. False with the result set
// when the run ends early.
bool RenderPlanesInTurn(InstanceData* instance, const PlaneFrame& frame, PlaneJob* jobs, int count) {
    for (int j = 0; j < count; ++j) {
        const ScreenSettings settings = HostScreenSettings(instance);
        if (ScreenRenderer render = frame.chooseScreen(settings.kind))
            RenderPlaneForHost(instance, render, settings, HostScreenPlane(instance, jobs[j].plane, j), j,
                               frame.planesTotal, frame.tables);
        if (Result(instance) != noErr) return false;
        if (StopRequestedAtCheckpoint(instance)) {
            SetResult(instance, userCanceledErr);
            return false;
        }
        ReportProgress(instance, j + 1, frame.planesTotal);
    }
    return true;
}

// Planes go side by side when there are several and the threads split evenly
// among them, at least two each: a plane with fewer threads than the others,
// or one thread only for an unevenly costly plane, finishes last alone. Not
// in the dialog's preview, whose yield hook handles the dialog's messages
// between checkpoints and may change the block the renderers read. Smaller
// planes than this render in about the time it takes to start the threads.
constexpr int64_t kSideBySidePlaneSamples = int64_t(1) << 14;

bool PlanesSideBySide(const InstanceData* instance, const PlaneFrame& frame, int count) {
    return count > 1 && int64_t(frame.width) * frame.height >= kSideBySidePlaneSamples &&
           RenderThreadCount() >= 2 * count && RenderThreadCount() % count == 0 &&
           PreviewState == Idle && frame.chooseScreen(HostScreenSettings(instance).kind) != nullptr;
}

// Every plane on a thread of its own, the row bands of each on an equal share
// of the threads. The renderers never call the host from there
// (CallbackRelay): the host's thread keeps watch, asks the host to stop about
// every millisecond and whenever a plane's progress moves, and then reports
// the planes' progress summed, in hundredths of a plane, if it moved on;
// after the last plane, the whole-plane count as the planes in turn report
// it. The bits are those of the planes in turn, since each plane reads and
// writes only itself. The first failure stops the others and is the result.
bool RenderPlanesSideBySide(InstanceData* instance, const PlaneFrame& frame, PlaneJob* jobs, int count) {
    // Outside the preview the block stays as it is while the planes render.
    const ScreenSettings settings = HostScreenSettings(instance);
    const ScreenRenderer render = frame.chooseScreen(settings.kind);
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
            if (!job.relay.stop.load()) {
                InstanceData own = *instance;
                own.resultSlot = &job.result;
                SetCurrentCallbackRelay(&job.relay);
                RenderPlaneForHost(&own, render, settings, HostScreenPlane(&own, job.plane, j), j, frame.planesTotal,
                                   frame.tables);
                SetCurrentCallbackRelay(nullptr);
            }
            if (job.result != noErr) {
                int expected = noErr;
                firstFailure.compare_exchange_strong(expected, job.result);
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
    if (pool.empty()) return RenderPlanesInTurn(instance, frame, jobs, count);

    ProgressGate gate{0};
    bool hostStopped = false;
    for (;;) {
        bool allEnded;
        {
            std::unique_lock<std::mutex> lock(mutex);
            planeNews.wait_for(lock, std::chrono::milliseconds(1));
            allEnded = ended.load() == count;
        }
        if (!hostStopped && StopRequestedAtCheckpoint(instance)) {
            hostStopped = true;
            stopAll();
        }
        // Once every plane has ended, the whole-plane report below says it.
        if (!hostStopped && firstFailure.load() == noErr && !allEnded) {
            // A renderer reports plane j as j × 100 plus its percent.
            int32_t done = 0;
            for (int j = 0; j < count; ++j) {
                const int32_t percent = jobs[j].relay.done.load() - j * 100;
                done += planeEnded[j].load() ? 100 : percent < 0 ? 0 : percent > 99 ? 99 : percent;
            }
            if (gate.Admits(done)) ReportProgress(instance, done, frame.planesTotal * 100);
        }
        if (allEnded) break;
    }
    for (std::thread& thread : pool) thread.join();
    if (firstFailure.load() != noErr) {
        SetResult(instance, int16_t(firstFailure.load()));
        return false;
    }
    if (hostStopped) {
        SetResult(instance, userCanceledErr);
        return false;
    }
    ReportProgress(instance, count, frame.planesTotal);
    return true;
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

    // The colour planes; extra channels pass through.
    PlaneJob jobs[kMaxPlanes];
    int screened = 0;
    for (int j = 0; j < record->planes && j < set.count; ++j) {
        if (IsExtraChannel(ClassifyImageLayout(record), j)) break;
        jobs[screened++].plane = set.planes[j];
    }
    const PlaneFrame frame{chooseScreen, tables, width, height, record->planes};
    const bool rendered = PlanesSideBySide(instance, frame, screened)
                              ? RenderPlanesSideBySide(instance, frame, jobs, screened)
                              : RenderPlanesInTurn(instance, frame, jobs, screened);
    if (!rendered) {
        FreePlanes(set);
        return;
    }

    ConvertInBands(height, [&](int32_t first, int32_t end) {
        PackRows(record, rect, depth, set.count, set.planes, first, end);
    });
    SetResult(instance, noErr);
    FreePlanes(set);
}
