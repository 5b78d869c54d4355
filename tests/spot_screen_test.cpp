#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Memory.h"
#include "core/RenderThreads.h"
#include "screens/Screens.h"
#include "screens/SpotScreen.h"
#include "tests/TestHost.h"

namespace {

constexpr DotShape kShapes[] = {DotShape::Ellipse, DotShape::Square, DotShape::Diamond, DotShape::Line,
                                DotShape::Cross};

// The defaults at 300 dpi with `shape`, a cell of `cell` pixels (300 / cell
// lines) and plane 0 at `angle`.
ScreenSettings ShapeSettings(DotShape shape, int cell, double angle, bool accurate, bool antialias) {
    FilterParameters block;
    SetDefaultParameters(&block, 300 << 16);
    ScreenSettings s = ScreenSettingsFromParameters(block, 300.0);
    s.shape = shape;
    s.shapeRatio = shape == DotShape::Ellipse ? kDefaultEllipseRatio : 1.0;
    s.lines[0] = 300.0 / cell;
    s.angles[0] = angle;
    s.accurateDensity = accurate;
    s.antialias = antialias;
    return s;
}

double Mean(const std::vector<float>& plane) {
    double sum = 0;
    for (float v : plane) sum += std::fmin(1.0, std::fmax(0.0, double(v)));
    return sum / double(plane.size());
}

std::vector<float> Render(const ScreenSettings& s, std::vector<float> plane, int32_t width, OSErr* result = nullptr) {
    const int32_t height = int32_t(plane.size() / size_t(width));
    const OSErr r = RenderSpotScreen(s, WholeScreenPlane(plane.data(), width, height, 0), kUnwatchedRender, nullptr);
    if (result != nullptr) *result = r;
    EXPECT_EQ(r, noErr);
    return plane;
}

// A flat grey comes out as that grey, for every shape at 5, 10 and 20-pixel
// cells with anti-aliasing, on the whole-pixel lattice and the exact one, at
// angles on and off the pixel grid. Whole-pixel lattices ink as many
// sub-samples as the tone asks for, so there they hold without anti-aliasing
// too.
TEST(SpotScreen, FlatGreysKeepTheirTone) {
    const ScopedRenderThreads threads(4);
    const int32_t side = 224;
    double worst = 0;
    std::string worstCase;
    for (const DotShape shape : kShapes)
        for (const int cell : {5, 10, 20})
            for (const double angle : {0.0, 15.0, 45.0, 22.5})
                for (const bool accurate : {false, true})
                    for (const bool antialias : {true, false}) {
                        const ScreenSettings s = ShapeSettings(shape, cell, angle, accurate, antialias);
                        if (!antialias && !SpotPlaneLattice(s, 0, 0, 0).whole) continue;
                        for (int step = 1; step <= 19; ++step) {
                            const double grey = step * 0.05;
                            const double out = Mean(Render(s, std::vector<float>(size_t(side) * side, float(grey)), side));
                            const double error = std::fabs(out - grey);
                            if (error > 0.03)
                                std::printf("%s cell %d angle %.1f accurate %d aa %d grey %.2f -> %.4f\n",
                                            DotShapeName(shape), cell, angle, accurate, antialias, grey, out);
                            if (error > worst) {
                                worst = error;
                                char text[160];
                                std::snprintf(text, sizeof text, "%s cell %d angle %.1f accurate %d aa %d grey %.2f -> %.4f",
                                              DotShapeName(shape), cell, angle, accurate, antialias, grey, out);
                                worstCase = text;
                            }
                        }
                    }
    EXPECT_LE(worst, 0.03) << worstCase;
    std::printf("worst flat-grey error %.4f: %s\n", worst, worstCase.c_str());
}

// The bits do not depend on the threads, and a stop or a shortage of memory
// ends the render as the contract says.
TEST(SpotScreen, SameBitsOnAnyThreadsAndTheContractsExits) {
    const int32_t width = 173, height = 131;
    std::vector<float> source(size_t(width) * height);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = float(0.5 + 0.5 * std::sin(double(i % width) * 0.05) * std::cos(double(i / width) * 0.07));
    for (const DotShape shape : kShapes)
        for (const bool accurate : {false, true})
            for (const bool antialias : {false, true}) {
                ScreenSettings s = ShapeSettings(shape, 7, 15.0, accurate, antialias);
                s.aaQuality = 3;
                std::vector<float> one, many;
                {
                    const ScopedRenderThreads threads(1);
                    one = Render(s, source, width);
                }
                {
                    const ScopedRenderThreads threads(5);
                    many = Render(s, source, width);
                }
                EXPECT_EQ(one, many) << DotShapeName(shape) << accurate << antialias;
            }

    const ScreenSettings s = ShapeSettings(DotShape::Diamond, 6, 45.0, false, true);
    struct Watch {
        int asks = 0, stopAt = -1;
        std::vector<int32_t> progress;
    };
    for (const int threads : {1, 4}) {
        const ScopedRenderThreads scoped(threads);
        Watch watch;
        RenderMonitor monitor{[](void* c) {
                                  Watch* w = static_cast<Watch*>(c);
                                  return w->asks++ == w->stopAt;
                              },
                              [](void* c, int32_t p) { static_cast<Watch*>(c)->progress.push_back(p); }, &watch};
        std::vector<float> plane = source;
        ASSERT_EQ(RenderSpotScreen(s, WholeScreenPlane(plane.data(), width, height, 0), monitor, nullptr), noErr);
        ASSERT_GE(watch.progress.size(), 3u);  // 0, 20 and 60 at least; the phases' own as the threads allow
        for (size_t i = 1; i < watch.progress.size(); ++i) EXPECT_GE(watch.progress[i], watch.progress[i - 1]);
        EXPECT_LT(watch.progress.back(), 100);
        // On several threads the asks while waiting for the others depend on
        // the timing: only the first few come at the same points every time.
        for (const int stopAt : {0, 1, 2, threads == 1 ? watch.asks / 2 : 2}) {
            Watch stopping;
            stopping.stopAt = stopAt;
            monitor.context = &stopping;
            std::vector<float> stopped(source);
            EXPECT_EQ(RenderSpotScreen(s, WholeScreenPlane(stopped.data(), width, height, 0), monitor, nullptr),
                      userCanceledErr)
                << stopAt;
            if (stopAt == 0) EXPECT_EQ(stopped, source);
        }
    }
    const size_t liveBefore = LiveBlockCount();
    for (int successes = 0; successes < 6; ++successes) {
        FailAllocationAfter(successes);
        std::vector<float> plane = source;
        EXPECT_EQ(RenderSpotScreen(s, WholeScreenPlane(plane.data(), width, height, 0), kUnwatchedRender, nullptr),
                  memFullErr)
            << successes;
        FailAllocationAfter(-1);
        EXPECT_EQ(LiveBlockCount(), liveBefore);
    }
}

// The shapes' spot functions, by the order in which they ink a cell's points.
TEST(SpotScreen, EachShapeInksItsPointsInItsOrder) {
    const auto spot = [](DotShape shape, double u, double v) { return SpotValue(shape, 0.7, u, v); };
    // The ellipse reaches its neighbour along U before the one along V.
    EXPECT_LT(spot(DotShape::Ellipse, 0.5, 0), spot(DotShape::Ellipse, 0, 0.4));
    // A line is a band along U.
    EXPECT_EQ(spot(DotShape::Line, 0.45, 0.1), spot(DotShape::Line, -0.2, 0.1));
    // The diamond inks its inner diamond (the checkerboard) before anything
    // outside it, round about the centre first and round about the corners last.
    EXPECT_LE(spot(DotShape::Diamond, 0.25, 0.25), spot(DotShape::Diamond, 0.26, 0.25));
    EXPECT_EQ(spot(DotShape::Diamond, 0.3, 0), spot(DotShape::Diamond, 0, -0.3));
    EXPECT_EQ(spot(DotShape::Diamond, 0.5, 0.3), spot(DotShape::Diamond, 0.3, 0.5));
    EXPECT_LT(spot(DotShape::Diamond, 0.5, 0.0), spot(DotShape::Diamond, 0.4, 0.4));
    // The square's edges are straight; the cross's arms come before its diagonal.
    EXPECT_EQ(spot(DotShape::Square, 0.3, 0.1), spot(DotShape::Square, 0.3, -0.25));
    EXPECT_LT(spot(DotShape::Cross, 0.3, 0.02), spot(DotShape::Cross, 0.1, 0.1));
}

// A diamond at 50 % is a checkerboard: every cell centre inks, every corner
// (where four cells meet) stays light; at 90 % the corners are round holes.
TEST(SpotScreen, TheDiamondIsACheckerboardAtHalf) {
    const ScopedRenderThreads threads(1);
    ScreenSettings s = ShapeSettings(DotShape::Diamond, 20, 0.0, true, false);
    const int32_t side = 80;
    const std::vector<float> half = Render(s, std::vector<float>(size_t(side) * side, 0.5f), side);
    for (int y = 0; y < side; y += 20)
        for (int x = 0; x < side; x += 20) {
            EXPECT_EQ(half[size_t(y + 10) * side + x + 10], 1.0f);  // a corner of four cells
            EXPECT_EQ(half[size_t(y) * side + x], 0.0f);            // a cell centre
            EXPECT_EQ(half[size_t(y + 5) * side + x + 3], 0.0f);    // inside its diamond
            EXPECT_EQ(half[size_t(y + 5) * side + x + 6], 1.0f);    // outside it
        }
}

// On an exact lattice each pixel inks exactly the sub-samples whose spot
// value, in the cell their own coordinates give, lies below that cell's key:
// a flat grey of k / 64 (every cell's measured mean, exactly) against each
// sub-sample tested as it stands, for every shape at angles on and off the
// pixel grid, odd and even q, and greys at the diamond's jump (50 %) and at
// full and no ink.
TEST(SpotScreen, ExactLatticesInkEverySubSampleAsItStands) {
    const ScopedRenderThreads threads(3);
    const int32_t width = 53, height = 41;
    struct Case {
        double angle, scale;  // a scale that leaves the cell a fraction of a pixel
        int q;
        int32_t offsetX, offsetY;
    };
    const Case cases[] = {{0.0, 27.0, 3, 0, 0},   {90.0, 13.0, 5, 2, -3}, {15.0, 27.0, 16, 0, 0},
                          {37.5, 71.0, 4, -7, 9}, {45.0, 3.0, 7, 1, 1},  {171.25, 50.0, 2, 0, 5}};
    for (const DotShape shape : {DotShape::Ellipse, DotShape::Square, DotShape::Diamond, DotShape::Line,
                                 DotShape::Cross})
        for (const Case& c : cases)
            for (const int k : {0, 9, 21, 32, 47, 64}) {
                ScreenSettings s = ShapeSettings(shape, 7, c.angle, true, true);
                s.scale = c.scale;
                s.aaQuality = c.q;
                s.offsetX = c.offsetX;
                s.offsetY = c.offsetY;
                const double grey = k / 64.0;
                const std::vector<float> out =
                    Render(s, std::vector<float>(size_t(width) * height, float(grey)), width);
                SpotLevels levels{};
                ASSERT_TRUE(BuildSpotLevels(shape, s.shapeRatio, &levels));
                const double key = SpotLevelForShare(levels, SpotShare(s, grey));
                FreeSpotLevels(&levels);
                const SpotLattice l = SpotPlaneLattice(s, 0, 0, 0);
                ASSERT_FALSE(l.whole);
                const double step = 1.0 / c.q;
                int wrong = 0;
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x) {
                        int32_t inked = 0;
                        for (int32_t sy = 0; sy < c.q; ++sy) {
                            const double dy = double(y) + (sy + 0.5) * step - l.originY;
                            for (int32_t sx = 0; sx < c.q; ++sx) {
                                const double dx = double(x) + (sx + 0.5) * step - l.originX;
                                const double i = l.iX * dx + l.iY * dy, j = l.jX * dx + l.jY * dy;
                                const double u = i - std::floor(i + 0.5), v = j - std::floor(j + 0.5);
                                inked += SpotValue(shape, s.shapeRatio, u, v) < key;
                            }
                        }
                        const float expected = float(1.0 - double(inked) * (1.0 / (double(c.q) * c.q)));
                        wrong += out[size_t(y) * width + x] != expected;
                    }
                EXPECT_EQ(wrong, 0) << DotShapeName(shape) << " angle " << c.angle << " q " << c.q << " grey " << k;
            }
}

}  // namespace
