// The threads of the final render. The host's callbacks (abortProc,
// progressProc, the preview's yield hook) stay on the host's calling thread:
// the workers only compute, and the calling thread, which works beside them,
// keeps the callbacks between its own work items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The number of threads a render may use: the setting, or all cores when it
// is 0 (the default). 1 renders everything on the calling thread.
int RenderThreadCount();
constexpr int kMaxRenderThreads = 256;
void SetRenderThreadCount(int count);
// A thread that renders one plane of several takes its share of the threads:
// RenderThreadCount answers `count` on the calling thread while it is above 0.
void SetCallingThreadShare(int count);
// The share the calling thread was given, 0 when none.
int CallingThreadShare();

// The platform half: the processors this process may run on (on Windows its
// affinity mask, which a host can narrow), 0 when unknown.
int ProcessorsAvailable();

// Runs work(item, slot, poll) once for every item in 0..count-1 on `threads`
// threads, the calling thread included; items are handed out in increasing
// order. `slot` (0 for the calling thread, up to threads − 1) names the thread
// an item runs on, so that each may have work memory of its own. After each item of its own, and about every millisecond while it
// waits for the other threads' last items, the calling thread calls
// watch(itemsFinished); when watch returns false no further item starts and
// the call returns false once the running items have ended. A long item calls
// poll() between its steps: on the calling thread that is a turn of watch, so
// the host is asked as often as in a render on one thread; poll() returns
// false when the item should stop. Work must not call the host.
using RenderPoll = std::function<bool()>;
bool RunOnRenderThreads(int32_t count, int threads,
                        const std::function<void(int32_t, int, const RenderPoll&)>& work,
                        const std::function<bool(int32_t)>& watch);

// Runs work(firstRow, endRow) over rows 0..rows−1 in bands of at most
// bandRows on RenderThreadCount() threads, the calling thread included (on
// one thread, all rows in one call): for whole-image conversions and copies,
// which never call the host and have no stop of their own. Each band's rows
// are its own, so the bytes do not depend on the threads.
void RunInRowBands(int32_t rows, int32_t bandRows, const std::function<void(int32_t, int32_t)>& work);
// Rows per band for rows of rowBytes each: about 2 MiB, a large page, so that
// the threads touch fresh memory a page at a time of their own.
int32_t RowsPerBand(size_t rowBytes);

// PopulatePages over the block, in parts on the render threads.
void PopulatePagesOnRenderThreads(void* block, size_t bytes);

// A progress value is reported only when it moved on: never backwards, never
// the same value twice.
struct ProgressGate {
    int32_t last;
    bool Admits(int32_t value) {
        if (value <= last) return false;
        last = value;
        return true;
    }
};
