// Colour planes rendered side by side, each on its own thread with its share
// of the row-band threads: the bytes of the planes in turn, every host
// callback on the host's thread, progress that only moves on, and a failed
// or stopped run that leaves the output as the host delivered it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "core/Memory.h"
#include "core/RenderDriver.h"
#include "screens/Screens.h"
#include "tests/TestHost.h"

namespace {

// Large enough for the planes to go side by side.
constexpr int kWidth = 151;
constexpr int kHeight = 133;

// Gives each channel its own slopes, so planes swapped or rendered twice would change the bytes.
// Values stay below 256 to fit the 8-bit modes used here.
void Fill(TestHost& host) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < host.record.planes; ++c)
                host.SetIn(x, y, c, uint16_t((x * (7 + c) + y * (3 + 2 * c) + (x * y) % 23) % 256));
}

// The counters are atomic because a plane's thread may raise them; hostThread and activeHost are
// written before a run starts and only read during it.
std::thread::id hostThread;
std::atomic<int> callbacksOffThread{0};
std::atomic<int> planesOffThread{0};
TestHost* activeHost = nullptr;

Boolean WatchedAbort() {
    if (std::this_thread::get_id() != hostThread) ++callbacksOffThread;
    // True at one call only, counted from 0: abortAtCall 0 stops at the first question, and -1 is
    // never reached by a count that goes up.
    return Boolean(activeHost->abortCalls++ == activeHost->abortAtCall);
}
void WatchedProgress(int32_t done, int32_t total) {
    if (std::this_thread::get_id() != hostThread) ++callbacksOffThread;
    activeHost->progress.emplace_back(done, total);
}

// A renderer with many checkpoints, like the screens: it reports progress
// and asks to stop at each, fails at `failStep` of plane `failPlane`, and
// writes a result that depends on the plane, its angle and its samples.
int failPlane = -1;
int failStep = 0;
OSErr CheckpointRenderer(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                         ScreenTables*) {
    if (std::this_thread::get_id() != hostThread) ++planesOffThread;
    const double angle = settings.angles[plane.index];
    for (int32_t step = 0; step < 100; ++step) {
        if (MonitorStops(monitor)) return userCanceledErr;
        MonitorProgress(monitor, step);
        if (plane.index == failPlane && step == failStep) return memFullErr;
        for (int32_t y = step; y < plane.height; y += 100)
            for (int32_t x = 0; x < plane.width; ++x) {
                float& sample = plane.samples[size_t(y) * size_t(plane.width) + size_t(x)];
                sample = float(int32_t(sample * 255.0f + float(angle) + float(plane.index)) % 256) / 255.0f;
            }
    }
    return noErr;
}
ScreenRenderer ChooseCheckpointRenderer(const ScreenSettings&) { return CheckpointRenderer; }

struct DriverCase {
    const char* name;
    int16_t mode;
    int planes;
    // Planes that are rendered; a CMYK image with two spot channels has 6 planes and 4 screened.
    int screened;
    int threads;
    int failPlane;   // -1: no failure
    int abortAtCall; // -1: never
};
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

// The thread count is separate from c.threads so that the same function can make the single-thread
// reference. The thread id and active host must be set before the run because the callbacks use
// them.
void RunWatched(TestHost& host, const DriverCase& c, int threads) {
    const ScopedRenderThreads setting(threads);
    hostThread = std::this_thread::get_id();
    activeHost = &host;
    host.record.abortProc = WatchedAbort;
    host.record.progressProc = WatchedProgress;
    host.abortAtCall = c.abortAtCall;
    failPlane = c.failPlane;
    // Steps 0 to 36 have already changed their rows by then, so a failure leaves partial tones
    // that must not reach the output.
    failStep = 37;
    RunHalftoneWith(&host.instance, ChooseCheckpointRenderer, nullptr);
    failPlane = -1;
    activeHost = nullptr;
}

class PlanesSideBySide : public ::testing::TestWithParam<DriverCase> {};

TEST_P(PlanesSideBySide, DriverKeepsTheHostOnItsThread) {
    const DriverCase& c = GetParam();
    TestHost inTurn(c.mode, c.planes, kWidth, kHeight, 300);
    Fill(inTurn);
    RunWatched(inTurn, DriverCase{c.name, c.mode, c.planes, c.screened, 1, -1, -1}, 1);
    ASSERT_EQ(inTurn.result, noErr);

    TestHost host(c.mode, c.planes, kWidth, kHeight, 300);
    Fill(host);
    const std::vector<uint8_t> delivered = host.output;
    // The counters outlive a run, so what earlier runs added is cleared here.
    callbacksOffThread = 0;
    planesOffThread = 0;
    RunWatched(host, c, c.threads);
    EXPECT_EQ(callbacksOffThread.load(), 0);
    // Expects planes on their own threads when the threads divide evenly with at least two for
    // each: 6 and 15 work for 3 planes, 4 is too few and 16 leaves one over.
    const bool sideBySide = c.threads >= 2 * c.screened && c.threads % c.screened == 0;
    // A stop may come before a plane's thread has started, so stopped cases make no claim here.
    if (sideBySide && c.abortAtCall < 0) EXPECT_GT(planesOffThread.load(), 0) << "the planes went in turn";
    if (!sideBySide) EXPECT_EQ(planesOffThread.load(), 0) << "the planes went side by side";

    for (size_t k = 1; k < host.progress.size(); ++k) {
        const auto& before = host.progress[k - 1];
        const auto& now = host.progress[k];
        EXPECT_NE(before, now) << "report " << k;
        // Compares fractions by cross-multiplying, as the totals can differ: 137 of 300 then 2 of
        // 3 gives 137 * 3 = 411 <= 2 * 300 = 600. 64 bits keep the products from overflowing.
        EXPECT_LE(int64_t(before.first) * now.second, int64_t(now.first) * before.second)
            << "report " << k << ": " << before.first << "/" << before.second << " then " << now.first << "/"
            << now.second;
    }
    if (c.failPlane >= 0) {
        EXPECT_EQ(host.result, memFullErr);
        EXPECT_EQ(host.output, delivered);
    } else if (c.abortAtCall >= 0 && host.result != noErr) {
        EXPECT_EQ(host.result, userCanceledErr);
        EXPECT_EQ(host.output, delivered);
    } else {
        ASSERT_EQ(host.result, noErr);
        EXPECT_EQ(host.output, inTurn.output);
        ASSERT_FALSE(host.progress.empty());
        // Progress ends at the screened planes out of all planes, so the CMYK case with spots
        // stops at 4 of 6.
        EXPECT_EQ(host.progress.back(), std::make_pair(int32_t(c.screened), int32_t(c.planes)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanesSideBySide,
    ::testing::Values(DriverCase{"rgb_6_threads", plugInModeRGBColor, 3, 3, 6, -1, -1},
                      DriverCase{"rgb_15_threads", plugInModeRGBColor, 3, 3, 15, -1, -1},
                      DriverCase{"rgb_4_threads_in_turn", plugInModeRGBColor, 3, 3, 4, -1, -1},
                      DriverCase{"rgb_16_threads_in_turn", plugInModeRGBColor, 3, 3, 16, -1, -1},
                      DriverCase{"cmyk_spots_8_threads", plugInModeCMYKColor, 6, 4, 8, -1, -1},
                      DriverCase{"multichannel_8_on_16_threads", plugInModeMultichannel, 8, 8, 16, -1, -1},
                      DriverCase{"first_plane_fails", plugInModeRGBColor, 3, 3, 8, 0, -1},
                      DriverCase{"last_plane_fails", plugInModeCMYKColor, 4, 4, 8, 3, -1},
                      DriverCase{"host_stops_before_the_planes", plugInModeRGBColor, 3, 3, 8, -1, 0},
                      DriverCase{"host_stops_beside_the_planes", plugInModeCMYKColor, 4, 4, 8, -1, 1},
                      DriverCase{"cmyk_spots_in_turn", plugInModeCMYKColor, 6, 4, 4, -1, -1},
                      DriverCase{"last_plane_fails_in_turn", plugInModeCMYKColor, 4, 4, 4, 3, -1},
                      DriverCase{"host_stops_after_a_plane_in_turn", plugInModeRGBColor, 3, 3, 4, -1, 2}),
    [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

// The screens side by side: memory refused at any allocation of the run
// (whichever plane's thread makes it) ends the run out of memory, with the
// output as delivered, or, for a table, with its thresholds computed and the
// bytes of the planes in turn; every block is freed, and the same host then
// renders the bytes of the planes in turn.
TEST(PlanesSideBySideScreens, OutOfMemoryAtEveryAllocation) {
    for (int16_t type : {0, 1}) {
        TestHost inTurn(plugInModeRGBColor, 3, kWidth, kHeight, 300);
        Fill(inTurn);
        inTurn.parameters.type = type;
        inTurn.parameters.lines = 40;
        inTurn.parameters.antialias = 1;
        inTurn.parameters.aaQuality = 3;
        {
            const ScopedRenderThreads setting(1);
            RunHalftone(&inTurn.instance);
        }
        ASSERT_EQ(inTurn.result, noErr);

        const ScopedRenderThreads setting(6);
        const size_t liveBefore = LiveBlockCount();
        const uint64_t requestsBefore = AllocationRequestCount();
        {
            TestHost counted(plugInModeRGBColor, 3, kWidth, kHeight, 300);
            Fill(counted);
            counted.parameters = inTurn.parameters;
            RunHalftone(&counted.instance);
            ASSERT_EQ(counted.result, noErr);
            EXPECT_EQ(counted.output, inTurn.output) << "type " << type;
        }
        const int requests = int(AllocationRequestCount() - requestsBefore);
        RecordProperty("failure_points_type" + std::to_string(type), requests);
        for (int n = 0; n < requests; ++n) {
            TestHost host(plugInModeRGBColor, 3, kWidth, kHeight, 300);
            Fill(host);
            host.parameters = inTurn.parameters;
            const std::vector<uint8_t> delivered = host.output;
            FailAllocationAfter(n);
            RunHalftone(&host.instance);
            FailAllocationAfter(-1);
            if (host.result == noErr) {
                EXPECT_EQ(host.output, inTurn.output) << "type " << type << " allocation " << n << ": computed";
            } else {
                EXPECT_EQ(host.result, memFullErr) << "type " << type << " allocation " << n << " of " << requests;
                EXPECT_EQ(host.output, delivered) << "type " << type << " allocation " << n;
            }
            EXPECT_EQ(LiveBlockCount(), liveBefore) << "type " << type << " allocation " << n;
            RunHalftone(&host.instance);
            EXPECT_EQ(host.result, noErr);
            EXPECT_EQ(host.output, inTurn.output) << "type " << type << " after allocation " << n;
        }
    }
}

}  // namespace
