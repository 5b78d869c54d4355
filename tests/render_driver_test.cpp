#include <ostream>
#include <gtest/gtest.h>

#include <vector>

#include "core/Memory.h"
#include "screens/Screens.h"
#include "tests/TestHost.h"

namespace {

constexpr int kWidth = 23;
constexpr int kHeight = 17;

uint16_t Pattern(int x, int y, int c, int maximum) { return uint16_t((x * 11 + y * 7 + c * 53) * maximum / 400 % (maximum + 1)); }

void FillPattern(TestHost& host) {
    const int maximum = host.depth() == 1 ? 255 : 32768;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < host.record.planes; ++c) host.SetIn(x, y, c, Pattern(x, y, c, maximum));
}

std::vector<uint16_t> OutputChannel(const TestHost& host, int c) {
    std::vector<uint16_t> values;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) values.push_back(host.Out(x, y, c));
    return values;
}

std::vector<uint16_t> InputChannel(const TestHost& host, int c) {
    std::vector<uint16_t> values;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) values.push_back(host.In(x, y, c));
    return values;
}

// Channel c of `source` screened on its own, as a one-plane image with `angle`.
std::vector<uint16_t> ScreenedAlone(const TestHost& source, int c, int16_t angle) {
    const bool deep = source.depth() == 2;
    TestHost alone(deep ? plugInModeGray16 : plugInModeGrayScale, 1, kWidth, kHeight, 300);
    alone.parameters = source.parameters;
    alone.parameters.angle1 = angle;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) alone.SetIn(x, y, 0, source.In(x, y, c));
    RunHalftone(&alone.instance);
    EXPECT_EQ(alone.result, noErr);
    return OutputChannel(alone, 0);
}

std::vector<std::pair<int32_t, int32_t>> WholePlaneReports(const TestHost& host) {
    std::vector<std::pair<int32_t, int32_t>> reports;
    for (const auto& report : host.progress)
        if (report.second == host.record.planes) reports.push_back(report);
    return reports;
}

struct PlaneRuleCase {
    const char* name;
    int16_t mode;
    int planes;
    int screened;  // planes that get a screen; the rest come back as they were
};
// Test listings name the case instead of dumping its bytes.
void PrintTo(const PlaneRuleCase& c, std::ostream* os) { *os << c.name; }

class DriverPlaneRules : public ::testing::TestWithParam<PlaneRuleCase> {};

// Each colour plane is screened with its own angle (the fourth angle for every
// later plane); extra channels pass through bit-identical; progress counts
// whole planes out of all of them.
TEST_P(DriverPlaneRules, ScreensColourPlanesWithTheirAngles) {
    const PlaneRuleCase& c = GetParam();
    for (int16_t type : {0, 1}) {
        TestHost host(c.mode, c.planes, kWidth, kHeight, 300);
        FillPattern(host);
        host.parameters.type = type;
        host.parameters.lines = 40;
        host.parameters.angle1 = 10;
        host.parameters.angle2 = 75;
        host.parameters.angle3 = 30;
        host.parameters.angle4 = 160;
        RunHalftone(&host.instance);
        ASSERT_EQ(host.result, noErr);
        const int16_t angles[] = {10, 75, 30, 160};
        for (int j = 0; j < c.planes; ++j) {
            if (j >= c.screened)
                EXPECT_EQ(OutputChannel(host, j), InputChannel(host, j)) << c.name << " plane " << j;
            else
                EXPECT_EQ(OutputChannel(host, j), ScreenedAlone(host, j, angles[j < 4 ? j : 3]))
                    << c.name << " type " << type << " plane " << j;
        }
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (int done = 0; done <= c.screened; ++done) expected.emplace_back(done, c.planes);
        EXPECT_EQ(WholePlaneReports(host), expected) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DriverPlaneRules,
    ::testing::Values(PlaneRuleCase{"rgb", plugInModeRGBColor, 3, 3}, PlaneRuleCase{"rgba", plugInModeRGBColor, 4, 3},
                      PlaneRuleCase{"gray_alpha", plugInModeGrayScale, 2, 1},
                      PlaneRuleCase{"cmyk_two_spots", plugInModeCMYKColor, 6, 4},
                      PlaneRuleCase{"rgb48_alpha", plugInModeRGB48, 4, 3},
                      PlaneRuleCase{"gray16_alpha", plugInModeGray16, 2, 1},
                      PlaneRuleCase{"multichannel6", plugInModeMultichannel, 6, 6},
                      PlaneRuleCase{"multichannel10", plugInModeMultichannel, 10, 8}),
    [](const ::testing::TestParamInfo<PlaneRuleCase>& info) { return std::string(info.param.name); });

TEST(RenderDriver, EmptyRectangleTouchesNothing) {
    for (Rect rect : {Rect{0, 0, 0, kWidth}, Rect{0, 0, kHeight, 0}, Rect{5, 5, 2, 9}}) {
        TestHost host(plugInModeRGBColor, 3, kWidth, kHeight);
        FillPattern(host);
        host.instance.processRect = rect;
        host.result = 77;
        FailAllocationAfter(0);
        RunHalftone(&host.instance);
        void* probe = AllocateBlock(16);  // the armed failure is still pending: nothing was allocated
        FailAllocationAfter(-1);
        EXPECT_EQ(probe, nullptr);
        FreeBlock(probe);
        EXPECT_EQ(host.result, noErr);
        EXPECT_EQ(host.abortCalls, 0);
        EXPECT_TRUE(host.progress.empty());
        EXPECT_EQ(host.output, host.input);
    }
}

struct StopCase {
    const char* name;
    int abortAtCall;  // 0: the check after unpacking; 1: the first renderer checkpoint
    int failAllocationAfter;
    OSErr expected;
};

// A stopped or starved pass packs nothing: the output keeps what the host put there.
TEST(RenderDriver, StopAndOutOfMemoryLeaveOutputUntouched) {
    const StopCase cases[] = {
        {"abort_before_first_plane", 0, -1, userCanceledErr},
        {"abort_during_first_plane", 1, -1, userCanceledErr},
        {"abort_after_first_plane", 6, -1, userCanceledErr},
        {"second_plane_allocation", -1, 1, memFullErr},
        {"first_plane_allocation", -1, 0, memFullErr},
    };
    for (const StopCase& c : cases) {
        for (int16_t type : {0, 1}) {
            TestHost host(plugInModeRGBColor, 3, kWidth, kHeight, 300);
            FillPattern(host);
            host.parameters.type = type;
            host.output.assign(host.output.size(), 0x5A);
            host.abortAtCall = c.abortAtCall;
            FailAllocationAfter(c.failAllocationAfter);
            RunHalftone(&host.instance);
            FailAllocationAfter(-1);
            EXPECT_EQ(host.result, c.expected) << c.name << " type " << type;
            EXPECT_EQ(host.output, std::vector<uint8_t>(host.output.size(), 0x5A)) << c.name;
            if (c.abortAtCall == 0 || c.failAllocationAfter >= 0)
                EXPECT_TRUE(host.progress.empty()) << c.name;
        }
    }
}

// A screen type the program does not know screens nothing: the planes come back as they were.
TEST(RenderDriver, UnknownTypePacksPlanesUnchanged) {
    TestHost host(plugInModeRGB48, 3, kWidth, kHeight);
    FillPattern(host);
    host.parameters.type = 7;
    host.output.assign(host.output.size(), 0);
    RunHalftone(&host.instance);
    EXPECT_EQ(host.result, noErr);
    EXPECT_EQ(host.output, host.input);
}

// A 16-bit channel that is not screened comes back as unpacking and packing
// give it: samples above the host's 32768 at 32768, the others as they were,
// whether the planes go in turn or side by side.
TEST(RenderDriver, ChannelsNotScreenedComeBackAsPackingGivesThem) {
    constexpr int width = 151, height = 133;  // large enough to go side by side on 6 threads
    for (int threads : {1, 6}) {
        const ScopedRenderThreads setting(threads);
        TestHost host(plugInModeRGB48, 4, width, height, 300);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) host.SetIn(x, y, c, Pattern(x, y, c, 32768));
                host.SetIn(x, y, 3, uint16_t((x * 2897 + y * 6113) % 65536));
            }
        RunHalftone(&host.instance);
        ASSERT_EQ(host.result, noErr);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint16_t in = host.In(x, y, 3);
                ASSERT_EQ(host.Out(x, y, 3), in > 32768 ? 32768 : in) << x << "," << y << " threads " << threads;
            }
    }
}

// Angles outside 0..179 (only a played-back block holds them) screen like
// the nearest angle in range, and the block keeps what it holds.
TEST(RenderDriver, AnglesOutsideTheRangeAreClamped) {
    const int16_t cases[][2] = {{-75, 0}, {500, 179}, {-32768, 0}, {180, 179}};
    for (int16_t type : {0, 1}) {
        for (const auto& c : cases) {
            TestHost host(plugInModeGrayScale, 1, kWidth, kHeight, 300);
            FillPattern(host);
            host.parameters.type = type;
            host.parameters.angle1 = c[0];
            RunHalftone(&host.instance);
            EXPECT_EQ(host.result, noErr);
            EXPECT_EQ(host.parameters.angle1, c[0]);
            EXPECT_EQ(OutputChannel(host, 0), ScreenedAlone(host, 0, c[1])) << c[0] << " type " << type;
        }
    }
}

}  // namespace
