#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Memory.h"
#include "core/PortableMath.h"
#include "core/Numeric.h"
#include "screens/DotCell.h"
#include "screens/Type1Screen.h"
#include "tests/TestHost.h"

namespace {

// Owns one threshold tile for the length of a test.
struct Tile {
    float* values = nullptr;
    int n = -1;
    Tile(double cellSize, int fine, int q) { values = BuildThresholdTile(cellSize, fine, q, &n); }
    ~Tile() { FreeBlock(values); }
    float at(int row, int column) const { return values[row * n + column]; }
};

// A grayscale host and one plane to render, with the processing rectangle at
// the image origin. Resolution and ruling choose the cell side N: at scale 0
// the cell size is dpi / lines × √2/2.
struct Render {
    TestHost host;
    int width;
    int height;
    std::vector<float> plane;

    Render(int w, int h, int dpi, int lines) : host(plugInModeGrayScale, 1, w, h, dpi), width(w), height(h) {
        host.parameters.lines = int16_t(lines);
        plane.assign(size_t(w) * size_t(h), 0.0f);
    }
    ~Render() { FailAllocationAfter(-1); }
    FilterParameters& p() { return host.parameters; }
    void Fill(float tone) { plane.assign(plane.size(), tone); }
    // A tone ramp that crosses every threshold, the same for equal (x, y).
    void FillRamp() {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) plane[size_t(y * width + x)] = float(((x * 7 + y * 13) % 101) / 100.0);
    }
    float at(int x, int y) const { return plane[size_t(y * width + x)]; }
    void Run(double angle, int done = 0, int total = 1) {
        RenderHostPlane(host, RenderType1Screen, angle, width, height, plane.data(), done, total);
    }
};

// Renders the tone ramp with the given settings. Only the newest TestHost
// receives the callbacks, so each host is made and used in turn.
template <typename Setup>
std::vector<float> RenderRamp(int w, int h, int dpi, int lines, double angle, Setup setup) {
    Render r(w, h, dpi, lines);
    setup(r.p());
    r.FillRamp();
    r.Run(angle);
    EXPECT_EQ(r.host.result, 0);
    return r.plane;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// ---- The threshold tile ------------------------------------------------------

struct MatrixCase {
    double cellSize;
    int side;
    int row;
    int column;
    int byte;  // the matrix entry, threshold byte / 510
};

class OrderedTile : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(OrderedTile, EntryIsTheMatrixByteOver510) {
    const MatrixCase& c = GetParam();
    Tile tile(c.cellSize, 0, 2);
    ASSERT_NE(tile.values, nullptr);
    ASSERT_EQ(tile.n, c.side);
    EXPECT_EQ(tile.at(c.row, c.column), float(c.byte * 0.00196078431372549));
}

INSTANTIATE_TEST_SUITE_P(Sides, OrderedTile,
                         ::testing::Values(MatrixCase{1.0, 1, 0, 0, 128}, MatrixCase{0.5, 1, 0, 0, 128},
                                           MatrixCase{2.49, 2, 0, 1, 0}, MatrixCase{2.0, 2, 1, 0, 170},
                                           MatrixCase{2.5, 3, 2, 1, 96}, MatrixCase{4.0, 4, 3, 3, 221},
                                           MatrixCase{5.0, 5, 2, 2, 0}, MatrixCase{5.0, 5, 4, 0, 245},
                                           MatrixCase{6.0, 6, 2, 3, 0}, MatrixCase{6.0, 6, 5, 5, 241},
                                           MatrixCase{7.4, 7, 0, 0, 255}, MatrixCase{7.4, 7, 3, 3, 0},
                                           MatrixCase{7.4, 7, 6, 6, 245}));

TEST(ThresholdTile, SideZeroOrLessIsEmptyNotAFailure) {
    for (double cellSize : {0.0, 0.49, -0.49, -3.0, -40.0}) {
        for (int fine : {0, 1}) {
            Tile tile(cellSize, fine, 4);
            EXPECT_NE(tile.values, nullptr) << cellSize;
            EXPECT_EQ(tile.n, 0) << cellSize;
        }
    }
    // No sub-samples, and a negative cell with negative sub-samples, whose
    // product would be positive.
    for (const auto& c : {std::pair<double, int>{5.0, 0}, {5.0, -2}, {-5.0, -3}}) {
        Tile tile(c.first, 1, c.second);
        EXPECT_NE(tile.values, nullptr) << c.first << " " << c.second;
        EXPECT_EQ(tile.n, 0) << c.first << " " << c.second;
    }
}

TEST(ThresholdTile, FineTileOfOneSampleCellsIsTheTwoByTwoMatrix) {
    Tile fine(1.0, 1, 2);
    Tile matrix(2.0, 0, 2);
    ASSERT_EQ(fine.n, 2);
    ASSERT_EQ(matrix.n, 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fine.values[i], matrix.values[i]);
}

struct WindowCase {
    double cellSize;
    int fine;
    int q;
    int side;
    int cellSide;  // the dot cell's side
    int first;     // row and column of the window's first sample
};

class DotCellTile : public ::testing::TestWithParam<WindowCase> {};

TEST_P(DotCellTile, CentralWindowOfTheDotCellHalved) {
    const WindowCase& c = GetParam();
    Tile tile(c.cellSize, c.fine, c.q);
    ASSERT_NE(tile.values, nullptr);
    ASSERT_EQ(tile.n, c.side);
    const int cellSide = int(std::lround(c.cellSize));
    int m = 0;
    float* cell = BuildDotCell(cellSide * 1.4142135623730951, c.fine, c.q, &m);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(m, c.cellSide);
    for (int i = 0; i < c.side; ++i)
        for (int j = 0; j < c.side; ++j)
            ASSERT_EQ(tile.at(i, j), 0.5f * cell[(c.first + i) * m + c.first + j]) << i << ", " << j;
    FreeBlock(cell);
}

INSTANTIATE_TEST_SUITE_P(Windows, DotCellTile,
                         ::testing::Values(WindowCase{3.0, 1, 3, 9, 21, 6},    // 3 × √2 → 7, × 3
                                           WindowCase{8.0, 0, 2, 8, 13, 2},    // 8 × √2 → 13
                                           WindowCase{8.0, 1, 2, 16, 26, 5},   // 13 × 2
                                           WindowCase{10.2, 0, 2, 10, 17, 3})  // 14 + 2 made odd
);

TEST(ThresholdTile, ValuesLieInZeroToHalf) {
    for (double cellSize : {1.0, 3.0, 7.0, 8.0, 13.0}) {
        for (int fine : {0, 1}) {
            Tile tile(cellSize, fine, 3);
            ASSERT_NE(tile.values, nullptr);
            for (int i = 0; i < tile.n * tile.n; ++i) {
                ASSERT_GE(tile.values[i], 0.0f) << cellSize;
                ASSERT_LE(tile.values[i], 0.5f) << cellSize;
            }
        }
    }
}

TEST(ThresholdTile, AllocationFailureGivesNull) {
    // A tile takes one block, whether from a matrix or from the dot cell.
    const std::pair<double, int> cases[] = {{3.0, 0}, {12.0, 0}};
    for (const auto& c : cases) {
        FailAllocationAfter(c.second);
        int n = -1;
        float* tile = BuildThresholdTile(c.first, 0, 2, &n);
        FailAllocationAfter(-1);
        EXPECT_EQ(tile, nullptr) << c.first << " " << c.second;
        FreeBlock(tile);
    }
}

// ---- Lattice coordinates -----------------------------------------------------

struct LatticeCase {
    int32_t k;
    int32_t n;
    int32_t block;
    int32_t index;
};

class Lattice : public ::testing::TestWithParam<LatticeCase> {};

TEST_P(Lattice, BlockAndIndex) {
    const LatticeCase& c = GetParam();
    const LatticeCell cell = LatticeCellOf(c.k, c.n);
    EXPECT_EQ(cell.block, c.block);
    EXPECT_EQ(cell.index, c.index);
}

// Below zero the coordinate counts as k - 1: the cell just below zero holds
// only n - 1 positions.
INSTANTIATE_TEST_SUITE_P(Coordinates, Lattice,
                         ::testing::Values(LatticeCase{0, 5, 0, 0}, LatticeCase{4, 5, 0, 4}, LatticeCase{5, 5, 1, 0},
                                           LatticeCase{-1, 5, -1, 3}, LatticeCase{-4, 5, -1, 0},
                                           LatticeCase{-5, 5, -2, 4}, LatticeCase{-9, 5, -2, 0},
                                           LatticeCase{-10, 5, -3, 4}, LatticeCase{-1, 1, -2, 0},
                                           LatticeCase{0, 1, 0, 0}, LatticeCase{-1, 2, -1, 0},
                                           LatticeCase{-2, 2, -2, 1}));

// ---- One sample, with made-up tiles ------------------------------------------

// A 3 × 3 base tile of thresholds 0.5 on the unturned lattice, placed so that
// sample (x, y) sits at lattice position (x, y): only (1, 1) is inside the
// cell. The fine tile (side 6, q = 2) holds 0 or 1, so a sub-sampled pixel
// reads 1 or 0 where the base decision would give the opposite.
struct SampleCase {
    int32_t x;
    int32_t y;
    float tone;
    float fine;  // every fine threshold
    int antialias;
    float expected;
};

class SampleWithMadeUpTiles : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleWithMadeUpTiles, SubsamplesNearTheThresholdAndOnTheCellBorder) {
    const SampleCase& c = GetParam();
    std::vector<float> plane(9, c.tone);
    std::vector<float> base(9, 0.5f);
    std::vector<float> fine(36, c.fine);
    Type1Sampling s{};
    s.plane = plane.data();
    s.width = 3;
    s.dx = 0;
    s.dy = 1;  // the row's + 1 is taken back
    s.cosTheta = 1.0;
    s.sinTheta = 0.0;
    s.antialias = c.antialias;
    s.aaQuality = 2;
    s.baseTile = base.data();
    s.baseSide = 3;
    s.fineTile = fine.data();
    s.fineSide = 6;
    EXPECT_EQ(SampleType1Pixel(c.x, c.y, s), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleWithMadeUpTiles,
    ::testing::Values(SampleCase{1, 1, 0.34f, 0.0f, 1, 0.0f},   // 0.16 below: the base decides
                      SampleCase{1, 1, 0.36f, 0.0f, 1, 1.0f},   // 0.14 below: sub-sampled
                      SampleCase{1, 1, 0.66f, 1.0f, 1, 1.0f},   // 0.16 above: the base decides
                      SampleCase{1, 1, 0.64f, 1.0f, 1, 0.0f},   // 0.14 above: sub-sampled
                      SampleCase{0, 1, 0.34f, 0.0f, 1, 1.0f},   // border column
                      SampleCase{2, 1, 0.34f, 0.0f, 1, 1.0f},   //
                      SampleCase{1, 0, 0.34f, 0.0f, 1, 1.0f},   // border row
                      SampleCase{1, 2, 0.66f, 1.0f, 1, 0.0f},   //
                      SampleCase{1, 1, 0.36f, 0.0f, 0, 0.0f},   // no anti-aliasing
                      SampleCase{0, 0, 0.66f, 1.0f, 0, 1.0f},   //
                      SampleCase{1, 1, 0.01f, 0.0f, 1, 0.0f},   // cut-offs come first
                      SampleCase{1, 1, 0.99f, 1.0f, 1, 1.0f}));

// ---- The renderer ------------------------------------------------------------

TEST(Type1Screen, CellSmallerThanHalfASampleLeavesThePlane) {
    // 72 dpi at 120 lines: cell size about 0.42.
    Render r(16, 12, 72, 120);
    r.FillRamp();
    const std::vector<float> before = r.plane;
    r.Run(45);
    EXPECT_EQ(r.host.result, 0);
    EXPECT_TRUE(SameBits(r.plane, before));
}

TEST(Type1Screen, ScaleEnlargesTheCell) {
    // 72 dpi at 120 lines: 0.4243 × (1 + scale/100) crosses one half between
    // scale 17 and 18.
    for (const auto& c : {std::pair<int16_t, bool>{17, false}, {18, true}}) {
        Render r(16, 12, 72, 120);
        r.p().scale = c.first;
        r.Fill(0.5f);
        r.Run(45);
        EXPECT_EQ(r.host.result, 0);
        EXPECT_EQ(r.plane != std::vector<float>(r.plane.size(), 0.5f), c.second) << c.first;
    }
    // Doubling the cell by scale 100 is halving the ruling.
    const std::vector<float> scaled = RenderRamp(20, 16, 72, 60, 10, [](FilterParameters& p) { p.scale = 100; });
    EXPECT_TRUE(SameBits(scaled, RenderRamp(20, 16, 72, 30, 10, [](FilterParameters&) {})));
}

TEST(Type1Screen, ZeroOrNegativeResolutionLeavesThePlane) {
    for (Fixed resolution : {Fixed(0), Fixed(-72 * 65536), Fixed(-1)}) {
        for (int16_t antialias : {0, 1}) {
            Render r(16, 12, 72, 10);
            r.host.record.imageHRes = resolution;
            r.p().antialias = antialias;
            r.p().density = 20;
            r.FillRamp();
            const std::vector<float> before = r.plane;
            r.Run(45);
            EXPECT_EQ(r.host.result, 0) << resolution;
            EXPECT_TRUE(SameBits(r.plane, before)) << resolution;
        }
    }
}

// One-sample cells: the 1 × 1 matrix gives 128/510 in the direct cells and
// 1 − 128/510 in the mirrored ones. At angle 45 (a lattice turned by 90°) the
// lattice position of (x, y) is (−(y + 1), x); at −45 it is (x, y + 1), so the
// direct cells are those where x + y is even, or odd.
struct CheckerCase {
    double angle;
    int directParity;  // (x + y) % 2 of the direct cells
    int16_t invert;
    float tone;
    float direct;  // expected value in the direct and the mirrored cells
    float mirrored;
};

class OneSampleCells : public ::testing::TestWithParam<CheckerCase> {};

TEST_P(OneSampleCells, Checkerboard) {
    const CheckerCase& c = GetParam();
    Render r(9, 7, 72, 60);  // cell size 0.85
    r.p().invert = c.invert;
    r.Fill(c.tone);
    r.Run(c.angle);
    ASSERT_EQ(r.host.result, 0);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            ASSERT_EQ(r.at(x, y), (x + y) % 2 == c.directParity ? c.direct : c.mirrored) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Tones, OneSampleCells,
    ::testing::Values(CheckerCase{45, 0, 0, 0.25f, 0, 0}, CheckerCase{45, 0, 0, 0.2515f, 1, 0},
                      CheckerCase{45, 0, 0, 0.5f, 1, 0}, CheckerCase{45, 0, 0, 0.7485f, 1, 0},
                      CheckerCase{45, 0, 0, 0.75f, 1, 1}, CheckerCase{-45, 1, 0, 0.5f, 1, 0},
                      // Inverting exchanges the two colours; a value other than 1 counts as on.
                      CheckerCase{45, 1, 1, 0.5f, 1, 0}, CheckerCase{-45, 0, 1, 0.5f, 1, 0},
                      CheckerCase{45, 1, 7, 0.5f, 1, 0}, CheckerCase{45, 1, -1, 0.5f, 1, 0}));

// Anti-aliasing with one-sample cells and the lattice unturned (angle −45):
// the q × q sub-samples of a pixel make up one whole fine tile, the q × q
// matrix, so the share is the count of its thresholds below the tone. The
// base index is always on the tile border, so every pixel is sub-sampled.
struct ShareCase {
    int16_t q;
    float tone;
    float direct;
    float mirrored;
};

class AntialiasShares : public ::testing::TestWithParam<ShareCase> {};

TEST_P(AntialiasShares, CountOverTheFineTile) {
    const ShareCase& c = GetParam();
    Render r(6, 5, 72, 60);
    r.p().antialias = 1;
    r.p().aaQuality = c.q;
    r.Fill(c.tone);
    r.Run(-45);
    ASSERT_EQ(r.host.result, 0);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            ASSERT_EQ(r.at(x, y), (x + y) % 2 == 1 ? c.direct : c.mirrored) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Qualities, AntialiasShares,
    ::testing::Values(ShareCase{2, 0.6f, 1.0f, 0.25f},                       // all 4; only 255 in mirror
                      ShareCase{2, 0.45f, 0.75f, 0.0f},                      // 255 stays above
                      ShareCase{3, 0.6f, 1.0f, float(2 * (1.0 / 9))},        // 255, 224
                      ShareCase{3, 0.45f, float(8 * (1.0 / 9)), 0.0f},       //
                      ShareCase{7, 0.6f, 1.0f, float(10 * (1.0 / 49))}));  // ten bytes above 204

struct CutoffCase {
    float tone;
    float expected;
};

class ToneCutoffs : public ::testing::TestWithParam<std::tuple<int16_t, CutoffCase>> {};

// With 2 × 2 cells the thresholds run from 0 to 1, so only the cut-offs keep
// the lightest tones at 0 and the darkest at 1.
TEST_P(ToneCutoffs, DecidedBeforeAnyLookup) {
    const int16_t antialias = std::get<0>(GetParam());
    const CutoffCase& c = std::get<1>(GetParam());
    Render r(12, 10, 72, 30);  // cell size 1.7
    r.p().antialias = antialias;
    r.p().aaQuality = 4;
    r.Fill(c.tone);
    r.Run(15);
    ASSERT_EQ(r.host.result, 0);
    for (float v : r.plane) ASSERT_EQ(v, c.expected) << c.tone;
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneCutoffs,
                         ::testing::Combine(::testing::Values(int16_t(0), int16_t(1)),
                                            ::testing::Values(CutoffCase{0.0f, 0}, CutoffCase{0.01f, 0},
                                                              CutoffCase{0.0159f, 0}, CutoffCase{0.984f, 1},
                                                              CutoffCase{0.99f, 1}, CutoffCase{1.0f, 1})));

TEST(Type1Screen, DensityShiftsTonesBeforeScreening) {
    struct Case {
        int16_t density;
        float tone;
        float expected;
    };
    const Case cases[] = {{50, 0.5f, 1}, {50, 0.75f, 1}, {50, 1.0f, 1}, {-50, 0.5f, 0}, {-50, 0.25f, 0}, {-50, 0.0f, 0}};
    for (const Case& c : cases) {
        Render r(20, 20, 150, 12);  // 9-sample cells from the dot cell
        r.p().density = c.density;
        r.Fill(c.tone);
        r.Run(30);
        ASSERT_EQ(r.host.result, 0);
        for (float v : r.plane) ASSERT_EQ(v, c.expected) << c.density << " " << c.tone;
    }
}

// Shifting the unturned lattice by one cell flips the block parity, which is
// what inverting does; both sides stay at non-negative lattice coordinates.
struct InvertCase {
    int dpi;
    int lines;
    int side;
    int16_t antialias;
};

class InvertEqualsOneCellShift : public ::testing::TestWithParam<InvertCase> {};

TEST_P(InvertEqualsOneCellShift, SameSamples) {
    const InvertCase& c = GetParam();
    auto render = [&](int16_t invert, int16_t offsetX) {
        return RenderRamp(30, 24, c.dpi, c.lines, -45, [&](FilterParameters& p) {
            p.antialias = c.antialias;
            p.aaQuality = 3;
            p.invert = invert;
            p.offsetX = offsetX;
        });
    };
    const std::vector<float> inverted = render(1, 0);
    EXPECT_TRUE(SameBits(inverted, render(0, int16_t(-c.side))));
    EXPECT_FALSE(SameBits(inverted, render(0, 0)));
}

INSTANTIATE_TEST_SUITE_P(Cells, InvertEqualsOneCellShift,
                         ::testing::Values(InvertCase{72, 10, 5, 0}, InvertCase{72, 10, 5, 1},
                                           InvertCase{150, 12, 9, 0}, InvertCase{150, 12, 9, 1}));

// The screen is anchored to the processing rectangle's coordinates: a
// sub-rectangle renders the same samples as the same region of a larger one.
TEST(Type1Screen, SubRectangleMatchesTheLargerRender) {
    for (int16_t antialias : {0, 1}) {
        Render whole(64, 48, 150, 20);
        whole.p().antialias = antialias;
        whole.p().aaQuality = 3;
        whole.p().offsetX = 5;
        whole.p().offsetY = -3;
        whole.p().density = 10;
        whole.FillRamp();
        const std::vector<float> source = whole.plane;
        whole.Run(15);
        ASSERT_EQ(whole.host.result, 0);

        const Rect part{13, 7, 33, 32};  // top, left, bottom, right
        Render sub(part.right - part.left, part.bottom - part.top, 150, 20);
        sub.p() = whole.p();
        sub.host.instance.processRect = part;
        for (int y = 0; y < sub.height; ++y)
            for (int x = 0; x < sub.width; ++x)
                sub.plane[size_t(y * sub.width + x)] = source[size_t((y + part.top) * whole.width + x + part.left)];
        sub.Run(15);
        ASSERT_EQ(sub.host.result, 0);
        for (int y = 0; y < sub.height; ++y)
            for (int x = 0; x < sub.width; ++x)
                ASSERT_EQ(sub.at(x, y), whole.at(x + part.left, y + part.top)) << antialias << ": " << x << ", " << y;
    }
}

// abortProc is asked once before the tiles are built and then at rows 0, 20,
// 40; stopping at call k keeps the rows before the stopped checkpoint
// halftoned and leaves the rest at their tones after the density step.
TEST(Type1Screen, StopKeepsTheRowsDoneAndReportsNothingBeyond) {
    const ScopedRenderThreads oneThread(1);
    const int width = 17;
    const int height = 50;
    Render full(width, height, 150, 20);
    full.p().density = 30;
    full.FillRamp();
    const std::vector<float> source = full.plane;
    full.Run(20, 1, 3);
    ASSERT_EQ(full.host.result, 0);
    const std::vector<std::pair<int32_t, int32_t>> progress = {{100, 300}, {100, 300}, {140, 300}, {180, 300}};
    EXPECT_EQ(full.host.progress, progress);

    struct Case {
        int abortAtCall;
        int rowsDone;  // -1: before the tiles, nothing touched
        size_t reports;
    };
    const Case cases[] = {{0, -1, 0}, {1, 0, 1}, {2, 20, 2}, {3, 40, 3}};
    for (const Case& c : cases) {
        Render r(width, height, 150, 20);
        r.p().density = 30;
        r.plane = source;
        r.host.abortAtCall = c.abortAtCall;
        r.Run(20, 1, 3);
        EXPECT_EQ(r.host.result, -128) << c.abortAtCall;
        const std::vector<std::pair<int32_t, int32_t>> reported(progress.begin(), progress.begin() + c.reports);
        EXPECT_EQ(r.host.progress, reported) << c.abortAtCall;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = size_t(y * width + x);
                float expected = source[i];
                if (y < c.rowsDone) {
                    expected = full.plane[i];
                } else if (c.rowsDone >= 0) {
                    expected = std::fmin(1.0f, float(30 * 0.01 + source[i]));
                }
                ASSERT_EQ(r.plane[i], expected) << c.abortAtCall << ": " << x << ", " << y;
            }
        }
    }
}

// Every allocation of the renderer can fail. A tile of a dot cell or the
// lookup tables is computed instead, with the bits of the whole render; an
// ordered matrix ends the run with -108 and the plane as it came (the density
// step has not run).
TEST(Type1Screen, OutOfMemoryComputesTheTableOrLeavesThePlane) {
    struct Case {
        int16_t antialias;
        int lines;  // 20: 5-sample cells from a matrix (fine: the dot cell); 8: 13-sample dot cells
        int allocations;  // the tiles, then the lookup tables
        int matrix;       // the allocation of the ordered matrix, -1 none
    };
    const Case cases[] = {{0, 20, 1, 0}, {0, 8, 2, -1}, {1, 20, 3, 1}, {1, 8, 3, -1}};
    for (const Case& c : cases) {
        Render whole(16, 12, 150, c.lines);
        whole.p().antialias = c.antialias;
        whole.p().density = 25;
        whole.FillRamp();
        whole.Run(45);
        ASSERT_EQ(whole.host.result, noErr);
        for (int fail = 0; fail < c.allocations; ++fail) {
            Render r(16, 12, 150, c.lines);
            r.p().antialias = c.antialias;
            r.p().density = 25;
            r.FillRamp();
            const std::vector<float> before = r.plane;
            FailAllocationAfter(fail);
            r.Run(45);
            FailAllocationAfter(-1);
            const bool matrix = fail == c.matrix;
            EXPECT_EQ(r.host.result, matrix ? -108 : noErr) << c.antialias << " " << c.lines << " " << fail;
            EXPECT_TRUE(SameBits(r.plane, matrix ? before : whole.plane))
                << c.antialias << " " << c.lines << " " << fail;
        }
    }
}

// Sub-samples counted from computed tiles give the bits of the built tiles:
// each sample's tone is the fine threshold of one of its own sub-samples, or
// one float step either side, where a region of sub-samples is decided at
// its bounds or counted one by one; both polarities, several angles, small
// and large cells, with the base tile computed or built.
TEST(Type1Screen, ComputedTilesMatchTheBuiltTilesAtTheirOwnThresholds) {
    struct TileCase {
        double cellSize;
        int q;
    };
    constexpr int kW = 48, kH = 40;
    for (const TileCase& c : {TileCase{9.3, 3}, TileCase{141.0, 8}, TileCase{200.4, 16}}) {
        const Tile base(c.cellSize, 0, c.q);
        const Tile fine(c.cellSize, 1, c.q);
        ASSERT_TRUE(base.values != nullptr && fine.values != nullptr);
        const ComputedTile baseComputed = ComputedTileFor(c.cellSize, 0, c.q);
        const ComputedTile fineComputed = ComputedTileFor(c.cellSize, 1, c.q);
        for (double angle : {0.0, 15.0, 75.0}) {
            for (int invert : {0, 1}) {
                std::vector<float> plane(size_t(kW) * kH);
                Type1Sampling s{};
                s.plane = plane.data();
                s.width = kW;
                s.dx = 7;
                s.dy = -5;
                const double theta = DegreesToRadians(angle + 45);
                s.cosTheta = PortableCos(theta);
                s.sinTheta = PortableSin(theta);
                s.antialias = 1;
                s.aaQuality = c.q;
                s.invert = invert;
                s.baseTile = base.values;
                s.baseSide = base.n;
                s.fineTile = fine.values;
                s.fineSide = fine.n;
                for (int y = 0; y < kH; ++y) {
                    for (int x = 0; x < kW; ++x) {
                        const int32_t xx = (x - s.dx) * c.q + (x * 3 + y) % c.q;
                        const int32_t yy = (y - s.dy + 1) * c.q + (x + y * 5) % c.q;
                        const LatticeCell cu = LatticeCellOf(RoundHalfAway(xx * s.cosTheta - yy * s.sinTheta), fine.n);
                        const LatticeCell cw = LatticeCellOf(RoundHalfAway(xx * s.sinTheta + yy * s.cosTheta), fine.n);
                        const float t = fine.at(cw.index, cu.index);
                        const bool direct = (((cu.block ^ cw.block) & 1) == 0) != (invert != 0);
                        const float threshold = direct ? t : float(1.0 - t);
                        const int step = (x + y) % 3;
                        plane[size_t(y * kW + x)] = step == 0   ? threshold
                                                    : step == 1 ? std::nextafter(threshold, 0.0f)
                                                                : std::nextafter(threshold, 1.0f);
                    }
                }
                Type1Sampling computed = s;
                computed.fineTile = nullptr;
                Type1Sampling computedFine = computed;
                computed.baseTile = nullptr;
                for (int y = 0; y < kH; ++y) {
                    for (int x = 0; x < kW; ++x) {
                        const float built = SampleType1Pixel(x, y, s);
                        ASSERT_EQ(SampleType1PixelComputed(x, y, computed, baseComputed, fineComputed), built)
                            << c.cellSize << " angle " << angle << " invert " << invert << " at " << x << ", " << y;
                        ASSERT_EQ(SampleType1PixelComputed(x, y, computedFine, baseComputed, fineComputed), built)
                            << c.cellSize << " angle " << angle << " invert " << invert << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

// Tiles far beyond what the process may hold are computed even where the
// budget would build them: the bits of the computed tiles, no large block.
TEST(Type1Screen, AbsurdTileSizeBeyondTheByteAllowanceIsComputed) {
    // 32767 dpi at one line: cells of 23170 samples, 16 × that with the fine tile.
    struct Case {
        int16_t antialias;
        int16_t scale;
    };
    for (const Case& c : {Case{1, 0}, Case{0, 100}}) {
        const auto render = [&](uint64_t budget) {
            Render r(8, 8, 32767, 1);
            r.p().antialias = c.antialias;
            r.p().aaQuality = 16;
            r.p().scale = c.scale;
            r.FillRamp();
            ForceScreenTableBudget(budget);
            ResetLargestBlockRequested();
            r.Run(45);
            RestoreScreenTableBudget();
            EXPECT_EQ(r.host.result, noErr);
            EXPECT_LE(LargestBlockRequested(), uint64_t(1) << 20);
            return r.plane;
        };
        EXPECT_TRUE(SameBits(render(UINT64_MAX), render(0))) << c.antialias;
    }
}

// A played-back block can hold anything: each value acts as the nearest value
// of its range, and the block itself is not changed.
struct AbsurdCase {
    const char* name;
    int16_t FilterParameters::*field;
    int16_t value;
    int16_t clamped;
};
// Test listings name the case instead of dumping its bytes.
void PrintTo(const AbsurdCase& c, std::ostream* os) { *os << c.name; }

class AbsurdParameters : public ::testing::TestWithParam<AbsurdCase> {};

TEST_P(AbsurdParameters, ActLikeTheClampedValue) {
    const AbsurdCase& c = GetParam();
    auto setup = [&](FilterParameters& p, int16_t value) {
        p.antialias = 1;
        p.aaQuality = 3;
        p.density = 5;
        p.*c.field = value;
    };
    Render absurd(24, 20, 72, 20);
    setup(absurd.p(), c.value);
    const FilterParameters stored = absurd.p();
    absurd.FillRamp();
    absurd.Run(30);
    EXPECT_EQ(absurd.host.result, 0);
    EXPECT_EQ(std::memcmp(&stored, &absurd.p(), sizeof stored), 0);
    const std::vector<float> clamped = RenderRamp(24, 20, 72, 20, 30, [&](FilterParameters& p) { setup(p, c.clamped); });
    EXPECT_TRUE(SameBits(absurd.plane, clamped));
}

INSTANTIATE_TEST_SUITE_P(
    Values, AbsurdParameters,
    ::testing::Values(AbsurdCase{"LinesZero", &FilterParameters::lines, 0, 1},
                      AbsurdCase{"LinesNegative", &FilterParameters::lines, -5, 1},
                      AbsurdCase{"LinesHigh", &FilterParameters::lines, 500, 120},
                      AbsurdCase{"AaQualityNegative", &FilterParameters::aaQuality, -3, 2},
                      AbsurdCase{"AaQualityZero", &FilterParameters::aaQuality, 0, 2},
                      AbsurdCase{"AaQualityOne", &FilterParameters::aaQuality, 1, 2},
                      AbsurdCase{"AaQualityHigh", &FilterParameters::aaQuality, 100, 16},
                      AbsurdCase{"ScaleHigh", &FilterParameters::scale, 30000, 100},
                      AbsurdCase{"ScaleNegative", &FilterParameters::scale, -7, 0},
                      AbsurdCase{"DensityHigh", &FilterParameters::density, 300, 50},
                      AbsurdCase{"DensityLow", &FilterParameters::density, -300, -50},
                      AbsurdCase{"OffsetXHigh", &FilterParameters::offsetX, 1000, 100},
                      AbsurdCase{"OffsetYLow", &FilterParameters::offsetY, -32768, -100},
                      AbsurdCase{"Invert", &FilterParameters::invert, 7, 1},
                      AbsurdCase{"Antialias", &FilterParameters::antialias, -2, 1}),
    [](const ::testing::TestParamInfo<AbsurdCase>& info) { return info.param.name; });

}  // namespace

namespace {

// The fast sampler gives the bits of SampleType1Pixel everywhere: cells from
// one sample to the dot cell's sizes, every sub-sample count class, angles all
// round, both polarities, and positions on both sides of the lattice origin.
TEST(Type1Screen, FastSamplerMatchesSampleType1Pixel) {
    const double PI = 3.141592653589793;
    const int width = 41, height = 29;
    std::vector<float> plane(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) plane[size_t(y * width + x)] = float(((x * 37 + y * 91) % 997) / 996.0);
    int mismatches = 0;
    for (double cellSize : {0.8, 2.2, 3.5, 5.0, 7.4, 8.6, 13.0}) {
        for (int q : {2, 3, 4, 7, 16}) {
            for (int antialias : {0, 1}) {
                if (!antialias && q != 2) continue;
                Tile base(cellSize, 0, q);
                Tile fine(cellSize, 1, q);
                for (int angle = 0; angle < 180; angle += 23) {
                    for (int invert : {0, 1}) {
                        Type1Sampling s{};
                        s.plane = plane.data();
                        s.width = width;
                        s.dx = 17 - 3 * angle;
                        s.dy = -11 + angle;
                        const double theta = PI / (180.0 / (angle + 45));
                        s.cosTheta = std::cos(theta);
                        s.sinTheta = std::sin(theta);
                        s.antialias = antialias;
                        s.aaQuality = q;
                        s.invert = invert;
                        s.baseTile = base.values;
                        s.baseSide = base.n;
                        s.fineTile = fine.values;
                        s.fineSide = fine.n;
                        Type1Lookup lookup{};
                        ASSERT_TRUE(BuildType1Lookup(s, &lookup));
                        for (int y = 0; y < height; ++y)
                            for (int x = 0; x < width; ++x) {
                                const float slow = SampleType1Pixel(x, y, s);
                                const float fast = SampleType1PixelFast(x, y, s, lookup);
                                if (std::memcmp(&slow, &fast, sizeof slow) != 0 && ++mismatches < 10)
                                    ADD_FAILURE() << "cell " << cellSize << " q " << q << " aa " << antialias
                                                  << " angle " << angle << " invert " << invert << " at " << x << ","
                                                  << y << ": " << fast << " instead of " << slow;
                            }
                        FreeType1Lookup(&lookup);
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
