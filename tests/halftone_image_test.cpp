// The engine without a host: an image view halftoned with a settings record
// gives the plug-in's bytes for the plug-in's settings, and stops and runs out
// of memory as the plug-in's pass does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "core/Memory.h"
#include "core/PixelPlanes.h"
#include "screens/Screens.h"
#include "screens/Type0Screen.h"
#include "tests/TestHost.h"

namespace {
struct Layout {
    const char* name;
    int16_t mode;
    int channels;
    int colourPlanes;  // screened; the rest pass through
};
const Layout kLayouts[] = {
    {"gray", plugInModeGrayScale, 1, 1},        {"gray_alpha", plugInModeGrayScale, 2, 1},
    {"rgb", plugInModeRGBColor, 3, 3},          {"rgb_alpha", plugInModeRGBColor, 4, 3},
    {"cmyk", plugInModeCMYKColor, 4, 4},        {"cmyk_spots", plugInModeCMYKColor, 6, 4},
    {"gray16_alpha", plugInModeGray16, 2, 1},   {"rgb48", plugInModeRGB48, 3, 3},
    {"cmyk64_spot", plugInModeCMYK64, 5, 4},
};

struct Screen {
    const char* name;
    int16_t type;
    int16_t antialias;
    int16_t accurateDensity;
};
const Screen kScreens[] = {
    {"dot1", 0, 0, 0}, {"dot1_aa", 0, 1, 0}, {"dot1_accurate", 0, 0, 1}, {"dot2", 1, 0, 0}, {"dot2_aa", 1, 1, 0}};

// A host holding a ramp in every channel, at 150 dpi and 20 lines, angles
// differing per plane, the screen's settings in its block.
void Prepare(TestHost& host, const Screen& screen) {
    FilterParameters& block = host.parameters;
    block.type = screen.type;
    block.antialias = screen.antialias;
    block.accurateDensity = screen.accurateDensity;
    block.aaQuality = 3;
    block.lines = 20;
    block.angle1 = 15;
    block.angle2 = 75;
    block.angle3 = 0;
    block.angle4 = 45;
    block.offsetX = 3;
    block.scale = 10;
    const int width = host.record.imageSize.h, height = host.record.imageSize.v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < host.record.planes; ++c)
                host.SetIn(x, y, c, uint16_t(host.depth() == 1 ? (x * 5 + y * 3 + c * 50) % 256
                                                                : (x * 600 + y * 400 + c * 5000) % 32769));
}

ImageView ViewOf(std::vector<uint8_t>& pixels, const TestHost& host, int colourPlanes) {
    ImageView view{};
    view.pixels = pixels.data();
    view.width = host.record.imageSize.h;
    view.height = host.record.imageSize.v;
    view.channels = host.record.planes;
    view.depth = host.depth();
    view.rowBytes = ptrdiff_t(view.width) * view.channels * view.depth;
    view.colourPlanes = colourPlanes;
    return view;
}

// Counts the monitor's stop checks and says stop at check `stopAt` (-1: never).
struct CountingMonitor {
    int checks = 0;
    int stopAt = -1;
    int lastPercent = -1;
    RenderMonitor Monitor() {
        return RenderMonitor{[](void* c) {
                                 CountingMonitor* self = static_cast<CountingMonitor*>(c);
                                 return self->checks++ == self->stopAt;
                             },
                             [](void* c, int32_t percent) { static_cast<CountingMonitor*>(c)->lastPercent = percent; },
                             this};
    }
};

class DirectPath : public ::testing::TestWithParam<std::tuple<Screen, Layout>> {};

TEST_P(DirectPath, GivesThePluginsBytes) {
    const Screen screen = std::get<0>(GetParam());
    const Layout layout = std::get<1>(GetParam());
    // Small enough for the planes in turn, large enough for them side by side.
    for (const int width : {40, 160}) {
        TestHost host(layout.mode, layout.channels, width, 120, 150);
        Prepare(host, screen);
        std::vector<uint8_t> pixels = host.input;
        const ScreenSettings settings = HostScreenSettings(&host.instance);
        RunHalftone(&host.instance);
        ASSERT_EQ(host.result, noErr);
        CountingMonitor watch;
        ASSERT_EQ(HalftoneImage(settings, ViewOf(pixels, host, layout.colourPlanes), watch.Monitor()), noErr);
        EXPECT_EQ(pixels, host.output) << width << " pixels wide";
        EXPECT_EQ(watch.lastPercent, 99);
    }
}

INSTANTIATE_TEST_SUITE_P(, DirectPath, ::testing::Combine(::testing::ValuesIn(kScreens), ::testing::ValuesIn(kLayouts)),
                         [](const ::testing::TestParamInfo<DirectPath::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// On one thread both ask at the same checkpoints; a stop at any of them
// ends the run with the samples as they were.
TEST(DirectPathStops, AtEveryCheckpointOfThePlugin) {
    ScopedRenderThreads oneThread(1);
    for (const Screen& screen : {kScreens[0], kScreens[3]}) {
        TestHost host(plugInModeRGBColor, 4, 30, 24, 150);
        Prepare(host, screen);
        const ScreenSettings settings = HostScreenSettings(&host.instance);
        RunHalftone(&host.instance);
        ASSERT_EQ(host.result, noErr);
        const int checkpoints = host.abortCalls;
        ASSERT_GT(checkpoints, 3);
        std::vector<uint8_t> pixels = host.input;
        CountingMonitor whole;
        ASSERT_EQ(HalftoneImage(settings, ViewOf(pixels, host, 3), whole.Monitor()), noErr);
        EXPECT_EQ(whole.checks, checkpoints) << screen.name;
        for (int n = 0; n < checkpoints; ++n) {
            std::vector<uint8_t> stopped = host.input;
            CountingMonitor watch;
            watch.stopAt = n;
            EXPECT_EQ(HalftoneImage(settings, ViewOf(stopped, host, 3), watch.Monitor()), userCanceledErr)
                << screen.name << " at check " << n;
            EXPECT_EQ(stopped, host.input) << screen.name << " at check " << n;
            EXPECT_EQ(watch.checks, n + 1) << screen.name << ": no check after the stop";
        }
    }
}

// Each allocation refused in turn: out of memory with the samples as they
// were, or the whole result where a table the screens can do without was
// refused; every block is freed.
TEST(DirectPathOutOfMemory, AtEveryAllocation) {
    for (const Screen& screen : {kScreens[1], kScreens[4]}) {
        TestHost host(plugInModeGray16, 2, 20, 14, 150);
        Prepare(host, screen);
        const ScreenSettings settings = HostScreenSettings(&host.instance);
        const size_t liveBefore = LiveBlockCount();
        std::vector<uint8_t> whole = host.input;
        const uint64_t before = AllocationRequestCount();
        ASSERT_EQ(HalftoneImage(settings, ViewOf(whole, host, 1), kUnwatchedRender), noErr);
        const int requests = int(AllocationRequestCount() - before);
        ASSERT_GT(requests, 1);
        for (int n = 0; n < requests; ++n) {
            std::vector<uint8_t> pixels = host.input;
            FailAllocationAfter(n);
            const OSErr result = HalftoneImage(settings, ViewOf(pixels, host, 1), kUnwatchedRender);
            FailAllocationAfter(-1);
            if (result == noErr) {
                EXPECT_EQ(pixels, whole) << screen.name << " allocation " << n << ": computed instead";
            } else {
                EXPECT_EQ(result, memFullErr) << screen.name << " allocation " << n;
                EXPECT_EQ(pixels, host.input) << screen.name << " allocation " << n;
            }
            EXPECT_EQ(LiveBlockCount(), liveBefore) << screen.name << " allocation " << n;
        }
    }
}

TEST(DirectPathRefuses, ViewsAndSettingsItCannotTake) {
    TestHost host(plugInModeRGBColor, 4, 8, 6, 150);
    const ScreenSettings good = HostScreenSettings(&host.instance);
    std::vector<uint8_t> pixels = host.input;
    ScreenSettings noRuling = good;
    noRuling.lines[2] = 0.0;
    ScreenSettings badAngle = good;
    badAngle.angles[0] = 180.0;
    struct Case {
        const char* what;
        ScreenSettings settings;
        int depth, channels, colourPlanes;
        ptrdiff_t rowBytes;  // 0: the image's
    };
    const Case cases[] = {
        {"depth 3", good, 3, 4, 3, 0},           {"no colour plane", good, 1, 4, 0, 0},
        {"more colours than channels", good, 1, 4, 5, 0}, {"nine colour planes", good, 1, 9, 9, 0},
        {"a ruling of 0", noRuling, 1, 4, 3, 0},  {"an angle of 180", badAngle, 1, 4, 3, 0},
        {"rows overlapping", good, 1, 4, 3, 31},
    };
    for (const Case& c : cases) {
        ImageView view = ViewOf(pixels, host, c.colourPlanes);
        view.depth = c.depth;
        view.channels = c.channels;
        if (c.rowBytes > 0) view.rowBytes = c.rowBytes;
        EXPECT_EQ(HalftoneImage(c.settings, view, kUnwatchedRender), paramErr) << c.what;
        EXPECT_EQ(pixels, host.input) << c.what;
    }
    // Positions and sizes beyond the engine's 16-bit coordinates.
    const ImageArea beyond[] = {{32760, 0, 8, 6}, {0, -32769, 8, 6}};
    for (const ImageArea& area : beyond) {
        ImageView view = ViewOf(pixels, host, 3);
        view.left = area.left;
        view.top = area.top;
        EXPECT_EQ(HalftoneImage(good, view, kUnwatchedRender), paramErr) << area.left << "," << area.top;
        view.left = view.top = 0;
        view.whole = ImageArea{area.left, area.top, 40000, 6};
        EXPECT_EQ(HalftoneImage(good, view, kUnwatchedRender), paramErr) << "whole " << area.left;
    }
    EXPECT_EQ(pixels, host.input);
}
// Decimals are the same algorithm on other numbers: an angle a fraction
// away from a whole one screens nearly the same tone, and a ruling between
// two whole ones a dot1 cell between theirs.
double MeanToneAt(const Screen& screen, double angle, double tone) {
    constexpr int kSide = 160;
    TestHost host(plugInModeGrayScale, 1, kSide, kSide, 300);
    Prepare(host, screen);
    host.parameters.lines = 30;
    ScreenSettings settings = HostScreenSettings(&host.instance);
    settings.angles[0] = angle;
    std::vector<uint8_t> pixels(size_t(kSide) * kSide, uint8_t(std::lround(tone * 255)));
    ImageView view = ViewOf(pixels, host, 1);
    EXPECT_EQ(HalftoneImage(settings, view, kUnwatchedRender), noErr);
    double sum = 0;
    for (uint8_t sample : pixels) sum += sample / 255.0;
    return sum / double(pixels.size());
}

TEST(DecimalScreens, AnAngleNearAWholeOneScreensNearlyItsTone) {
    for (const Screen& screen : kScreens)
        for (const double tone : {0.2, 0.5, 0.8})
            for (const double whole : {0.0, 45.0, 75.0})
                EXPECT_NEAR(MeanToneAt(screen, whole + 0.3, tone), MeanToneAt(screen, whole, tone), 0.02)
                    << screen.name << " at " << whole << " degrees, tone " << tone;
}

TEST(DecimalScreens, ARulingBetweenTwoWholeOnesGivesADot1CellBetweenTheirs) {
    ScreenSettings settings = ScreenSettingsFromParameters(FilterParameters{}, 600.0);
    for (const bool accurate : {false, true}) {
        settings.accurateDensity = accurate;
        double cells[3];
        const double rulings[3] = {133.0, 133.5, 134.0};
        for (int k = 0; k < 3; ++k) {
            settings.lines[1] = rulings[k];
            cells[k] = Type0Lattice(settings, 1).cell;
        }
        EXPECT_LE(cells[1], cells[0]);
        EXPECT_GE(cells[1], cells[2]);
    }
}
}  // namespace
