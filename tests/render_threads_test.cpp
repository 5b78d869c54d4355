#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "core/RenderThreads.h"
#include "screens/Screens.h"
#include "screens/Type0Screen.h"
#include "tests/TestHost.h"

namespace {

constexpr int kWidth = 151;
constexpr int kHeight = 133;  // several row bands, the last one short

struct ThreadCase {
    const char* name;
    int16_t mode;
    int planes;
    int dpi;
    int16_t type;
    int16_t lines;
    int16_t antialias;
    int16_t aaQuality;
    int16_t invert;
    int16_t accurateDensity;
    int16_t density;
};
void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

void Prepare(TestHost& host, const ThreadCase& c) {
    const int maximum = host.depth() == 1 ? 255 : 32768;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int ch = 0; ch < c.planes; ++ch)
                host.SetIn(x, y, ch, uint16_t((x * (3 + ch) + y * (5 - ch) + (x * y) % 17) * maximum / 700 % (maximum + 1)));
    host.parameters.type = c.type;
    host.parameters.lines = c.lines;
    host.parameters.antialias = c.antialias;
    host.parameters.aaQuality = c.aaQuality;
    host.parameters.invert = c.invert;
    host.parameters.accurateDensity = c.accurateDensity;
    host.parameters.density = c.density;
    host.parameters.angle1 = 15;
    host.parameters.angle2 = 75;
    host.parameters.angle3 = 0;
    host.parameters.angle4 = 45;
}

std::vector<uint8_t> Render(const ThreadCase& c, int threads) {
    const ScopedRenderThreads setting(threads);
    TestHost host(c.mode, c.planes, kWidth, kHeight, c.dpi);
    Prepare(host, c);
    RunHalftone(&host.instance);
    EXPECT_EQ(host.result, noErr);
    return host.output;
}

class RenderThreads : public ::testing::TestWithParam<ThreadCase> {};

// Row bands and parallel measuring give the bits of the single-threaded render.
TEST_P(RenderThreads, OutputIdenticalToOneThread) {
    const ThreadCase& c = GetParam();
    const std::vector<uint8_t> single = Render(c, 1);
    for (int threads : {2, 3, 8, 16}) EXPECT_EQ(Render(c, threads), single) << threads << " threads";
}

// Progress only moves forward (as a share of the whole run) and never repeats
// a report; every callback comes on the host's thread.
std::thread::id hostThread;
std::atomic<int> callbacksOffThread{0};
std::vector<std::pair<int32_t, int32_t>> reports;
Boolean NeverAbort() {
    if (std::this_thread::get_id() != hostThread) ++callbacksOffThread;
    return false;
}
void RecordProgress(int32_t done, int32_t total) {
    if (std::this_thread::get_id() != hostThread) ++callbacksOffThread;
    reports.emplace_back(done, total);
}

TEST_P(RenderThreads, ProgressMonotoneOnTheHostThread) {
    const ThreadCase& c = GetParam();
    const ScopedRenderThreads setting(8);
    TestHost host(c.mode, c.planes, kWidth, kHeight, c.dpi);
    Prepare(host, c);
    hostThread = std::this_thread::get_id();
    callbacksOffThread = 0;
    reports.clear();
    host.record.abortProc = NeverAbort;
    host.record.progressProc = RecordProgress;
    RunHalftone(&host.instance);
    ASSERT_EQ(host.result, noErr);
    EXPECT_EQ(callbacksOffThread.load(), 0);
    ASSERT_FALSE(reports.empty());
    for (size_t k = 1; k < reports.size(); ++k) {
        const auto& before = reports[k - 1];
        const auto& now = reports[k];
        EXPECT_NE(before, now) << "report " << k;
        // done / total never falls: before.first / before.second <= now.first / now.second.
        EXPECT_LE(int64_t(before.first) * now.second, int64_t(now.first) * before.second)
            << "report " << k << ": " << before.first << "/" << before.second << " then " << now.first << "/"
            << now.second;
    }
}

// A cancel at any of the host's stop checks leaves the output buffer as the
// host filled it.
TEST_P(RenderThreads, CancelLeavesOutputUntouched) {
    const ThreadCase& c = GetParam();
    const ScopedRenderThreads setting(8);
    TestHost reference(c.mode, c.planes, kWidth, kHeight, c.dpi);
    Prepare(reference, c);
    RunHalftone(&reference.instance);
    ASSERT_EQ(reference.result, noErr);
    const int checks = reference.abortCalls;
    int cancelled = 0;
    for (int k = 0; k < checks; k += checks > 12 ? checks / 12 : 1) {
        TestHost host(c.mode, c.planes, kWidth, kHeight, c.dpi);
        Prepare(host, c);
        host.abortAtCall = k;
        RunHalftone(&host.instance);
        // With several threads a run may end before the k-th check comes.
        if (host.result == noErr) {
            EXPECT_EQ(host.output, reference.output) << "cancel at " << k;
            continue;
        }
        ++cancelled;
        EXPECT_EQ(host.result, userCanceledErr) << "cancel at " << k;
        EXPECT_EQ(host.output, host.input) << "cancel at " << k;
    }
    EXPECT_GT(cancelled, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderThreads,
    ::testing::Values(ThreadCase{"type0-rgb", plugInModeRGBColor, 3, 300, 0, 40, 0, 2, 0, 0, 0},
                      ThreadCase{"type1-rgb", plugInModeRGBColor, 3, 300, 1, 40, 0, 2, 0, 0, 0},
                      ThreadCase{"type0-cmyk-spots-aa4", plugInModeCMYKColor, 6, 300, 0, 30, 1, 4, 0, 0, 0},
                      ThreadCase{"type1-cmyk-spots-aa4-density", plugInModeCMYKColor, 6, 300, 1, 30, 1, 4, 0, 0, 20},
                      ThreadCase{"type0-gray16-aa8-invert-accurate", plugInModeGray16, 1, 300, 0, 15, 1, 8, 1, 1, -30},
                      ThreadCase{"type1-rgb48-aa16-invert", plugInModeRGB48, 3, 300, 1, 35, 1, 16, 1, 0, 0},
                      ThreadCase{"type0-gray-big-cells-aa3", plugInModeGrayScale, 1, 600, 0, 12, 1, 3, 0, 1, 0},
                      ThreadCase{"type1-gray-big-cells", plugInModeGrayScale, 1, 600, 1, 12, 0, 2, 0, 0, -10}));

// The means come from summed tones where the tones allow an exact sum (those
// of 8- and 16-bit samples) and are measured directly elsewhere: either way a
// plane of any values screens as on one thread.
TEST(RenderThreads, Type0MeansOfAnyTonesAsOnOneThread) {
    const int width = 230, height = 170;
    std::vector<std::vector<float>> planes(4, std::vector<float>(size_t(width) * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            planes[0][i] = float(double((x * 7 + y * 3) % 256) * (1.0 / 255.0));  // 8-bit tones
            planes[1][i] = float(((x * 31 + y * 17) % 32769) / 32768.0);           // 16-bit tones
            planes[2][i] = float((x * 37 + y * 11) % 101) / 100.0f;                // other tones
            planes[3][i] = planes[0][i] * (y < 90 ? 1.0f : 1.7f);                  // past 1 in part
        }
    for (int antialias : {0, 1}) {
        for (const std::vector<float>& source : planes) {
            std::vector<float> results[2];
            for (int k = 0; k < 2; ++k) {
                const ScopedRenderThreads setting(k == 0 ? 1 : 6);
                TestHost host(plugInModeGrayScale, 1, width, height, 300);
                host.parameters.lines = 45;
                host.parameters.antialias = int16_t(antialias);
                host.parameters.aaQuality = 3;
                results[k] = source;
                RenderHostPlane(host, RenderType0Screen, 30.0, width, height, results[k].data());
                EXPECT_EQ(host.result, noErr);
            }
            EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)), 0)
                << "antialias " << antialias << " plane " << (&source - planes.data());
        }
    }
}

// The worker pool runs every item once and keeps watch on the calling thread;
// a stop lets no further item start.
TEST(RunOnRenderThreads, EveryItemOnceAndWatchOnTheCallingThread) {
    for (int threads : {1, 2, 5, 16}) {
        std::vector<std::atomic<int>> runs(97);
        const std::thread::id caller = std::this_thread::get_id();
        bool watchedElsewhere = false;
        const bool finished = RunOnRenderThreads(
            97, threads, [&](int32_t item, int, const RenderPoll&) { ++runs[size_t(item)]; },
            [&](int32_t) {
                watchedElsewhere = watchedElsewhere || std::this_thread::get_id() != caller;
                return true;
            });
        EXPECT_TRUE(finished);
        EXPECT_FALSE(watchedElsewhere);
        for (auto& count : runs) EXPECT_EQ(count.load(), 1) << threads << " threads";
    }
}

// A long item's polls are turns of the watch on the calling thread, and a
// stop answered there reaches the item.
TEST(RunOnRenderThreads, PollsOfTheCallersItemsAreTurnsOfTheWatch) {
    int watched = 0;
    int stepsDone = 0;
    const bool finished = RunOnRenderThreads(
        1, 4,
        [&](int32_t, int, const RenderPoll& poll) {
            for (int step = 0; step < 10 && poll(); ++step) ++stepsDone;
        },
        [&](int32_t) { return ++watched < 5; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(watched, 5);
    EXPECT_EQ(stepsDone, 4);
}

TEST(RunOnRenderThreads, StopLetsNoFurtherItemStart) {
    std::atomic<int> started{0};
    const bool finished = RunOnRenderThreads(
        1000, 4,
        [&](int32_t, int, const RenderPoll&) {
            ++started;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](int32_t) { return false; });
    EXPECT_FALSE(finished);
    EXPECT_LT(started.load(), 1000);
}

// Every row lies in exactly one band, a band is never longer than asked
// (one thread takes all rows at once), and no rows make no call.
TEST(RunInRowBands, EveryRowOnceInBandsOfAtMostTheSize) {
    for (int threads : {1, 3, 16}) {
        SetRenderThreadCount(threads);
        for (int32_t bandRows : {1, 7, 100, 1000}) {
            std::vector<std::atomic<int>> runs(101);
            std::atomic<bool> tooLong{false};
            RunInRowBands(101, bandRows, [&](int32_t first, int32_t end) {
                tooLong = tooLong || end - first > (threads == 1 ? 101 : bandRows) || end <= first;
                for (int32_t y = first; y < end; ++y) ++runs[size_t(y)];
            });
            EXPECT_FALSE(tooLong.load()) << threads << " threads, bands of " << bandRows;
            for (auto& count : runs) EXPECT_EQ(count.load(), 1) << threads << " threads, bands of " << bandRows;
        }
        bool called = false;
        RunInRowBands(0, 8, [&](int32_t, int32_t) { called = true; });
        EXPECT_FALSE(called);
    }
    SetRenderThreadCount(0);
}

}  // namespace
