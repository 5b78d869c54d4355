#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Memory.h"
#include "screens/DotCell.h"
#include "screens/DotRasterizer.h"

namespace {

constexpr double kSmallestDiameter = 4.242640687119286;  // plain cell side 7
constexpr float kCanary = 7.0f;

// A plane of width × height inside a buffer with a guard band on both sides,
// so a write outside the bounds shows up.
struct Plane {
    int width;
    int height;
    std::vector<float> buffer;
    static constexpr int kGuard = 64;
    Plane(int w, int h, float fill) : width(w), height(h), buffer(size_t(w * h + 2 * kGuard), kCanary) {
        for (int k = 0; k < w * h; ++k) data()[k] = fill;
    }
    float* data() { return buffer.data() + kGuard; }
    float& at(int x, int y) { return data()[y * width + x]; }
    Rect bounds() const { return Rect{0, 0, int16_t(height), int16_t(width)}; }
    bool guardsIntact() const {
        for (int k = 0; k < kGuard; ++k) {
            if (buffer[size_t(k)] != kCanary || buffer[buffer.size() - 1 - size_t(k)] != kCanary) return false;
        }
        return true;
    }
};

struct RealCells {
    int n = 0;
    int nFine = 0;
    float* plain = nullptr;
    float* fine = nullptr;
    explicit RealCells(int q) {
        fine = BuildDotCell(kSmallestDiameter, 1, q, &nFine);
        plain = BuildDotCell(kSmallestDiameter, 0, q, &n);
    }
    ~RealCells() {
        FreeBlock(fine);
        FreeBlock(plain);
    }
};

struct NoChangeCase {
    double tone;
    int invert;
    int antialias;
};

class RasterizeNothing : public ::testing::TestWithParam<NoChangeCase> {};

TEST_P(RasterizeNothing, DotWithoutInkLeavesPlane) {
    const NoChangeCase& c = GetParam();
    RealCells cells(2);
    ASSERT_NE(cells.plain, nullptr);
    ASSERT_NE(cells.fine, nullptr);
    Plane plane(12, 12, 0.5f);
    RasterizeDot(6, 6, c.tone, c.invert, c.antialias, 2, cells.fine, cells.nFine, cells.plain, cells.n, plane.bounds(),
                 plane.data());
    for (int k = 0; k < 144; ++k) ASSERT_EQ(plane.data()[k], 0.5f) << "sample " << k;
}

INSTANTIATE_TEST_SUITE_P(ToneAtOrBelowZero, RasterizeNothing,
                         ::testing::Values(NoChangeCase{0.0, 0, 0}, NoChangeCase{-0.2, 0, 0}, NoChangeCase{0.0, 0, 1},
                                           NoChangeCase{1.0, 1, 0}, NoChangeCase{1.3, 1, 0}, NoChangeCase{1.0, 1, 1}));

// A solid dot marks exactly the (n − 1)² footprint, rows and columns y − 3 to
// y + 2 for n = 7, clipped to the plane.
struct FootprintCase {
    int x;
    int y;
    int left, top, right, bottom;  // the expected marked block, right and bottom exclusive
};

class RasterizeFootprint : public ::testing::TestWithParam<FootprintCase> {};

TEST_P(RasterizeFootprint, SolidDotCoversFootprintInsidePlane) {
    const FootprintCase& c = GetParam();
    RealCells cells(2);
    ASSERT_NE(cells.plain, nullptr);
    Plane plane(16, 12, 1.0f);
    RasterizeDot(c.x, c.y, 1.0, 0, 0, 2, nullptr, 0, cells.plain, cells.n, plane.bounds(), plane.data());
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
            ASSERT_EQ(plane.at(x, y), inside ? 0.0f : 1.0f) << "x " << x << " y " << y;
        }
    }
    EXPECT_TRUE(plane.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Positions, RasterizeFootprint,
                         ::testing::Values(FootprintCase{8, 6, 5, 3, 11, 9}, FootprintCase{0, 6, 0, 3, 3, 9},
                                           FootprintCase{0, 0, 0, 0, 3, 3}, FootprintCase{15, 11, 12, 8, 16, 12},
                                           FootprintCase{-3, 6, 0, 0, 0, 0}, FootprintCase{18, 14, 15, 11, 16, 12},
                                           FootprintCase{40, 6, 0, 0, 0, 0}, FootprintCase{8, -100, 0, 0, 0, 0}));

TEST(RasterizeDot, SolidThresholdJustAboveZeroPointNineNineSix) {
    RealCells cells(2);
    ASSERT_NE(cells.plain, nullptr);
    int below = 0;  // footprint thresholds under 0.996
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) below += double(cells.plain[i * 7 + j]) < 0.996;
    }
    ASSERT_LT(below, 36);  // the footprint's corner thresholds are 1.0
    const struct {
        double tone;
        int marked;
    } cases[] = {{0.996, below}, {0.9961, 36}};
    for (const auto& c : cases) {
        Plane plane(12, 12, 1.0f);
        RasterizeDot(6, 6, c.tone, 0, 0, 2, nullptr, 0, cells.plain, cells.n, plane.bounds(), plane.data());
        int marked = 0;
        for (int k = 0; k < 144; ++k) marked += plane.data()[k] == 0.0f;
        EXPECT_EQ(marked, c.marked) << "tone " << c.tone;
    }
}

TEST(RasterizeDot, FootprintReadsCellFromItsTopLeft) {
    RealCells cells(2);
    ASSERT_NE(cells.plain, nullptr);
    for (int invert : {0, 1}) {
        Plane plane(20, 20, invert ? 0.0f : 1.0f);
        const double tone = invert ? 0.4 : 0.6;
        const double t = invert ? 1.0 - tone : tone;
        RasterizeDot(10, 9, tone, invert, 0, 2, nullptr, 0, cells.plain, cells.n, plane.bounds(), plane.data());
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                const bool ink = t > double(cells.plain[i * 7 + j]);
                const float expected = ink == (invert != 0) ? 1.0f : 0.0f;
                EXPECT_EQ(plane.at(10 - 3 + j, 9 - 3 + i), expected) << "i " << i << " j " << j;
            }
        }
    }
}

// A hand-made fine cell for q = 2 and n = 7 that covers chosen sub-samples of
// footprint sample (3, 3), the dot's own sample, at any positive tone.
struct FineFixture {
    std::vector<float> plain = std::vector<float>(49, 1.0f);
    std::vector<float> fine = std::vector<float>(14 * 14, 1.0f);
    explicit FineFixture(int coveredSubSamples) {
        for (int k = 0; k < coveredSubSamples; ++k) fine[size_t((6 + k / 2) * 14 + 6 + k % 2)] = 0.0f;
    }
};

TEST(RasterizeDot, AntialiasedSharesAddUpUntilSaturated) {
    Plane plane(12, 12, 1.0f);
    const struct {
        int covered;
        float after;
    } steps[] = {{3, 0.25f}, {2, -0.25f}, {4, -0.25f}};
    for (const auto& step : steps) {
        FineFixture cells(step.covered);
        RasterizeDot(5, 5, 0.5, 0, 1, 2, cells.fine.data(), 14, cells.plain.data(), 7, plane.bounds(), plane.data());
        EXPECT_EQ(plane.at(5, 5), step.after) << "after covering " << step.covered;
    }
    for (int k = 0; k < 144; ++k) {
        if (k != 5 * 12 + 5) ASSERT_EQ(plane.data()[k], 1.0f);
    }
}

TEST(RasterizeDot, AntialiasedInvertRaisesTowardsOne) {
    Plane plane(12, 12, 0.0f);
    const struct {
        int covered;
        float after;
    } steps[] = {{1, 0.25f}, {4, 1.25f}, {2, 1.25f}};
    for (const auto& step : steps) {
        FineFixture cells(step.covered);
        RasterizeDot(5, 5, 0.5, 1, 1, 2, cells.fine.data(), 14, cells.plain.data(), 7, plane.bounds(), plane.data());
        EXPECT_EQ(plane.at(5, 5), step.after) << "after covering " << step.covered;
    }
}

TEST(RasterizeDot, SolidAntialiasedDotLowersEverySampleAboveZeroByOne) {
    for (int q : {2, 3, 16}) {
        RealCells cells(q);
        ASSERT_NE(cells.fine, nullptr);
        Plane plane(10, 10, 1.0f);
        plane.at(4, 4) = 0.5f;
        plane.at(5, 4) = 0.0f;
        plane.at(6, 4) = -0.2f;
        RasterizeDot(5, 5, 1.0, 0, 1, q, cells.fine, cells.nFine, cells.plain, cells.n, plane.bounds(),
                     plane.data());
        EXPECT_EQ(plane.at(4, 4), -0.5f) << "q " << q;
        EXPECT_EQ(plane.at(5, 4), 0.0f);
        EXPECT_EQ(plane.at(6, 4), -0.2f);
        for (int y = 2; y <= 7; ++y) {
            for (int x = 2; x <= 7; ++x) {
                if (y != 4) ASSERT_EQ(plane.at(x, y), 0.0f) << "q " << q << " x " << x << " y " << y;
            }
        }
        EXPECT_EQ(plane.at(8, 5), 1.0f);
        EXPECT_EQ(plane.at(5, 1), 1.0f);
        EXPECT_TRUE(plane.guardsIntact());
    }
}

}  // namespace

namespace {

// Counting the covered sub-samples from the sorted thresholds gives the same
// plane as testing them one by one, for tones on, between and beyond the
// thresholds, overlapping dots, both polarities and clipped footprints.
TEST(DotRasterizer, SortedSubSampleCountMatchesTheDirectCount) {
    for (int q : {2, 3, 4, 16}) {
        for (double diameter : {kSmallestDiameter, 9.899494936611665}) {
            int n = 0, nFine = 0;
            float* fine = BuildDotCell(diameter, 1, q, &nFine);
            float* plain = BuildDotCell(diameter, 0, q, &n);
            ASSERT_NE(fine, nullptr);
            ASSERT_NE(plain, nullptr);
            FineCellOrder order{};
            ASSERT_TRUE(BuildFineCellOrder(fine, nFine, n, q, &order));
            // Tones that equal thresholds of the fine cell exercise the strict test.
            std::vector<double> tones = {-0.2, 0.0, 0.996, 0.9961, 1.0, 1.3};
            for (int k = 0; k < 40; ++k) tones.push_back(double(fine[(k * 7919) % (nFine * nFine)]));
            for (int k = 0; k < 20; ++k) tones.push_back(k / 19.0);
            for (int invert : {0, 1}) {
                Plane direct(23, 17, invert ? 0.0f : 1.0f);
                Plane sorted(23, 17, invert ? 0.0f : 1.0f);
                int dot = 0;
                for (double tone : tones) {
                    const int x = (dot * 5) % 27 - 2;
                    const int y = (dot * 3) % 21 - 2;
                    ++dot;
                    RasterizeDot(x, y, tone, invert, 1, q, fine, nFine, plain, n, direct.bounds(), direct.data());
                    RasterizeDot(x, y, tone, invert, 1, q, fine, nFine, plain, n, sorted.bounds(), sorted.data(),
                                 &order);
                }
                EXPECT_EQ(sorted.buffer, direct.buffer) << "q " << q << " diameter " << diameter << " invert " << invert;
            }
            FreeFineCellOrder(&order);
            FreeBlock(fine);
            FreeBlock(plain);
        }
    }
}

// Dots drawn with the cells' values computed give the bits of the built
// cells: tones equal to fine-cell values and one float step either side
// (where a box of sub-samples is decided at its bounds or counted), both
// polarities, footprints clipped by the plane, small and large cells.
TEST(DotRasterizer, ComputedDotsMatchTheBuiltCellsAtTheirOwnValues) {
    struct CellCase {
        double diameter;
        int q;
        int planeSide;
    };
    for (const CellCase& c : {CellCase{kSmallestDiameter, 2, 11}, CellCase{9.899494936611665, 5, 15},
                              CellCase{145.0, 16, 120}}) {
        int n = 0, nFine = 0;
        float* fine = BuildDotCell(c.diameter, 1, c.q, &nFine);
        float* plain = BuildDotCell(c.diameter, 0, c.q, &n);
        ASSERT_NE(fine, nullptr);
        ASSERT_NE(plain, nullptr);
        const DotCellGeometry fineGeometry = DotCellGeometryFor(c.diameter, 1, c.q);
        const DotCellGeometry plainGeometry = DotCellGeometryFor(c.diameter, 0, c.q);
        std::vector<double> tones = {0.0, 0.5, 0.996, 1.0};
        for (int k = 0; k < 24; ++k) {
            const float v = fine[(size_t(k) * 7919) % (size_t(nFine) * size_t(nFine))];
            tones.push_back(double(v));
            tones.push_back(double(std::nextafter(v, 0.0f)));
            tones.push_back(double(std::nextafter(v, 1.0f)));
        }
        for (int antialias : {0, 1}) {
            for (int invert : {0, 1}) {
                for (size_t k = 0; k < tones.size(); ++k) {
                    // Centred, then shifted so that the plane clips the footprint.
                    const int x = k % 2 == 0 ? c.planeSide / 2 : c.planeSide - 3;
                    const int y = k % 3 == 0 ? c.planeSide / 2 : 2;
                    const double tone = invert ? 1.0 - tones[k] : tones[k];
                    Plane built(c.planeSide, c.planeSide, invert ? 0.0f : 1.0f);
                    Plane computed(c.planeSide, c.planeSide, invert ? 0.0f : 1.0f);
                    RasterizeDot(x, y, tone, invert, antialias, c.q, fine, nFine, plain, n, built.bounds(),
                                 built.data());
                    RasterizeDotComputed(x, y, tone, invert, antialias, c.q, fineGeometry, plainGeometry,
                                         computed.bounds(), computed.data());
                    ASSERT_EQ(computed.buffer, built.buffer) << "diameter " << c.diameter << " antialias "
                                                             << antialias << " invert " << invert << " tone " << k;
                }
            }
        }
        FreeBlock(fine);
        FreeBlock(plain);
    }
}

// A long dot gives the counter's poll its turns between rows, and a stop
// there ends the drawing.
TEST(DotRasterizer, ComputedDotGivesThePollItsTurnsAndStops) {
    struct Poll {
        int turns = 0;
        int stopAt = -1;
        static bool KeepGoing(void* context) {
            Poll* poll = static_cast<Poll*>(context);
            return poll->turns++ != poll->stopAt;
        }
    };
    const DotCellGeometry fine = DotCellGeometryFor(400.0, 1, 16);
    const DotCellGeometry plain = DotCellGeometryFor(400.0, 0, 16);
    for (int stopAt : {-1, 0, 3}) {
        Poll poll;
        poll.stopAt = stopAt;
        const TablePoll tablePoll{Poll::KeepGoing, &poll};
        TablePollCounter counter{&tablePoll, 0};
        Plane plane(300, 300, 1.0f);
        const bool drawn = RasterizeDotComputed(150, 150, 0.5, 0, 1, 16, fine, plain, plane.bounds(), plane.data(),
                                                &counter);
        EXPECT_EQ(drawn, stopAt < 0) << stopAt;
        if (stopAt < 0) EXPECT_GE(poll.turns, 4);
        else EXPECT_EQ(poll.turns, stopAt + 1);
    }
}

}  // namespace
