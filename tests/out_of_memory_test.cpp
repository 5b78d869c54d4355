// Out of memory at every allocation a run makes: for each screen type, with
// and without anti-aliasing, and each layout class, the N-th allocation is
// refused for every N the run reaches. Each time the run ends with
// memFullErr and the output buffer as the host delivered it, or, where the
// block refused was a table the screens can do without, with the whole
// run's output (its thresholds computed instead); every block taken is
// freed, and the next run in the same process succeeds.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/Memory.h"
#include "core/PixelPlanes.h"
#include "screens/Screens.h"
#include "tests/PluginTestHost.h"
#include "tests/TestHost.h"

namespace {
struct LayoutClassCase {
    const char* name;
    int16_t mode;
    int planes;
};
// One image of every layout class (the class is in the name).
const LayoutClassCase kLayoutClasses[] = {
    {"c1_rgb", plugInModeRGBColor, 3},           {"c2_rgb_alpha", plugInModeRGBColor, 4},
    {"c3_gray", plugInModeGrayScale, 1},         {"c4_gray_alpha", plugInModeGrayScale, 2},
    {"c5_cmyk", plugInModeCMYKColor, 4},         {"c6_cmyk_spots", plugInModeCMYKColor, 6},
    {"c7_lab", plugInModeLabColor, 3},           {"c8_lab_alpha", plugInModeLabColor, 4},
    {"c9_rgb48", plugInModeRGB48, 3},            {"c10_rgb48_alpha", plugInModeRGB48, 4},
    {"c11_gray16", plugInModeGray16, 1},         {"c12_gray16_alpha", plugInModeGray16, 2},
    {"c13_cmyk64", plugInModeCMYK64, 4},         {"c14_cmyk64_spot", plugInModeCMYK64, 5},
    {"c15_lab48", plugInModeLab48, 3},           {"c16_lab48_alpha", plugInModeLab48, 4},
    {"c0_multichannel", plugInModeMultichannel, 10},
};

struct ScreenCase {
    const char* name;
    int16_t type;
    int16_t antialias;
};
const ScreenCase kScreens[] = {{"dot1", 0, 0}, {"dot1_aa", 0, 1}, {"dot2", 1, 0}, {"dot2_aa", 1, 1}};

constexpr int kWidth = 14, kHeight = 9;

void Prepare(TestHost& host, const ScreenCase& screen) {
    host.parameters.type = screen.type;
    host.parameters.antialias = screen.antialias;
    host.parameters.aaQuality = 3;
    host.parameters.lines = 20;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < host.record.planes; ++c)
                host.SetIn(x, y, c, uint16_t(host.depth() == 1 ? (x * 19 + y * 7 + c * 50) % 256
                                                                : (x * 2100 + y * 900 + c * 5000) % 32769));
}

// A run whose allocation `n` was refused: memFullErr with the output as
// delivered, or noErr with the output of the run that was refused nothing.
void ExpectRefusedBlockOutcome(int16_t result, const std::vector<uint8_t>& output,
                               const std::vector<uint8_t>& delivered, const std::vector<uint8_t>& whole,
                               const std::string& what) {
    if (result == noErr) {
        EXPECT_EQ(output, whole) << what << ": computed instead";
        return;
    }
    EXPECT_EQ(result, memFullErr) << what;
    EXPECT_EQ(output, delivered) << what;
}

class OutOfMemory : public ::testing::TestWithParam<std::tuple<ScreenCase, LayoutClassCase>> {
  protected:
    void TearDown() override { FailAllocationAfter(-1); }
};

TEST_P(OutOfMemory, AtEveryAllocationOfTheRun) {
    const ScreenCase screen = std::get<0>(GetParam());
    const LayoutClassCase layout = std::get<1>(GetParam());
    const size_t liveBefore = LiveBlockCount();

    TestHost reference(layout.mode, layout.planes, kWidth, kHeight, 150);
    Prepare(reference, screen);
    const uint64_t requestsBefore = AllocationRequestCount();
    RunHalftone(&reference.instance);
    ASSERT_EQ(reference.result, noErr);
    const int requests = int(AllocationRequestCount() - requestsBefore);
    ASSERT_GT(requests, 0);
    ASSERT_EQ(LiveBlockCount(), liveBefore);
    RecordProperty("failure_points", requests);

    int computedInstead = 0;
    for (int n = 0; n < requests; ++n) {
        TestHost host(layout.mode, layout.planes, kWidth, kHeight, 150);
        Prepare(host, screen);
        const std::vector<uint8_t> delivered = host.output;
        FailAllocationAfter(n);
        RunHalftone(&host.instance);
        FailAllocationAfter(-1);
        computedInstead += host.result == noErr;
        ExpectRefusedBlockOutcome(host.result, host.output, delivered, reference.output,
                                  "allocation " + std::to_string(n) + " of " + std::to_string(requests));
        EXPECT_EQ(LiveBlockCount(), liveBefore) << "allocation " << n;
        // The same host, the same process: the next run is whole.
        RunHalftone(&host.instance);
        EXPECT_EQ(host.result, noErr) << "after allocation " << n;
        EXPECT_EQ(host.output, reference.output) << "after allocation " << n;
    }
    // The planes cannot be done without; every screen has a table that can.
    EXPECT_GT(computedInstead, 0);
    EXPECT_LT(computedInstead, requests);
}

INSTANTIATE_TEST_SUITE_P(, OutOfMemory,
                         ::testing::Combine(::testing::ValuesIn(kScreens), ::testing::ValuesIn(kLayoutClasses)),
                         [](const ::testing::TestParamInfo<OutOfMemory::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Through the whole protocol: an engine allocation refused at continue ends
// the run with memFullErr and the host's output as delivered, or with the
// whole output where a table was refused; the record and the block stay
// usable, so the next run succeeds.
TEST(OutOfMemoryThroughPluginMain, EveryEngineAllocationOfTheRun) {
    HostId = kHostOther;
    for (const ScreenCase& screen : kScreens) {
        PluginHost host(plugInModeRGBColor, 4, 12, 8, 150);
        host.Run(false);  // creates the record and the block
        host.Block()->type = screen.type;
        host.Block()->antialias = screen.antialias;
        host.Block()->lines = 20;
        const uint64_t before = AllocationRequestCount();
        host.Run(false);
        ASSERT_EQ(host.result, noErr);
        const std::vector<uint8_t> expected = host.outBuffer;
        const int requests = int(AllocationRequestCount() - before);
        ASSERT_GT(requests, 0);
        RecordProperty(std::string("failure_points_") + screen.name, requests);
        const size_t live = LiveBlockCount();
        for (int n = 0; n < requests; ++n) {
            host.Call(filterSelectorPrepare);
            host.Call(filterSelectorStart);
            ASSERT_EQ(host.result, noErr);
            const std::vector<uint8_t> delivered = host.outBuffer;
            FailAllocationAfter(n);
            host.Call(filterSelectorContinue);
            FailAllocationAfter(-1);
            ExpectRefusedBlockOutcome(host.result, host.outBuffer, delivered, expected,
                                      std::string(screen.name) + " allocation " + std::to_string(n));
            EXPECT_EQ(LiveBlockCount(), live) << screen.name << " allocation " << n;
            host.Call(filterSelectorFinish);
            host.Run(false);
            EXPECT_EQ(host.result, noErr);
            EXPECT_EQ(host.outBuffer, expected) << screen.name << " after allocation " << n;
        }
    }
}

// The movable memory of the instance record and the emulated parameter
// block: each of its allocations refused in turn ends the selector with
// memFullErr, and the next run creates what is missing and succeeds.
TEST(OutOfMemoryThroughPluginMain, EveryMovableAllocationOfAFirstRun) {
    for (const int host_id : {int(kHostOther), int(kHostFireworks)}) {
        HostId = host_id;
        int n = 0;
        for (;; ++n) {
            PluginHost host(plugInModeGrayScale, 1, 6, 5);
            host.SetHandleSuite(false);  // Fireworks' record in the emulation too
            FailMovableAllocationAfter(n);
            bool refused = false;
            for (int16_t s : {filterSelectorPrepare, filterSelectorStart, filterSelectorContinue, filterSelectorFinish}) {
                host.Call(s);
                if (host.result == noErr) continue;
                EXPECT_EQ(host.result, memFullErr) << n << " at selector " << s;
                refused = true;
            }
            FailMovableAllocationAfter(-1);
            if (!refused) break;
            host.Run(false);
            EXPECT_EQ(host.result, noErr) << "after movable allocation " << n;
        }
        EXPECT_GT(n, 0);
        RecordProperty("failure_points_host_" + std::to_string(host_id), n);
    }
    HostId = kHostOther;
}
}  // namespace
