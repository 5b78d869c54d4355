#include "core/RenderThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CallbackRelay.h"
#include "core/Memory.h"

namespace {
std::atomic<int> threadSetting{0};
thread_local int callingThreadShare = 0;
thread_local CallbackRelay* callingThreadRelay = nullptr;
}  // namespace

CallbackRelay* CurrentCallbackRelay() { return callingThreadRelay; }
void SetCurrentCallbackRelay(CallbackRelay* relay) { callingThreadRelay = relay; }
void SetCallingThreadShare(int count) { callingThreadShare = count > 0 ? count : 0; }
int CallingThreadShare() { return callingThreadShare; }

int RenderThreadCount() {
    if (callingThreadShare > 0) return callingThreadShare;
    const int setting = threadSetting.load();
    if (setting > 0) return setting < kMaxRenderThreads ? setting : kMaxRenderThreads;
    const int available = ProcessorsAvailable();
    const unsigned cores = available > 0 ? unsigned(available) : std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < unsigned(kMaxRenderThreads) ? int(cores) : kMaxRenderThreads;
}

void SetRenderThreadCount(int count) { threadSetting.store(count > 0 ? count : 0); }

bool RunOnRenderThreads(int32_t count, int threads,
                        const std::function<void(int32_t, int, const RenderPoll&)>& work,
                        const std::function<bool(int32_t)>& watch) {
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> finished{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable allFinished;

    auto take = [&]() -> int32_t {
        if (stop.load()) return -1;
        const int32_t item = next.fetch_add(1);
        return item < count ? item : -1;
    };
    auto finish = [&]() {
        if (finished.fetch_add(1) + 1 == count) {
            std::lock_guard<std::mutex> lock(mutex);
            allFinished.notify_all();
        }
    };
    const RenderPoll workerPoll = [&]() { return !stop.load(); };
    const RenderPoll callerPoll = [&]() {
        if (stop.load()) return false;
        if (watch(finished.load())) return true;
        stop.store(true);
        return false;
    };
    auto worker = [&](int slot) {
        for (int32_t item = take(); item >= 0; item = take()) {
            work(item, slot, workerPoll);
            finish();
        }
    };

    // A thread the system will not start is a helper less, not a failure: the
    // calling thread and the helpers that did start take on its items. (This
    // is the one place the library can throw; nothing may reach the host.)
    std::vector<std::thread> pool;
    const int helpers = threads > count ? count - 1 : threads - 1;
    try {
        pool.reserve(size_t(helpers > 0 ? helpers : 0));
        for (int t = 0; t < helpers; ++t) pool.emplace_back(worker, t + 1);
    } catch (...) {
    }

    for (int32_t item = take(); item >= 0; item = take()) {
        work(item, 0, callerPoll);
        finish();
        if (!callerPoll()) break;
    }
    bool going = !stop.load();
    while (going && finished.load() < count) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            allFinished.wait_for(lock, std::chrono::milliseconds(1), [&] { return finished.load() >= count; });
        }
        const int32_t done = finished.load();
        if (done >= count) break;
        going = watch(done);
        if (!going) stop.store(true);
    }
    for (std::thread& thread : pool) thread.join();
    return going;
}

void RunInRowBands(int32_t rows, int32_t bandRows, const std::function<void(int32_t, int32_t)>& work) {
    if (rows <= 0) return;
    if (bandRows < 1) bandRows = 1;
    const int32_t bands = int32_t((int64_t(rows) + bandRows - 1) / bandRows);
    const int available = RenderThreadCount();
    const int threads = available < bands ? available : bands;
    if (threads <= 1) {
        work(0, rows);
        return;
    }
    RunOnRenderThreads(
        bands, threads,
        [&](int32_t band, int, const RenderPoll&) {
            const int32_t first = band * bandRows;
            work(first, rows - first > bandRows ? first + bandRows : rows);
        },
        [](int32_t) { return true; });
}

int32_t RowsPerBand(size_t rowBytes) {
    constexpr size_t kBandBytes = size_t(2) << 20;
    const size_t rows = rowBytes == 0 ? kBandBytes : (kBandBytes + rowBytes - 1) / rowBytes;
    return rows > size_t(INT32_MAX) ? INT32_MAX : int32_t(rows);
}

void PopulatePagesOnRenderThreads(void* block, size_t bytes) {
    constexpr size_t kPartBytes = size_t(2) << 20;
    const size_t parts = (bytes + kPartBytes - 1) / kPartBytes;
    if (parts > size_t(INT32_MAX)) return;
    uint8_t* start = static_cast<uint8_t*>(block);
    RunInRowBands(int32_t(parts), 1, [&](int32_t first, int32_t end) {
        const size_t from = size_t(first) * kPartBytes;
        const size_t to = size_t(end) * kPartBytes < bytes ? size_t(end) * kPartBytes : bytes;
        PopulatePages(start + from, to - from);
    });
}
