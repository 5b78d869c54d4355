#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Memory.h"
#include "screens/DotCell.h"

namespace {

constexpr double kSmallestDiameter = 4.242640687119286;  // 3 × √2

// Owns one table for the length of a test.
struct Cell {
    float* values = nullptr;
    int n = -1;
    Cell(double diameter, int supersample, int factor) { values = BuildDotCell(diameter, supersample, factor, &n); }
    ~Cell() { FreeBlock(values); }
    float at(int i, int j) const { return values[i * n + j]; }
};

TEST(DotCell, SmallestCellRowThroughTheCentre) {
    Cell cell(kSmallestDiameter, 0, 2);
    ASSERT_NE(cell.values, nullptr);
    ASSERT_EQ(cell.n, 7);
    const double row3[7] = {1.0, 0.9524, 0.2344, 0.0299, 0.5236, 1.0, 1.0};
    for (int j = 0; j < 7; ++j) EXPECT_NEAR(cell.at(3, j), row3[j], 5e-5) << "column " << j;
    // The centre sits 0.2071067 before the middle sample, so (3, 3) is the
    // sample nearest to it and holds the smallest value.
    const float* smallest = std::min_element(cell.values, cell.values + 49);
    EXPECT_EQ(smallest - cell.values, 3 * 7 + 3);
}

TEST(DotCell, SmallestCellBorderRowsAndColumnsAreFull) {
    Cell cell(kSmallestDiameter, 0, 1);
    ASSERT_NE(cell.values, nullptr);
    for (int edge : {0, 5, 6}) {
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(cell.at(edge, k), 1.0f) << "row " << edge << " column " << k;
            EXPECT_EQ(cell.at(k, edge), 1.0f) << "row " << k << " column " << edge;
        }
    }
}

struct SideCase {
    double diameter;
    int supersample;
    int factor;
    int n;
};

class DotCellSide : public ::testing::TestWithParam<SideCase> {};

TEST_P(DotCellSide, OddCountThenFactor) {
    const SideCase& c = GetParam();
    Cell cell(c.diameter, c.supersample, c.factor);
    ASSERT_NE(cell.values, nullptr);
    EXPECT_EQ(cell.n, c.n);
    const int last = cell.n - 1;
    for (auto [i, j] : {std::pair{0, 0}, {0, last}, {last, 0}, {last, last}}) EXPECT_EQ(cell.at(i, j), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DotCellSide,
                         ::testing::Values(SideCase{kSmallestDiameter, 0, 1, 7}, SideCase{5.0, 0, 1, 7},
                                           SideCase{5.99, 0, 1, 7}, SideCase{6.0, 0, 1, 9},
                                           SideCase{kSmallestDiameter, 1, 2, 14},
                                           SideCase{kSmallestDiameter, 1, 3, 21},
                                           SideCase{14.142135623730951, 1, 16, 272},
                                           SideCase{1.4142135623730951, 1, 2, 6}));

TEST(DotCell, SupersampledCellUsesScaledDiameterAndCentre) {
    Cell cell(kSmallestDiameter, 1, 2);
    ASSERT_NE(cell.values, nullptr);
    ASSERT_EQ(cell.n, 14);
    // D' = 8.485281374238571, so r = 6; the centre is at 6.2928933 and sample
    // (6, 6) lies 0.2928933 × √2 from it, inside the circular stage.
    const double d = 0.2928933 * std::sqrt(2.0);
    EXPECT_NEAR(cell.at(6, 6), d * d * 3.141592653589793 / 36.0, 1e-7);
    const float* smallest = std::min_element(cell.values, cell.values + 14 * 14);
    EXPECT_EQ(smallest - cell.values, 6 * 14 + 6);
}

TEST(DotCell, FactorIgnoredWithoutSupersampling) {
    Cell reference(7.5, 0, 1);
    ASSERT_NE(reference.values, nullptr);
    for (int factor : {0, 2, 16, -3}) {
        Cell cell(7.5, 0, factor);
        ASSERT_NE(cell.values, nullptr);
        ASSERT_EQ(cell.n, reference.n);
        EXPECT_EQ(std::memcmp(cell.values, reference.values, sizeof(float) * size_t(cell.n * cell.n)), 0)
            << "factor " << factor;
    }
}

TEST(DotCell, ValuesInRangeAndNeverDecreaseWithDistance) {
    for (double diameter : {kSmallestDiameter, 6.0, 8.98, 14.142135623730951, 25.3}) {
        for (int factor : {1, 4}) {
            Cell cell(diameter, factor > 1, factor);
            ASSERT_NE(cell.values, nullptr);
            const double m = cell.n * 0.5 - 0.7071067;
            std::vector<std::pair<double, float>> byDistance;
            for (int i = 0; i < cell.n; ++i) {
                for (int j = 0; j < cell.n; ++j) byDistance.emplace_back(std::hypot(j - m, i - m), cell.at(i, j));
            }
            std::sort(byDistance.begin(), byDistance.end());
            for (size_t k = 0; k < byDistance.size(); ++k) {
                ASSERT_GE(byDistance[k].second, 0.0f);
                ASSERT_LE(byDistance[k].second, 1.0f);
                if (k > 0) {
                    ASSERT_GE(byDistance[k].second, byDistance[k - 1].second)
                        << "diameter " << diameter << " factor " << factor << " distance " << byDistance[k].first;
                }
            }
            // The dot has filled its cell at half the diagonal.
            const double hx = diameter * factor * 0.5;
            for (const auto& [distance, value] : byDistance) {
                if (distance >= hx) ASSERT_EQ(value, 1.0f);
            }
        }
    }
}

// The bounds of a box hold every value of the box, tightly enough to decide
// a box of a large cell: boxes anywhere in the cell (through the centre,
// across the ring where the sides cut the dot, in the full corners), of one
// sample to 16 × 16, in plain and supersampled cells.
TEST(DotCell, ValueBoundsHoldEveryValueOfTheirBox) {
    struct BoundsCase {
        double diameter;
        int supersample, factor;
    };
    for (const BoundsCase& c : {BoundsCase{kSmallestDiameter, 0, 1}, BoundsCase{25.3, 1, 3},
                                BoundsCase{145.0, 1, 16}, BoundsCase{1414.2, 0, 1}}) {
        Cell cell(c.diameter, c.supersample, c.factor);
        ASSERT_NE(cell.values, nullptr);
        const DotCellGeometry g = DotCellGeometryFor(c.diameter, c.supersample, c.factor);
        ASSERT_EQ(g.n, cell.n);
        double widest = 0;
        for (int k = 0; k < 3000; ++k) {
            const int64_t side = std::min<int64_t>(1 + (k * 7) % 16, cell.n);
            const int64_t i0 = (int64_t(k) * 7919) % (cell.n - side + 1);
            const int64_t j0 = (int64_t(k) * 104729 + k / 3) % (cell.n - side + 1);
            const DotCellBox box{i0, i0 + side - 1, j0, j0 + side - 1};
            const double least = DotCellLeastValue(g, box);
            const double greatest = DotCellGreatestValue(g, box);
            float lo = 2.0f, hi = -1.0f;
            for (int64_t i = box.i0; i <= box.i1; ++i) {
                for (int64_t j = box.j0; j <= box.j1; ++j) {
                    const float v = cell.at(int(i), int(j));
                    ASSERT_GT(double(v), least) << c.diameter << " at " << i << ", " << j;
                    ASSERT_LT(double(v), greatest) << c.diameter << " at " << i << ", " << j;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            // Off the centre's row and column the nearest and farthest
            // corners are samples of the box: the bounds are its values but
            // for the margin, so a box is undecided only for a threshold
            // within a few millionths of them.
            const auto passesCentre = [&](int64_t k0, int64_t k1) { return k0 <= g.m + 1 && k1 >= g.m - 1; };
            if (!passesCentre(box.i0, box.i1) && !passesCentre(box.j0, box.j1))
                widest = std::max(widest, (greatest - hi) + (lo - least));
        }
        EXPECT_LT(widest, 1e-5) << c.diameter;
    }
}

TEST(DotCell, FailedAllocationStillReportsSide) {
    int n = -1;
    FailAllocationAfter(0);
    float* cell = BuildDotCell(kSmallestDiameter, 1, 2, &n);
    FailAllocationAfter(-1);
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(n, 14);
}

TEST(DotCell, HugeCellFailsWithoutOverflow) {
    // 32767 dpi at one line, enlarged 100 %, supersampled 16 times: the side
    // fits an int, its square does not fit 32 bits and the bytes exceed the cap.
    int n = -1;
    float* cell = BuildDotCell(65536.0 * 1.4142135623730951, 1, 16, &n);
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(n, 92683 * 16);
}

}  // namespace
