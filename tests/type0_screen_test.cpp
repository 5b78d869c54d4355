#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "core/Memory.h"
#include "screens/DotCell.h"
#include "screens/Type0Screen.h"
#include "tests/TestHost.h"

namespace {

// ---------------------------------------------------------------------------
// Screen geometry

struct CellCase {
    double resolution;
    int lines;
    int scale;
    double cell;
    double halfDiagonal;
    int halfWidth;
};

class Type0CellGeometry : public ::testing::TestWithParam<CellCase> {};

TEST_P(Type0CellGeometry, CellHalfDiagonalAndWindow) {
    const CellCase& c = GetParam();
    const ScreenGeometry g = ScreenCellGeometry(c.resolution, c.lines, c.scale);
    EXPECT_NEAR(g.cell, c.cell, 1e-12);
    EXPECT_NEAR(g.half, c.cell * 0.5, 1e-12);
    EXPECT_NEAR(g.halfDiagonal, c.halfDiagonal, 1e-12);
    EXPECT_EQ(g.halfWidth, c.halfWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Rulings, Type0CellGeometry,
    ::testing::Values(CellCase{72.0, 60, 0, 3.0, 2.121320343559643, 3},    // base 1, raised to 3
                      CellCase{300.0, 60, 27, 6.35, 4.4901280605345, 7},   // base 5
                      CellCase{600.0, 60, 0, 10.0, 7.0710678118654755, 12},
                      CellCase{150.0, 60, 0, 3.0, 2.121320343559643, 3},   // 2.5 rounds away from zero to 3
                      CellCase{149.0, 60, 100, 4.0, 2.8284271247461903, 5},
                      CellCase{0.0, 60, 0, 3.0, 2.121320343559643, 3},     // resolution 0 or negative: the floor
                      CellCase{-300.0, 1, 100, 3.0, 2.121320343559643, 3}));

TEST(Type0ScreenGeometry, SmallestCellDiameter) {
    const ScreenGeometry g = ScreenCellGeometry(72.0, 60, 0);
    EXPECT_EQ(g.halfDiagonal + g.halfDiagonal, 4.242640687119286);
}

struct VectorCase {
    double angle;
    int accurate;
    double a;
    double ux, uy, vx, vy;
};

class Type0LatticeVectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(Type0LatticeVectors, AtCell6_35) {
    const VectorCase& c = GetParam();
    ScreenGeometry g = ScreenCellGeometry(300.0, 60, 27);
    SetLatticeVectors(&g, c.angle, c.accurate);
    EXPECT_EQ(g.a, c.a);
    const double tolerance = c.accurate ? 5e-5 : 0.0;
    EXPECT_NEAR(g.ux, c.ux, tolerance);
    EXPECT_NEAR(g.uy, c.uy, tolerance);
    EXPECT_NEAR(g.vx, c.vx, tolerance);
    EXPECT_NEAR(g.vy, c.vy, tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Angles, Type0LatticeVectors,
    ::testing::Values(VectorCase{0, 0, 0, 6, 0, 0, 6}, VectorCase{15, 0, 15, 6, 2, -2, 6},
                      VectorCase{45, 0, 45, 4, 4, -4, 4}, VectorCase{90, 0, 0, 6, 0, 0, 6},
                      VectorCase{135, 0, 45, 4, 4, -4, 4}, VectorCase{179, 0, 89, 0, 6, -6, 0},
                      VectorCase{105, 0, 15, 6, 2, -2, 6},
                      VectorCase{15, 1, 15, 6.1336, 1.6435, -1.6435, 6.1336},
                      VectorCase{0, 1, 0, 6.35, 0, 0, 6.35},
                      // Decimals keep their fraction: 22.5 is not 22.
                      VectorCase{112.5, 1, 22.5, 5.8666, 2.4300, -2.4300, 5.8666},
                      VectorCase{22.5, 0, 22.5, 6, 2, -2, 6},
                      // A negative angle (only playback stores one) is the same square lattice turned
                      // by 90 degrees: -75 screens as 15.
                      VectorCase{-75, 0, 15, 6, 2, -2, 6}, VectorCase{-90, 0, 0, 6, 0, 0, 6}));

// ---------------------------------------------------------------------------
// Start point

ScreenGeometry Geometry(double resolution, int lines, int scale, double angle, int accurate) {
    ScreenGeometry g = ScreenCellGeometry(resolution, lines, scale);
    SetLatticeVectors(&g, angle, accurate);
    return g;
}

bool InBox(const ScreenGeometry& g, double x, double y) {
    return -g.cell <= x && x < g.half && -g.cell <= y && y < g.half;
}

// Real lattice coordinates of (dx, dy) in the basis U, V.
std::pair<double, double> LatticeCoordinates(const ScreenGeometry& g, double dx, double dy) {
    const double det = g.ux * g.vy - g.uy * g.vx;
    return {(dx * g.vy - dy * g.vx) / det, (g.ux * dy - g.uy * dx) / det};
}

// The stepping rule, written out plainly. False when it has not reached the
// box after far more steps than the distance needs.
bool FollowRule(const ScreenGeometry& g, double& x, double& y) {
    for (int steps = 0; !InBox(g, x, y); ++steps) {
        if (steps == 20000) return false;
        if (x >= 0 && y >= 0) {
            x -= g.ux, y -= g.uy;
        } else if (x >= 0) {
            x += g.vx, y += g.vy;
        } else if (y >= 0) {
            x = x - g.vx - g.ux, y = y - g.vy - g.uy;
        } else {
            x += g.ux, y += g.uy;
        }
    }
    return true;
}

double DistanceToBoxSquared(const ScreenGeometry& g, double x, double y) {
    const double dx = x < -g.cell ? -g.cell - x : (x > g.half ? x - g.half : 0.0);
    const double dy = y < -g.cell ? -g.cell - y : (y > g.half ? y - g.half : 0.0);
    return dx * dx + dy * dy;
}

// Whether the lattice through (px, py) has a point in the box, and how near
// to the box its nearest point comes, by trying every point around the box.
std::pair<bool, double> BoxByBruteForce(const ScreenGeometry& g, double px, double py) {
    const auto [ci, cj] = LatticeCoordinates(g, -g.cell * 0.25 - px, -g.cell * 0.25 - py);
    bool any = false;
    double nearest = 1e300;
    for (int di = -4; di <= 4; ++di) {
        for (int dj = -4; dj <= 4; ++dj) {
            const double i = std::round(ci) + di, j = std::round(cj) + dj;
            const double x = px + i * g.ux + j * g.vx, y = py + i * g.uy + j * g.vy;
            any = any || InBox(g, x, y);
            nearest = std::fmin(nearest, DistanceToBoxSquared(g, x, y));
        }
    }
    return {any, nearest};
}

TEST(Type0StartPoint, OriginAlreadyInBox) {
    const ScreenGeometry g = Geometry(300.0, 60, 27, 45, 0);
    double x = 0, y = 0;
    FindStartPoint(g, &x, &y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
}

TEST(Type0StartPoint, FarOriginOfLargeImage) {
    // A plane taken from the far corner of a 32767-pixel image.
    for (double resolution : {200.0, 300.0}) {
        for (int accurate : {0, 1}) {
            for (int angle = 0; angle < 90; ++angle) {
                const ScreenGeometry g = Geometry(resolution, 60, 27, angle, accurate);
                const double px = 100 - 32767, py = -100 - 32767;
                double x = px, y = py;
                FindStartPoint(g, &x, &y);
                const auto [any, nearest] = BoxByBruteForce(g, px, py);
                if (any) EXPECT_TRUE(InBox(g, x, y)) << "a " << angle;
                else EXPECT_EQ(DistanceToBoxSquared(g, x, y), nearest) << "a " << angle;
            }
        }
    }
}

// Cell 3.81 has whole-pixel vectors far from its period; from these origins
// the stepping rule comes back to where it was without reaching the box.
struct CycleCase {
    int angle;
    double px, py;
    double x, y;  // where the search ends
};

class Type0StartCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(Type0StartCycle, SearchEndsAnyway) {
    const CycleCase& c = GetParam();
    const ScreenGeometry g = Geometry(200.0, 60, 27, c.angle, 0);
    double rx = c.px, ry = c.py;
    ASSERT_FALSE(FollowRule(g, rx, ry));
    double x = c.px, y = c.py;
    FindStartPoint(g, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
}

INSTANTIATE_TEST_SUITE_P(
    Cell3_81, Type0StartCycle,
    ::testing::Values(CycleCase{83, -100, -100, 0, 0},  // U = (0, 4), V = (-4, 0): (0, 0) is in the box
                      // U = (3, 3), V = (-3, 3): no lattice point in the box, (2, -1) lies 0.095 right of it
                      CycleCase{42, -100, -97, 2, -1}));

// Every combination ends on a lattice point: in the box whenever the lattice
// has one there, else one of the nearest; where the rule reaches the box by
// itself, exactly its point.
TEST(Type0StartPoint, EndsInBoxForSweepOfCellsAnglesAndOffsets) {
    const struct {
        double resolution;
        int lines;
        int scale;
    } cells[] = {{72, 60, 0}, {200, 60, 0}, {200, 60, 27}, {240, 60, 0}, {300, 60, 27}, {300, 60, 13},
                 {360, 60, 50}, {420, 60, 0}, {600, 60, 27}, {1200, 60, 31}, {2400, 60, 100}};
    const int offsets[] = {-100, -61, -7, 0, 3, 50, 100};
    const int rectOrigins[] = {0, 1, 333, 1500};
    int cycles = 0, outside = 0, runs = 0;
    for (const auto& cell : cells) {
        for (int accurate : {0, 1}) {
            for (int angle = 0; angle < 90; ++angle) {
                const ScreenGeometry g = Geometry(cell.resolution, cell.lines, cell.scale, angle, accurate);
                for (int ox : offsets) {
                    for (int oy : offsets) {
                        for (int origin : rectOrigins) {
                            const double px = ox - origin, py = oy - (origin == 333 ? 0 : origin);
                            double x = px, y = py;
                            FindStartPoint(g, &x, &y);
                            ++runs;
                            const auto [i, j] = LatticeCoordinates(g, x - px, y - py);
                            ASSERT_NEAR(i, std::round(i), 1e-6);
                            ASSERT_NEAR(j, std::round(j), 1e-6);
                            const auto [any, nearest] = BoxByBruteForce(g, px, py);
                            if (any) {
                                ASSERT_TRUE(InBox(g, x, y)) << "cell " << g.cell << " a " << angle << " accurate "
                                                             << accurate << " P " << px << "," << py;
                            } else {
                                ++outside;
                                ASSERT_EQ(DistanceToBoxSquared(g, x, y), nearest);
                            }
                            double rx = px, ry = py;
                            if (FollowRule(g, rx, ry)) {
                                ASSERT_EQ(x, rx);
                                ASSERT_EQ(y, ry);
                            } else {
                                ++cycles;
                            }
                        }
                    }
                }
            }
        }
    }
    // The sweep has to include walks on which the rule alone never ends, and
    // lattices without a point in the box.
    EXPECT_GT(cycles, 0);
    EXPECT_GT(outside, 0);
    RecordProperty("cycles", cycles);
    RecordProperty("outside", outside);
    RecordProperty("runs", runs);
}

// ---------------------------------------------------------------------------
// Placement

std::vector<DotRecord> Place(const ScreenGeometry& g, double x, double y, int width, int height) {
    DotList* list = CreateDotList(256);
    EXPECT_NE(list, nullptr);
    EXPECT_TRUE(PlaceDots(g, x, y, width, height, list));
    std::vector<DotRecord> dots(list->records, list->records + list->last + 1);
    FreeDotList(list);
    return dots;
}

TEST(Type0Placement, RowStartThenForwardThenBackward) {
    // cell 6 at a = 0: rows are columns of dots, U = (6, 0), V = (0, 6).
    const ScreenGeometry g = Geometry(360.0, 60, 0, 0, 0);
    const std::vector<DotRecord> dots = Place(g, 0, 0, 20, 14);
    const int expected[][2] = {{0, 0}, {0, 6}, {0, 12}, {6, 0}, {6, 6}, {6, 12},
                               {12, 0}, {12, 6}, {12, 12}, {18, 0}, {18, 6}, {18, 12}};
    ASSERT_EQ(dots.size(), std::size(expected));
    for (size_t k = 0; k < dots.size(); ++k) {
        EXPECT_EQ(dots[k].x, expected[k][0]) << k;
        EXPECT_EQ(dots[k].y, expected[k][1]) << k;
        EXPECT_EQ(dots[k].mean, 0.0);
    }
}

TEST(Type0Placement, SteepRowsWalkForwardToTheLeft) {
    // cell 6.35 at a = 45: U = (4, 4), V = (-4, 4), half 3.175.
    const ScreenGeometry g = Geometry(300.0, 60, 27, 45, 0);
    const std::vector<DotRecord> dots = Place(g, 0, 0, 8, 8);
    // Row 0: (0, 0); forward ends at (-4, 4), backward finds nothing in range.
    // Row 1: (4, 4), forward (0, 8), backward (8, 0). Row 2: (8, 8).
    const int expected[][2] = {{0, 0}, {4, 4}, {0, 8}, {8, 0}, {8, 8}};
    ASSERT_EQ(dots.size(), std::size(expected));
    for (size_t k = 0; k < dots.size(); ++k) {
        EXPECT_EQ(dots[k].x, expected[k][0]) << k;
        EXPECT_EQ(dots[k].y, expected[k][1]) << k;
    }
}

TEST(Type0Placement, TruncatesTowardZero) {
    const ScreenGeometry g = Geometry(300.0, 60, 27, 15, 1);
    const std::vector<DotRecord> dots = Place(g, -1.5, -2.75, 30, 30);
    ASSERT_FALSE(dots.empty());
    EXPECT_EQ(dots[0].x, -1);
    EXPECT_EQ(dots[0].y, -2);
}

// The placement walk written out plainly: every row walked point by point to
// its end.
std::vector<std::pair<int, int>> PlainWalk(const ScreenGeometry& g, double rx, double ry, int width, int height) {
    std::vector<std::pair<int, int>> dots;
    auto inRange = [&](double x, double y) {
        return x + g.half >= 0 && y + g.half >= 0 && x - g.half < width && y - g.half < height;
    };
    for (int k = 0;; ++k) {
        bool found = false;
        auto place = [&](double x, double y) {
            if (!inRange(x, y)) return;
            dots.push_back({int(x), int(y)});
            found = true;
        };
        place(rx, ry);
        double qx = rx + g.vx, qy = ry + g.vy;
        for (; !(g.a >= 45 ? qx + g.half < 0 : qy - g.half >= height); qx += g.vx, qy += g.vy) place(qx, qy);
        qx = rx - g.vx;
        qy = ry - g.vy;
        for (; !(g.a >= 45 ? qx - g.half >= width : qy + g.half < 0); qx -= g.vx, qy -= g.vy) place(qx, qy);
        if (!found && k > 4) return dots;
        rx += g.ux;
        ry += g.uy;
    }
}

// On planes far longer one way than the other the walk skips the points that
// cannot be in range; the list stays the plain walk's, dot for dot.
TEST(Type0Placement, LongStripsPlaceThePlainWalksDots) {
    const int sizes[][2] = {{3000, 2}, {2, 3000}, {1200, 7}, {5, 900}, {12000, 3}};
    for (const auto& size : sizes) {
        for (int angle : {0, 15, 44, 45, 60, 89}) {
            for (int accurate : {0, 1}) {
                // Cells 3 and 6.35: whole-pixel vectors, and vectors with fractions.
                const ScreenGeometry g = Geometry(72.0 + 228 * accurate, 60, 27 * accurate, angle, accurate);
                double x = 2, y = -1;
                FindStartPoint(g, &x, &y);
                std::vector<std::pair<int, int>> placed;
                for (const DotRecord& dot : Place(g, x, y, size[0], size[1])) placed.push_back({dot.x, dot.y});
                EXPECT_EQ(placed, PlainWalk(g, x, y, size[0], size[1]))
                    << size[0] << "x" << size[1] << " angle " << angle << " accurate " << accurate;
            }
        }
    }
}

// Every dot lies near the plane and is placed once, and every lattice point
// inside the plane carries a dot. (Points just outside the left or top edge
// can be missed: rows behind the start point are never walked.)
TEST(Type0Placement, CoversEveryLatticePointInThePlane) {
    const int width = 53, height = 41;
    // Whole-pixel vectors, so that the walk's repeated additions and the
    // products here give the same points.
    for (int angle : {0, 7, 15, 30, 44, 45, 60, 75, 89}) {
        for (double resolution : {72.0, 300.0, 600.0}) {
            const ScreenGeometry g = Geometry(resolution, 60, 27, angle, 0);
            double x = 37 % int(g.cell + 1), y = -5;
            FindStartPoint(g, &x, &y);
            std::multiset<std::pair<int, int>> placed;
            for (const DotRecord& dot : Place(g, x, y, width, height)) placed.insert({dot.x, dot.y});
            std::set<std::pair<int, int>> nearPlane, inPlane;
            for (int i = -60; i <= 60; ++i) {
                for (int j = -60; j <= 60; ++j) {
                    const double qx = x + i * g.ux + j * g.vx, qy = y + i * g.uy + j * g.vy;
                    if (qx + g.half >= 0 && qy + g.half >= 0 && qx - g.half < width && qy - g.half < height)
                        nearPlane.insert({int(qx), int(qy)});
                    if (qx >= 0 && qy >= 0 && qx < width && qy < height) inPlane.insert({int(qx), int(qy)});
                }
            }
            const std::set<std::pair<int, int>> distinct(placed.begin(), placed.end());
            EXPECT_EQ(distinct.size(), placed.size()) << "angle " << angle << " cell " << g.cell;
            for (const auto& dot : placed) EXPECT_EQ(nearPlane.count(dot), 1u) << dot.first << "," << dot.second;
            for (const auto& point : inPlane)
                EXPECT_EQ(placed.count(point), 1u) << "angle " << angle << " cell " << g.cell << " missing "
                                                   << point.first << "," << point.second;
        }
    }
}

// A part of the plane gets the whole plane's dots near it, in their order and
// moved to the part's corner: none missing whose centre is surely within half
// a cell of the part (a truncated centre lies less than a pixel from the
// real one), none that the whole plane does not have, none farther.
TEST(Type0Placement, PartOfThePlaneGetsTheWholePlanesDots) {
    struct Case {
        int width, height;
        Rect part;
    };
    const Case cases[] = {
        {300, 200, {80, 110, 130, 190}},  // inside
        {300, 200, {0, 0, 40, 30}},       // the start's corner
        {300, 200, {150, 240, 200, 300}}, // the far corner, reached by the last rows
        {300, 200, {99, 0, 100, 300}},    // one row across
        {300, 200, {0, 149, 200, 150}},   // one column down
        {300, 200, {0, 0, 200, 299}},     // all but a column
        {3000, 4, {0, 2000, 4, 2100}},    // a stretch of a long strip
        {4, 3000, {1500, 0, 1600, 4}},
    };
    int dots = 0;
    for (const Case& c : cases) {
        for (int angle : {0, 7, 30, 45, 60, 89}) {
            for (int accurate : {0, 1}) {
                const ScreenGeometry g = Geometry(72.0 + 228 * accurate, 60, 27 * accurate, angle, accurate);
                double x = -37, y = -111;
                FindStartPoint(g, &x, &y);
                const std::vector<DotRecord> whole = Place(g, x, y, c.width, c.height);
                DotList* list = CreateDotList(256);
                ASSERT_NE(list, nullptr);
                ASSERT_TRUE(PlaceDotsNear(g, x, y, c.width, c.height, c.part, list));
                const std::vector<DotRecord> part(list->records, list->records + list->last + 1);
                FreeDotList(list);
                const Rect& p = c.part;
                auto inside = [&](const DotRecord& d) {
                    return d.x - 1 >= p.left - g.half && d.x + 1 <= p.right + g.half &&
                           d.y - 1 >= p.top - g.half && d.y + 1 <= p.bottom + g.half;
                };
                size_t k = 0;
                int wrong = 0;
                for (const DotRecord& dot : part) {
                    const int px = dot.x + p.left, py = dot.y + p.top;
                    while (k < whole.size() && !(whole[k].x == px && whole[k].y == py)) wrong += inside(whole[k++]);
                    wrong += k == whole.size();  // not the whole plane's, or out of order
                    ++k;
                    wrong += px + g.half + 1 < p.left || py + g.half + 1 < p.top || px - g.half >= p.right ||
                             py - g.half >= p.bottom;
                }
                for (; k < whole.size(); ++k) wrong += inside(whole[k]);
                EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " part " << p.top << "," << p.left << ","
                                    << p.bottom << "," << p.right << " angle " << angle << " accurate " << accurate;
                dots += int(part.size());
            }
        }
    }
    EXPECT_GT(dots, 0);
}

TEST(Type0Placement, FailedGrowthReported) {
    const ScreenGeometry g = Geometry(72.0, 60, 0, 0, 0);
    DotList* list = CreateDotList(256);
    ASSERT_NE(list, nullptr);
    FailAllocationAfter(0);
    const bool placed = PlaceDots(g, 0, 0, 100, 100, list);
    FailAllocationAfter(-1);
    EXPECT_FALSE(placed);
    EXPECT_EQ(list->last, 255);
    EXPECT_EQ(list->capacity, 256);
    FreeDotList(list);
}

TEST(Type0DotList, GrowsByDoublingAndKeepsRecords) {
    for (int32_t capacity : {256, 1, 0}) {
        DotList* list = CreateDotList(capacity);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->last, -1);
        for (int k = 0; k < 600; ++k) ASSERT_TRUE(AppendDot(list, k, -k, k * 0.5));
        EXPECT_EQ(list->last, 599);
        if (capacity == 256) EXPECT_EQ(list->capacity, 1024);
        for (int k = 0; k < 600; ++k) {
            ASSERT_EQ(list->records[k].x, k);
            ASSERT_EQ(list->records[k].y, -k);
            ASSERT_EQ(list->records[k].mean, k * 0.5);
        }
        FreeDotList(list);
    }
}

TEST(Type0DotList, CreationFailures) {
    for (int successes : {0, 1}) {
        FailAllocationAfter(successes);
        DotList* list = CreateDotList(256);
        FailAllocationAfter(-1);
        EXPECT_EQ(list, nullptr) << "failing allocation " << successes;
    }
}

// ---------------------------------------------------------------------------
// Window mean

struct WindowCase {
    int x, y;
    int markX, markY;  // the one sample holding 1.0
    double mean;
};

class Type0WindowMean : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Type0WindowMean, SixBySixWindowClippedToPlane) {
    const WindowCase& c = GetParam();
    std::vector<float> plane(20 * 16, 0.0f);
    plane[size_t(c.markY * 20 + c.markX)] = 1.0f;
    EXPECT_DOUBLE_EQ(WindowMean(3, c.x, c.y, Rect{0, 0, 16, 20}, plane.data()), c.mean);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Type0WindowMean,
    ::testing::Values(WindowCase{10, 8, 7, 5, 1.0 / 36}, WindowCase{10, 8, 12, 10, 1.0 / 36},
                      WindowCase{10, 8, 13, 8, 0.0}, WindowCase{10, 8, 10, 11, 0.0},
                      WindowCase{0, 0, 2, 2, 1.0 / 9},      // rows and columns 0..2
                      WindowCase{19, 15, 19, 15, 1.0 / 16},  // rows 12..15, columns 16..19
                      WindowCase{40, 8, 19, 8, 0.0},         // empty intersection
                      WindowCase{-3, 8, 0, 8, 0.0}));

// A cell of about 12,000 pixels (12000 dpi at 1 line) near the right edge of a
// 20,000-pixel plane: the window's right edge lies past the 16-bit range and
// must not wrap round to the left of the plane.
TEST(Type0WindowMean, EdgePastSixteenBitRangeDoesNotWrap) {
    const int width = 20000, x = 18000, halfWidth = 15039;
    std::vector<float> plane(width, 0.0f);
    for (int column = x - halfWidth; column < width; ++column) plane[size_t(column)] = 1.0f;
    EXPECT_DOUBLE_EQ(WindowMean(halfWidth, x, 0, Rect{0, 0, 1, int16_t(width)}, plane.data()), 1.0);
}

// ---------------------------------------------------------------------------
// The renderer

struct Render {
    TestHost host;
    int width, height;
    std::vector<float> plane;
    Render(int w, int h, float value, int dpi = 300)
        : host(plugInModeGrayScale, 1, w, h, dpi), width(w), height(h), plane(size_t(w * h), value) {}
    FilterParameters& p() { return host.parameters; }
    void Run(double angle = 45, int planesDone = 0, int planesTotal = 1) {
        RenderHostPlane(host, RenderType0Screen, angle, width, height, plane.data(), planesDone, planesTotal);
    }
    double Ink(int margin) const {
        double ink = 0;
        int samples = 0;
        for (int y = margin; y < height - margin; ++y) {
            for (int x = margin; x < width - margin; ++x) {
                ink += 1.0 - std::fmin(1.0, std::fmax(0.0, double(plane[size_t(y * width + x)])));
                ++samples;
            }
        }
        return ink / samples;
    }
};

// The samples that some footprint covers, from the dots the renderer places.
std::vector<bool> Footprints(Render& r, double angle) {
    const FilterParameters& p = r.p();
    ScreenGeometry g = ScreenCellGeometry(ResolutionToDouble(r.host.record.imageHRes), p.lines, p.scale);
    SetLatticeVectors(&g, angle, p.accurateDensity);
    double x = p.offsetX, y = p.offsetY;
    FindStartPoint(g, &x, &y);
    const int h = (int(g.halfDiagonal + g.halfDiagonal) + 2) | 1;  // plain cell side, odd
    std::vector<bool> covered(size_t(r.width * r.height), false);
    for (const DotRecord& dot : Place(g, x, y, r.width, r.height)) {
        for (int yy = dot.y - h / 2; yy < dot.y + h / 2; ++yy) {
            for (int xx = dot.x - h / 2; xx < dot.x + h / 2; ++xx) {
                if (xx >= 0 && yy >= 0 && xx < r.width && yy < r.height) covered[size_t(yy * r.width + xx)] = true;
            }
        }
    }
    return covered;
}

struct UniformCase {
    float value;
    int invert;
    float footprint;  // what every covered sample becomes
    float elsewhere;
};

class Type0UniformPlane : public ::testing::TestWithParam<UniformCase> {};

TEST_P(Type0UniformPlane, DotsAreEmptyOrSolid) {
    const UniformCase& c = GetParam();
    Render r(37, 29, c.value);
    r.p().lines = 45;
    r.p().invert = int16_t(c.invert);
    r.Run(30);
    EXPECT_EQ(r.host.result, noErr);
    const std::vector<bool> covered = Footprints(r, 30);
    for (size_t k = 0; k < r.plane.size(); ++k) ASSERT_EQ(r.plane[k], covered[k] ? c.footprint : c.elsewhere) << k;
}

INSTANTIATE_TEST_SUITE_P(Tones, Type0UniformPlane,
                         ::testing::Values(UniformCase{1.0f, 0, 1.0f, 1.0f}, UniformCase{1.0f, 1, 1.0f, 0.0f},
                                           UniformCase{0.0f, 0, 0.0f, 1.0f}, UniformCase{0.0f, 1, 0.0f, 0.0f}));

TEST(Type0Screen, PositiveDensityCanLeaveNothingInked) {
    Render r(30, 30, 0.7f);
    r.p().density = 50;
    r.Run();
    for (float v : r.plane) ASSERT_EQ(v, 1.0f);
}

TEST(Type0Screen, AccurateDensityInkFollowsTone) {
    for (float m : {0.2f, 0.5f, 0.8f}) {
        Render r(120, 120, m, 600);  // cell 10
        r.p().accurateDensity = 1;
        r.Run(15);
        EXPECT_NEAR(r.Ink(20), 1.0 - m, 0.03) << "tone " << m;
    }
}

TEST(Type0Screen, RoundedLatticeIsDenser) {
    Render r(120, 120, 0.5f);
    r.p().scale = 27;  // cell 6.35, period 5.66 at 45 degrees
    r.Run(45);
    EXPECT_NEAR(r.Ink(20), 0.66, 0.03);
}

TEST(Type0Screen, AntialiasedEdgesGiveIntermediateTones) {
    Render r(60, 60, 0.5f, 600);
    r.p().antialias = 1;
    r.p().aaQuality = 4;
    r.p().accurateDensity = 1;
    r.Run(15);
    EXPECT_EQ(r.host.result, noErr);
    int partial = 0;
    for (float v : r.plane) partial += v > 0.0f && v < 1.0f;
    EXPECT_GT(partial, 0);
    EXPECT_NEAR(r.Ink(10), 0.5, 0.03);
}

TEST(Type0Screen, ScreenAnchoredAtOffsetInRectCoordinates) {
    // The offsets are in the coordinates of the processing rectangle: moving
    // the rectangle and the offsets by the same amount gives the same plane.
    Render whole(40, 30, 0.0f);
    for (size_t k = 0; k < whole.plane.size(); ++k) whole.plane[k] = float((k * 37) % 101) / 100.0f;
    Render part(40, 30, 0.0f);
    part.plane = whole.plane;
    whole.p().offsetX = 9;
    whole.p().offsetY = 4;
    part.p().offsetX = 18;
    part.p().offsetY = 8;
    part.host.instance.processRect = Rect{4, 9, 34, 49};
    whole.Run(30);
    part.Run(30);
    EXPECT_EQ(whole.plane, part.plane);
}

TEST(Type0Screen, ProgressSequence) {
    const ScopedRenderThreads oneThread(1);
    Render r(70, 70, 0.5f);
    r.p().lines = 50;  // cell 6 at a = 0: 13 × 13 dots, checkpoints at records 0, 40, 80, 120, 160
    r.Run(0, 2, 3);
    ASSERT_EQ(r.host.result, noErr);
    const int expected[] = {0, 20, 20, 29, 38, 48, 57, 60, 60, 69, 78, 88, 97};
    ASSERT_EQ(r.host.progress.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        EXPECT_EQ(r.host.progress[k].first, 200 + expected[k]) << k;
        EXPECT_EQ(r.host.progress[k].second, 300);
    }
    EXPECT_EQ(r.host.abortCalls, int(std::size(expected)));
}

struct StopCase {
    int abortAtCall;
    bool planeUntouched;
    size_t reports;
};

class Type0Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Type0Stop, CancelledAtCheckpoint) {
    const ScopedRenderThreads oneThread(1);
    const StopCase& c = GetParam();
    Render r(70, 70, 0.5f);
    r.p().lines = 50;
    r.host.abortAtCall = c.abortAtCall;
    r.Run(0);
    EXPECT_EQ(r.host.result, userCanceledErr);
    EXPECT_EQ(r.host.progress.size(), c.reports);
    EXPECT_EQ(r.host.abortCalls, c.abortAtCall + 1);
    bool untouched = true;
    for (float v : r.plane) untouched = untouched && v == 0.5f;
    EXPECT_EQ(untouched, c.planeUntouched);
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, Type0Stop,
                         ::testing::Values(StopCase{0, true, 0},    // before anything is allocated
                                           StopCase{1, true, 1},    // after placement
                                           StopCase{3, true, 3},    // during measurement
                                           StopCase{7, true, 7},    // after measurement
                                           StopCase{8, false, 8},   // first dot: background already filled
                                           StopCase{11, false, 11}));

struct MemoryCase {
    const char* what;
    int successes;  // allocations that succeed before the failing one
    int antialias;
    int width;
    bool table;  // the block refused is a table, computed instead
};
// Test listings name the case instead of dumping its bytes.
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.what; }

class Type0OutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

// A dot list that cannot be had ends the run with the plane untouched; a
// cell or its sorted copy is computed instead, with the bits of the cells.
TEST_P(Type0OutOfMemory, ListEndsTheRunAndTableIsComputed) {
    const MemoryCase& c = GetParam();
    Render whole(c.width, c.width, 0.5f);
    whole.p().antialias = int16_t(c.antialias);
    whole.Run();
    ASSERT_EQ(whole.host.result, noErr);
    Render r(c.width, c.width, 0.5f);
    r.p().antialias = int16_t(c.antialias);
    FailAllocationAfter(c.successes);
    r.Run();
    FailAllocationAfter(-1);
    if (c.table) {
        EXPECT_EQ(r.host.result, noErr) << c.what;
        EXPECT_EQ(r.plane, whole.plane) << c.what;
        return;
    }
    EXPECT_EQ(r.host.result, memFullErr) << c.what;
    for (float v : r.plane) ASSERT_EQ(v, 0.5f) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Allocations, Type0OutOfMemory,
                         ::testing::Values(MemoryCase{"list header", 0, 0, 20, false},
                                           MemoryCase{"list records", 1, 0, 20, false},
                                           MemoryCase{"list growth", 2, 0, 200, false},
                                           MemoryCase{"fine cell", 2, 1, 20, true},
                                           MemoryCase{"plain cell", 3, 1, 20, true},
                                           MemoryCase{"sorted fine cell", 4, 1, 20, true},
                                           MemoryCase{"plain cell alone", 2, 0, 20, true}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name) ch = ch == ' ' ? '_' : ch;
                             return name;
                         });

// Cells far beyond what the process may hold are computed even where the
// budget would build them: the bits of the computed cells, no large block.
TEST(Type0Screen, HugeCellBeyondTheByteAllowanceIsComputed) {
    for (int antialias : {0, 1}) {
        const auto render = [&](uint64_t budget) {
            Render r(16, 16, 0.5f, 32767);
            r.p().lines = 1;
            r.p().scale = 100;
            r.p().aaQuality = 16;
            r.p().antialias = int16_t(antialias);
            for (size_t i = 0; i < r.plane.size(); ++i) r.plane[i] = float(i % 7) / 6.0f;
            ForceScreenTableBudget(budget);
            ResetLargestBlockRequested();
            r.Run();
            RestoreScreenTableBudget();
            EXPECT_EQ(r.host.result, noErr) << antialias;
            EXPECT_LE(LargestBlockRequested(), uint64_t(1) << 20) << antialias;
            return r.plane;
        };
        EXPECT_EQ(render(UINT64_MAX), render(0)) << antialias;
    }
}

// Out-of-range fields screen exactly like the nearest in-range value, and the
// stored block is left as it was.
struct ClampCase {
    const char* field;
    int16_t absurd;
    int16_t clamped;
};

class Type0Clamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(Type0Clamp, ScreensAsNearestInRangeValue) {
    const ClampCase& c = GetParam();
    const ParameterInfo* info = nullptr;
    for (const ParameterInfo& row : kParameterTable) {
        if (std::strcmp(row.field, c.field) == 0) info = &row;
    }
    ASSERT_NE(info, nullptr);
    Render absurd(41, 33, 0.0f, 600);
    for (size_t k = 0; k < absurd.plane.size(); ++k) absurd.plane[k] = float((k * 13) % 29) / 28.0f;
    Render clamped(41, 33, 0.0f, 600);
    clamped.plane = absurd.plane;
    for (Render* r : {&absurd, &clamped}) {
        r->p().antialias = 1;
        r->p().aaQuality = 3;
    }
    ParameterField(absurd.p(), *info) = c.absurd;
    ParameterField(clamped.p(), *info) = c.clamped;
    const FilterParameters before = absurd.p();
    absurd.Run(20);
    clamped.Run(20);
    EXPECT_EQ(absurd.host.result, clamped.host.result);
    EXPECT_EQ(absurd.plane, clamped.plane);
    EXPECT_EQ(std::memcmp(&before, &absurd.p(), sizeof before), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Type0Clamp,
    ::testing::Values(ClampCase{"lines", 0, 1}, ClampCase{"lines", -7, 1}, ClampCase{"lines", 500, 120},
                      ClampCase{"scale", -50, 0}, ClampCase{"scale", 30000, 100},
                      ClampCase{"density", -80, -50}, ClampCase{"density", 32767, 50},
                      ClampCase{"aaQuality", 0, 2}, ClampCase{"aaQuality", -3, 2}, ClampCase{"aaQuality", 99, 16},
                      ClampCase{"offsetX", -32768, -100}, ClampCase{"offsetY", 1000, 100},
                      ClampCase{"invert", -1, 1}, ClampCase{"invert", 7, 1}, ClampCase{"antialias", 2, 1},
                      ClampCase{"accurateDensity", -32768, 1}));

TEST(Type0Screen, HostResolutionOfAnyValue) {
    for (Fixed resolution : {Fixed(0), Fixed(-1), Fixed(-300) * 65536, Fixed(0x80000000u), Fixed(0x7FFFFFFF)}) {
        Render r(24, 24, 0.5f);
        r.host.record.imageHRes = resolution;
        r.p().lines = 60;
        r.Run();
        EXPECT_TRUE(r.host.result == noErr || r.host.result == memFullErr) << resolution;
    }
}

}  // namespace
