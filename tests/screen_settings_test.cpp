// The engine's settings record: the plug-in's block checked into it once,
// the checks a front end that fills it itself gets, and the renderers called
// with it directly, without a host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/ScreenSettings.h"
#include "screens/Type0Screen.h"
#include "screens/Type1Screen.h"
#include "tests/TestHost.h"

namespace {

FilterParameters Defaults() {
    FilterParameters block;
    SetDefaultParameters(&block, 300 << 16);
    return block;
}

TEST(ScreenSettings, TheBlockIsCheckedOnceIntoTheRecord) {
    FilterParameters block = Defaults();
    block.type = 1;
    block.lines = 500;
    block.angle1 = -75;
    block.angle3 = 30;
    block.angle4 = 200;
    block.offsetX = 300;
    block.offsetY = -7;
    block.scale = -5;
    block.density = -80;
    block.aaQuality = 0;
    block.invert = 7;
    block.antialias = 1;
    const ScreenSettings s = ScreenSettingsFromParameters(block, 300.5);
    EXPECT_EQ(s.kind, ScreenKind::ThresholdTiles);
    EXPECT_EQ(s.shape, DotShape::Round);
    EXPECT_EQ(s.shapeRatio, 1.0);
    EXPECT_EQ(s.resolution, 300.5);
    const double angles[kScreenPlanes] = {0, 45, 30, 179, 179, 179, 179, 179};  // planes past the fourth: angle4's
    for (int plane = 0; plane < kScreenPlanes; ++plane) {
        EXPECT_EQ(s.lines[plane], 120.0) << plane;
        EXPECT_EQ(s.angles[plane], angles[plane]) << plane;
    }
    EXPECT_EQ(s.offsetX, 100);
    EXPECT_EQ(s.offsetY, -7);
    EXPECT_EQ(s.scale, 0.0);
    EXPECT_EQ(s.density, -50.0);
    EXPECT_EQ(s.aaQuality, 2);
    EXPECT_TRUE(s.invert);
    EXPECT_TRUE(s.antialias);
    EXPECT_FALSE(s.accurateDensity);
    EXPECT_EQ(ScreenSettingsProblem(s), nullptr);
    // The block stays as the host keeps it.
    EXPECT_EQ(block.lines, 500);

    for (const auto& [type, kind] : {std::pair<int16_t, ScreenKind>{0, ScreenKind::RotatedDots},
                                     {1, ScreenKind::ThresholdTiles},
                                     {7, ScreenKind::None},
                                     {-1, ScreenKind::None}}) {
        block.type = type;
        EXPECT_EQ(ScreenSettingsFromParameters(block, 72.0).kind, kind) << type;
    }
}

// A record filled by hand is refused by the first field it gets wrong.
TEST(ScreenSettings, AProblemNamesItsField) {
    struct Case {
        void (*change)(ScreenSettings*);
        const char* field;
    };
    const Case cases[] = {
        {[](ScreenSettings*) {}, nullptr},
        {[](ScreenSettings* s) { s->angles[2] = 179.5; }, nullptr},  // decimals are fine
        {[](ScreenSettings* s) { s->lines[3] = 133.5; }, nullptr},  // finer than the dialog's rulings
        {[](ScreenSettings* s) { s->lines[3] = 32768.0; }, "lines"},
        {[](ScreenSettings* s) { s->kind = ScreenKind(9); }, "kind"},
        {[](ScreenSettings* s) { s->shape = DotShape(9); }, "shape"},
        {[](ScreenSettings* s) { s->shapeRatio = 0.0; }, "shapeRatio"},
        {[](ScreenSettings* s) { s->resolution = 0.0; }, "resolution"},
        {[](ScreenSettings* s) { s->resolution = std::numeric_limits<double>::infinity(); }, "resolution"},
        {[](ScreenSettings* s) { s->lines[7] = 0.5; }, "lines"},
        {[](ScreenSettings* s) { s->lines[0] = std::numeric_limits<double>::quiet_NaN(); }, "lines"},
        {[](ScreenSettings* s) { s->angles[1] = 180.0; }, "angles"},
        {[](ScreenSettings* s) { s->angles[1] = -0.5; }, "angles"},
        {[](ScreenSettings* s) { s->offsetY = 101; }, "offsetY"},
        {[](ScreenSettings* s) { s->scale = 100.5; }, "scale"},
        {[](ScreenSettings* s) { s->density = 51.0; }, "density"},
        {[](ScreenSettings* s) { s->aaQuality = 1; }, "aaQuality"},
    };
    for (const Case& c : cases) {
        ScreenSettings s = ScreenSettingsFromParameters(Defaults(), 300.0);
        c.change(&s);
        const char* problem = ScreenSettingsProblem(s);
        EXPECT_EQ(problem == nullptr ? std::string("none") : std::string(problem),
                  c.field == nullptr ? std::string("none") : std::string(c.field));
    }
}

// What a renderer asks and tells its monitor; stops at ask `stopAt` (0-based).
struct CountingMonitor {
    int asks = 0;
    int stopAt = -1;
    std::vector<int32_t> progress;
    RenderMonitor Monitor() {
        return RenderMonitor{
            [](void* c) {
                CountingMonitor* m = static_cast<CountingMonitor*>(c);
                return m->asks++ == m->stopAt;
            },
            [](void* c, int32_t percent) { static_cast<CountingMonitor*>(c)->progress.push_back(percent); }, this};
    }
};

// Called with the record, a plane and a monitor, a renderer gives the bits
// it gives through the plug-in's driver, asks its monitor to stop at every
// checkpoint and tells it a progress that only moves on within the plane; a
// stop ends it with userCanceledErr.
TEST(ScreenSettings, TheRenderersRunWithoutAHost) {
    const ScopedRenderThreads oneThread(1);
    const int32_t width = 61, height = 47;
    std::vector<float> source(size_t(width) * height);
    for (size_t i = 0; i < source.size(); ++i) source[i] = float(double((i * 37) % 256) * (1.0 / 255.0));
    for (const ScreenRenderer render : {&RenderType0Screen, &RenderType1Screen}) {
        for (int16_t antialias : {0, 1}) {
            TestHost host(plugInModeGrayScale, 1, width, height, 300);
            host.parameters.lines = 40;
            host.parameters.antialias = antialias;
            host.parameters.offsetX = 3;
            std::vector<float> hosted = source;
            RenderHostPlane(host, render, 30.0, width, height, hosted.data());
            ASSERT_EQ(host.result, noErr);

            ScreenSettings settings = ScreenSettingsFromParameters(host.parameters, 300.0);
            settings.angles[0] = 30.0;
            std::vector<float> direct = source;
            CountingMonitor watch;
            EXPECT_EQ(render(settings, WholeScreenPlane(direct.data(), width, height, 0), watch.Monitor(), nullptr),
                      noErr);
            EXPECT_EQ(std::memcmp(direct.data(), hosted.data(), direct.size() * sizeof(float)), 0) << antialias;
            ASSERT_GT(watch.asks, 1);
            ASSERT_FALSE(watch.progress.empty());
            for (size_t k = 1; k < watch.progress.size(); ++k) EXPECT_GE(watch.progress[k], watch.progress[k - 1]);
            EXPECT_GE(watch.progress.front(), 0);
            EXPECT_LE(watch.progress.back(), 99);

            for (int stopAt : {0, watch.asks / 2, watch.asks - 1}) {
                std::vector<float> stopped = source;
                CountingMonitor stopper;
                stopper.stopAt = stopAt;
                EXPECT_EQ(
                    render(settings, WholeScreenPlane(stopped.data(), width, height, 0), stopper.Monitor(), nullptr),
                    userCanceledErr)
                    << stopAt;
                EXPECT_EQ(stopper.asks, stopAt + 1);
            }
            EXPECT_EQ(render(settings, WholeScreenPlane(direct.data(), width, height, 0), kUnwatchedRender, nullptr),
                      noErr);
        }
    }
}

}  // namespace
