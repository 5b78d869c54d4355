#include "screens/Type0Screen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/Memory.h"
#include "core/Numeric.h"
#include "core/PortableMath.h"
#include "core/Rect.h"
#include "core/RenderThreads.h"
#include "core/ScreenSettings.h"
#include "screens/DotCell.h"
#include "screens/DotRasterizer.h"
#include "screens/ScreenTables.h"

namespace {

constexpr int32_t kInitialDotCapacity = 256;

// The stepping rule needs a few steps per cell of distance; this bound is only
// reached by a walk that runs away, which then falls back to the direct search.
constexpr int64_t kMaxStartSteps = int64_t(1) << 24;

bool InStartBox(const ScreenGeometry& g, double x, double y) {
    return -g.cell <= x && x < g.half && -g.cell <= y && y < g.half;
}

// How far (x, y) lies outside the start box, squared; 0 on its closed hull.
double DistanceToStartBoxSquared(const ScreenGeometry& g, double x, double y) {
    const double dx = x < -g.cell ? -g.cell - x : (x > g.half ? x - g.half : 0.0);
    const double dy = y < -g.cell ? -g.cell - y : (y > g.half ? y - g.half : 0.0);
    return dx * dx + dy * dy;
}

// The lattice point origin + i·U + j·V in the start box, found directly: the
// box's corners bound the lattice coordinates of every point inside it, so the
// whole-number pairs in that range (widened by one against rounding) are tried
// in a fixed order, i outer and j inner, and the first inside wins. When none
// is inside, the first of the nearest is taken.
void SolveStartPoint(const ScreenGeometry& g, double* x, double* y) {
    const double det = g.ux * g.vy - g.uy * g.vx;
    if (!(det != 0.0)) return;  // no lattice to solve in; the origin is a lattice point
    const double corners[4][2] = {{-g.cell, -g.cell}, {-g.cell, g.half}, {g.half, -g.cell}, {g.half, g.half}};
    double minI = 0, maxI = 0, minJ = 0, maxJ = 0;
    for (int c = 0; c < 4; ++c) {
        const double dx = corners[c][0] - *x;
        const double dy = corners[c][1] - *y;
        const double i = (dx * g.vy - dy * g.vx) / det;
        const double j = (g.ux * dy - g.uy * dx) / det;
        if (c == 0 || i < minI) minI = i;
        if (c == 0 || i > maxI) maxI = i;
        if (c == 0 || j < minJ) minJ = j;
        if (c == 0 || j > maxJ) maxJ = j;
    }
    double bestX = *x, bestY = *y, bestDistance = -1.0;
    for (int64_t i = int64_t(std::floor(minI)) - 1; i <= int64_t(std::ceil(maxI)) + 1; ++i) {
        for (int64_t j = int64_t(std::floor(minJ)) - 1; j <= int64_t(std::ceil(maxJ)) + 1; ++j) {
            const double qx = *x + double(i) * g.ux + double(j) * g.vx;
            const double qy = *y + double(i) * g.uy + double(j) * g.vy;
            if (InStartBox(g, qx, qy)) {
                *x = qx;
                *y = qy;
                return;
            }
            const double distance = DistanceToStartBoxSquared(g, qx, qy);
            if (bestDistance < 0.0 || distance < bestDistance) {
                bestDistance = distance;
                bestX = qx;
                bestY = qy;
            }
        }
    }
    *x = bestX;
    *y = bestY;
}

// A rectangle of plane pixels; the points in range of it are the dot centres
// within half a cell of it, whose dots may reach it.
struct Extent {
    double left, top, right, bottom;
};

Extent PlaneExtent(int32_t width, int32_t height) { return Extent{0.0, 0.0, double(width), double(height)}; }

bool InRange(const ScreenGeometry& g, double x, double y, const Extent& e) {
    return x + g.half >= e.left && y + g.half >= e.top && x - g.half < e.right && y - g.half < e.bottom;
}

// True when no point from (x, y) on, stepping by (stepX, stepY), can be in
// range: it lies beyond one side of the range and every step keeps it there
// (repeated addition of a step of one sign never moves back). Cuts the walks
// along rows that cross the plane only briefly (a steep screen on a wide,
// low plane), without changing which points are placed.
bool LeftRangeForGood(const ScreenGeometry& g, double x, double y, double stepX, double stepY, const Extent& e) {
    return (stepY >= 0 && y - g.half >= e.bottom) || (stepY <= 0 && y + g.half < e.top) ||
           (stepX >= 0 && x - g.half >= e.right) || (stepX <= 0 && x + g.half < e.left);
}

// Steps from (x, y) by (stepX, stepY) before the point can first be in range
// (0 when it may be now): each coordinate outside its range and moving towards
// it needs a number of steps, and the point needs the largest.
double StepsToRange(const ScreenGeometry& g, double x, double y, double stepX, double stepY, const Extent& e) {
    auto steps = [&](double value, double step, double low, double high) {
        if (value < low - g.half && step > 0) return std::ceil((low - g.half - value) / step);
        if (value >= high + g.half && step < 0) return std::floor((value - (high + g.half)) / -step) + 1.0;
        return 0.0;
    };
    const double sx = steps(x, stepX, e.left, e.right);
    const double sy = steps(y, stepY, e.top, e.bottom);
    return sx > sy ? sx : sy;
}

// x after `steps` repeated additions of `step`, each rounded, as the walk
// forms it. While x stays within one binade (one power of two) every sum is
// rounded to the same grid of spacing u, so each addition adds the same
// multiple r of u, and a stretch of m additions is the single exact addition
// of m × r; the additions near a binade's edge, at a tie, or on tiny values
// are made one by one.
double AddRepeatedly(double x, double step, int64_t steps) {
    while (steps > 0) {
        const double size = std::fabs(x);
        const double stepSize = std::fabs(step);
        if (steps < 4 || !(size > 4.0 * stepSize) || size < 0x1p-1000 || !(stepSize < 0x1p1000)) {
            x = x + step;
            --steps;
            continue;
        }
        const int exponent = std::ilogb(x);
        const double low = std::ldexp(1.0, exponent);       // the binade is [low, 2 low)
        const double spacing = std::ldexp(1.0, exponent - 52);
        const double units = step / spacing;                // exact: a power-of-two scaling
        const double whole = std::floor(units);
        const double fraction = units - whole;
        if (fraction == 0.5) {  // a tie: its rounding depends on x
            x = x + step;
            --steps;
            continue;
        }
        const double r = (fraction < 0.5 ? whole : whole + 1.0) * spacing;
        // Room before a sum could leave the binade, with a margin of steps.
        const bool outward = (x > 0) == (step > 0);
        const double room = (outward ? 2.0 * low - size : size - low) - 4.0 * stepSize;
        if (room <= 0) {
            x = x + step;
            --steps;
            continue;
        }
        if (r == 0) return x;  // every sum rounds back to x
        const double stretch = std::floor(room / std::fabs(r));
        const int64_t m = stretch < double(steps) ? int64_t(stretch) : steps;
        if (m < 2) {
            x = x + step;
            --steps;
            continue;
        }
        x = x + double(m) * r;  // m × r and the sum are exact: both lie on the grid within the binade
        steps -= m;
    }
    return x;
}

// The monitor's stop check, then progress. False when it says stop.
bool Checkpoint(const RenderMonitor& monitor, int32_t percent) {
    if (MonitorStops(monitor)) return false;
    MonitorProgress(monitor, percent);
    return true;
}

// Progress inside a phase: the phase's start plus its 40 points spread over
// the records.
int32_t PhasePercent(int32_t start, int32_t index, int32_t count) {
    return start + int32_t(int64_t(40) * index / count);
}

// The watch of a phase on several threads: the monitor's stop check, then
// the phase's progress from `start` as its items end, each value once.
auto PhaseWatch(const RenderMonitor& monitor, ProgressGate* gate, int32_t start, int32_t items) {
    return [&monitor, gate, start, items](int32_t itemsDone) {
        if (MonitorStops(monitor)) return false;
        if (itemsDone < items) {
            const int32_t percent = PhasePercent(start, itemsDone, items);
            if (gate->Admits(percent)) MonitorProgress(monitor, percent);
        }
        return true;
    };
}

// Work items of a render on several threads: dots measured per item, and the
// rows of one drawing band.
constexpr int32_t kDotsPerItem = 40;  // as many as between two checkpoints of one thread
constexpr int32_t kBandRows = 32;

// The dots that touch each drawing band, in list order: band b's dot indices
// are indices[offsets[b]] .. indices[offsets[b + 1] - 1].
struct BandDots {
    int32_t* offsets;
    int32_t* indices;
};

void FreeBandDots(BandDots& bands) {
    FreeBlock(bands.offsets);
    FreeBlock(bands.indices);
    bands = BandDots{};
}

// Rows y - h .. y + h - 1 of a dot's footprint, as band numbers; false when
// the footprint misses the plane.
bool FootprintBands(int32_t y, int32_t h, int32_t height, int32_t* first, int32_t* last) {
    const int64_t top = int64_t(y) - h;
    const int64_t bottom = int64_t(y) + h - 1;
    if (bottom < 0 || top >= height || bottom < top) return false;
    *first = int32_t((top < 0 ? 0 : top) / kBandRows);
    *last = int32_t((bottom >= height ? height - 1 : bottom) / kBandRows);
    return true;
}

// Lists for every band the dots that bandsOf(dot, &first, &last) puts in
// bands first..last (none when it returns false), each band's in list order.
// False when the memory for the lists cannot be had.
template <typename BandsOf>
bool SortDots(const DotList* list, int32_t bandCount, BandsOf bandsOf, BandDots* bands) {
    *bands = BandDots{};
    bands->offsets = static_cast<int32_t*>(AllocateArray(size_t(bandCount) + 1, sizeof(int32_t)));
    if (bands->offsets == nullptr) return false;
    for (int32_t b = 0; b <= bandCount; ++b) bands->offsets[b] = 0;
    const int32_t count = list->last + 1;
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t first, last;
        if (!bandsOf(list->records[i], &first, &last)) continue;
        for (int32_t b = first; b <= last; ++b) ++bands->offsets[b + 1];
        total += last - first + 1;
    }
    if (total > INT32_MAX) {
        FreeBandDots(*bands);
        return false;
    }
    for (int32_t b = 0; b < bandCount; ++b) bands->offsets[b + 1] += bands->offsets[b];
    bands->indices = static_cast<int32_t*>(AllocateArray(size_t(total > 0 ? total : 1), sizeof(int32_t)));
    if (bands->indices == nullptr) {
        FreeBandDots(*bands);
        return false;
    }
    int32_t* cursor = static_cast<int32_t*>(AllocateArray(size_t(bandCount), sizeof(int32_t)));
    if (cursor == nullptr) {
        FreeBandDots(*bands);
        return false;
    }
    for (int32_t b = 0; b < bandCount; ++b) cursor[b] = bands->offsets[b];
    for (int32_t i = 0; i < count; ++i) {
        int32_t first, last;
        if (!bandsOf(list->records[i], &first, &last)) continue;
        for (int32_t b = first; b <= last; ++b) bands->indices[cursor[b]++] = i;
    }
    FreeBlock(cursor);
    return true;
}

// Whether the dot cells are computed where the footprints meet the plane
// rather than built: when building them would cost more values than the
// dots read from them, or more bytes than the tables may hold.
bool CellsAreComputed(const DotList* list, const DotCellGeometry& plain, const DotCellGeometry& fine, int antialias,
                      int32_t q, const Rect& bounds) {
    const int64_t h = plain.n / 2;
    uint64_t reads = 0;
    for (int32_t i = 0; i <= list->last; ++i) {
        const DotRecord& dot = list->records[i];
        const int64_t rows = std::min<int64_t>(bounds.bottom, int64_t(dot.y) + h) -
                             std::max<int64_t>(bounds.top, int64_t(dot.y) - h);
        const int64_t columns = std::min<int64_t>(bounds.right, int64_t(dot.x) + h) -
                                std::max<int64_t>(bounds.left, int64_t(dot.x) - h);
        if (rows > 0 && columns > 0) reads += uint64_t(rows) * uint64_t(columns);
    }
    if (antialias) reads *= uint64_t(q) * uint64_t(q);
    // The fine cell counts twice: its sorted copy is as large.
    const double values = double(plain.n) * double(plain.n) + (antialias ? 2.0 * double(fine.n) * double(fine.n) : 0.0);
    return !ScreenTablesAreBuilt(values, reads);
}

// The bytes of the sorted copy of a fine cell: q × q values for each sample
// of the footprint.
uint64_t FineCellOrderBytes(int64_t n, int32_t q) {
    const uint64_t side = uint64_t(2 * (n / 2));
    return side * side * uint64_t(q) * uint64_t(q) * sizeof(float);
}

}  // namespace

ScreenGeometry ScreenCellGeometry(double resolution, double lines, double scale) {
    ScreenGeometry g{};
    const int32_t base = RoundHalfAway(resolution / lines);
    g.cell = (scale * 0.01 + 1.0) * base;
    g.half = g.cell * 0.5;
    g.halfDiagonal = g.half * 1.4142135623730951;
    if (g.cell < 3.0) {
        g.cell = 3.0;
        g.half = 1.5;
        g.halfDiagonal = 2.121320343559643;
    }
    g.halfWidth = TruncateToInt(std::sqrt(g.halfDiagonal * g.halfDiagonal * kPi));
    return g;
}

void SetLatticeVectors(ScreenGeometry* g, double angle, int accurate) {
    // Reduced as a square lattice repeats, a whole angle to the same whole
    // degrees as the block's integer arithmetic gave, a decimal one with its
    // fraction.
    g->a = std::fmod(angle, 90.0);
    // A negative angle (only a played-back block holds one) would leave the
    // rows walking away from part of the plane, or along a row that never
    // leaves it; a + 90 is the same square lattice.
    if (g->a < 0) g->a += 90;
    const double across = DegreesToRadians(g->a);
    const double along = DegreesToRadians(g->a + 90);
    g->ux = g->cell * PortableCos(across);
    g->uy = g->cell * PortableSin(across);
    g->vx = g->cell * PortableCos(along);
    g->vy = g->cell * PortableSin(along);
    if (!accurate) {
        g->ux = RoundHalfAway(g->ux);
        g->uy = RoundHalfAway(g->uy);
        g->vx = RoundHalfAway(g->vx);
        g->vy = RoundHalfAway(g->vy);
    }
}

void FindStartPoint(const ScreenGeometry& g, double* startX, double* startY) {
    double x = *startX, y = *startY;
    // With rounded vectors the stepping rule can come back to a point it has
    // visited without reaching the box. The walk keeps the lattice coordinates
    // of its point and watches for a repeat (Brent's method: compare with a
    // saved point, saved again after 1, 2, 4, ... steps); on a repeat, or when
    // the step bound runs out, the box is searched directly instead.
    int64_t i = 0, j = 0, savedI = 0, savedJ = 0, power = 1, length = 0;
    for (int64_t step = 0; step < kMaxStartSteps; ++step) {
        if (InStartBox(g, x, y)) {
            *startX = x;
            *startY = y;
            return;
        }
        if (x >= 0 && y >= 0) {
            x = x - g.ux;
            y = y - g.uy;
            --i;
        } else if (x >= 0) {
            x = x + g.vx;
            y = y + g.vy;
            ++j;
        } else if (y >= 0) {
            x = x - g.vx - g.ux;
            y = y - g.vy - g.uy;
            --i;
            --j;
        } else {
            x = x + g.ux;
            y = y + g.uy;
            ++i;
        }
        if (i == savedI && j == savedJ) break;
        if (++length == power) {
            savedI = i;
            savedJ = j;
            power *= 2;
            length = 0;
        }
    }
    SolveStartPoint(g, startX, startY);
}

namespace {

// The walk of PlaceDots over a width × height plane. Without a part it appends
// every point it meets in range of the plane. With one, it appends the points
// in range of the part, each as its truncated centre less part's corner, and
// makes the same additions from the same start, so that every centre has the
// same bits: each row is walked as for the whole plane until it has shown a
// point in range of the plane (which rows do decides where the walk ends),
// then it only jumps to the stretch near the part and walks through it,
// meeting its points in the same order, or leaves a row that passes the part.
bool WalkLattice(const ScreenGeometry& g, double startX, double startY, int32_t width, int32_t height,
                 const Rect* part, DotList* list) {
    const Extent plane = PlaneExtent(width, height);
    const bool whole = part == nullptr;
    const Extent partRange =
        whole ? plane : Extent{double(part->left), double(part->top), double(part->right), double(part->bottom)};
    const int32_t shiftX = whole ? 0 : part->left, shiftY = whole ? 0 : part->top;
    // A row through (x, y) along V that passes the part's range by more than
    // a thousandth of a pixel has no point near the part: the walk's points
    // stay within far less of the row's line.
    const double corners[4][2] = {{partRange.left - g.half, partRange.top - g.half},
                                  {partRange.right + g.half, partRange.top - g.half},
                                  {partRange.left - g.half, partRange.bottom + g.half},
                                  {partRange.right + g.half, partRange.bottom + g.half}};
    const double clearance = 1e-3 * std::sqrt(g.vx * g.vx + g.vy * g.vy);
    const auto passesPart = [&](double x, double y) {
        double low = 0.0, high = 0.0;
        for (int c = 0; c < 4; ++c) {
            const double side = g.vx * (corners[c][1] - y) - g.vy * (corners[c][0] - x);
            if (c == 0 || side < low) low = side;
            if (c == 0 || side > high) high = side;
        }
        return low > clearance || high < -clearance;
    };
    bool found = false;
    bool passing = false;  // this row passes the part
    // False when the list could not grow.
    const auto visit = [&](double x, double y) {
        if (!InRange(g, x, y, plane)) return true;
        found = true;
        if (!whole && !InRange(g, x, y, partRange)) return true;
        return AppendDot(list, TruncateToInt(x) - shiftX, TruncateToInt(y) - shiftY, 0.0);
    };
    // One direction of a row from (qx, qy); false when the list could not grow.
    const auto walkRow = [&](double qx, double qy, double stepX, double stepY, bool forward) {
        const bool steep = g.a >= 45;  // rows run more across than down
        while (!(forward ? (steep ? qx + g.half < 0 : qy - g.half >= height)
                         : (steep ? qx - g.half >= width : qy + g.half < 0)) &&
               !LeftRangeForGood(g, qx, qy, stepX, stepY, plane)) {
            // The steps computed in real numbers, less a margin for the
            // walk's rounding.
            const double jump = StepsToRange(g, qx, qy, stepX, stepY, plane) - 2.0;
            if (jump >= 1.0 && jump < 1e9) {
                qx = AddRepeatedly(qx, stepX, int64_t(jump));
                qy = AddRepeatedly(qy, stepY, int64_t(jump));
                continue;
            }
            if (!whole && found && !InRange(g, qx, qy, partRange)) {
                if (passing || LeftRangeForGood(g, qx, qy, stepX, stepY, partRange)) return true;
                const double partJump = StepsToRange(g, qx, qy, stepX, stepY, partRange) - 2.0;
                if (partJump >= 1.0 && partJump < 1e9) {
                    qx = AddRepeatedly(qx, stepX, int64_t(partJump));
                    qy = AddRepeatedly(qy, stepY, int64_t(partJump));
                    continue;
                }
            }
            if (!visit(qx, qy)) return false;
            qx = qx + stepX;
            qy = qy + stepY;
        }
        return true;
    };
    double rx = startX, ry = startY;
    for (int32_t k = 0;; ++k) {
        found = false;
        passing = !whole && passesPart(rx, ry);
        if (!visit(rx, ry)) return false;
        if (!(passing && found)) {
            if (!walkRow(rx + g.vx, ry + g.vy, g.vx, g.vy, true)) return false;
            if (!walkRow(rx - g.vx, ry - g.vy, -g.vx, -g.vy, false)) return false;
        }
        if (!found && k > 4) return true;
        rx = rx + g.ux;
        ry = ry + g.uy;
    }
}

}  // namespace

bool PlaceDots(const ScreenGeometry& g, double startX, double startY, int32_t width, int32_t height,
               DotList* list) {
    return WalkLattice(g, startX, startY, width, height, nullptr, list);
}

bool PlaceDotsNear(const ScreenGeometry& g, double startX, double startY, int32_t width, int32_t height,
                   const Rect& part, DotList* list) {
    return WalkLattice(g, startX, startY, width, height, &part, list);
}

DotList* CreateDotList(int32_t capacity) {
    DotList* list = static_cast<DotList*>(AllocateBlock(sizeof(DotList)));
    if (list == nullptr) return nullptr;
    list->capacity = capacity > 0 ? capacity : 0;
    list->last = -1;
    list->records = nullptr;
    if (list->capacity > 0) {
        list->records = static_cast<DotRecord*>(AllocateArray(size_t(list->capacity), sizeof(DotRecord)));
        if (list->records == nullptr) {
            FreeBlock(list);
            return nullptr;
        }
    }
    return list;
}

bool AppendDot(DotList* list, int32_t x, int32_t y, double mean) {
    if (list->last >= list->capacity - 1) {
        // An empty list starts at one record; a capacity that cannot double
        // within 32 bits, or whose bytes overflow, fails like a refused block.
        if (list->capacity > INT32_MAX / 2) return false;
        const int32_t capacity = list->capacity > 0 ? list->capacity * 2 : 1;
        const uint64_t bytes = uint64_t(capacity) * sizeof(DotRecord);
        if (bytes > SIZE_MAX) return false;
        void* records = ReallocateBlock(list->records, size_t(bytes));
        if (records == nullptr) return false;
        list->records = static_cast<DotRecord*>(records);
        list->capacity = capacity;
    }
    list->last += 1;
    list->records[list->last] = DotRecord{x, y, mean};
    return true;
}

void FreeDotList(DotList* list) {
    if (list->capacity > 0) FreeBlock(list->records);
    FreeBlock(list);
}

namespace {

// A window edge past the 16-bit range would wrap to the other side of the
// plane (a very large cell near the right edge of a very wide plane); held at
// the range's end, the intersection with the plane is the window's true part.
int16_t SaturateToInt16(int32_t value) {
    return int16_t(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}


// The part of the plane that a dot's tone is measured over.
Rect MeanWindow(int32_t halfWidth, int32_t x, int32_t y, const Rect& bounds) {
    const Rect window{SaturateToInt16(y - halfWidth), SaturateToInt16(x - halfWidth), SaturateToInt16(y + halfWidth),
                      SaturateToInt16(x + halfWidth)};
    return IntersectRect(window, bounds);
}

// Summed-area tables of the tones, one band of rows at a time. Tones of 8- and
// 16-bit samples in 0..1 are whole multiples of 2^-31, so their sums over a
// window of at most 2^22 samples are exact both as 64-bit integers in units
// of 2^-31 and as WindowMean's running double sum: the two means are the same
// to the bit. A band with any other tone measures its dots directly.
constexpr double kToneUnit = 2147483648.0;  // 2^31
constexpr int64_t kMaxExactWindow = int64_t(1) << 22;
// Samples summed between two turns of a poll: about a millisecond.
constexpr int64_t kSumsPerPoll = int64_t(1) << 20;

// The samples a dot's tone window sums.
int64_t WindowSamples(int32_t halfWidth, int32_t x, int32_t y, const Rect& bounds) {
    const Rect r = MeanWindow(halfWidth, x, y, bounds);
    return int64_t(RectHeight(r)) * RectWidth(r);
}

struct BandSums {
    int64_t* sums;  // (rows + 1) × (width + 1), a zero row and column first
    int32_t top;    // the plane row of the table's first row of tones
    int32_t rows;
    int32_t width;
};

// False when a tone is not a whole multiple of 2^-31 in 0..1, or when poll,
// given a turn after every samplesPerPoll samples, asks to stop.
bool BuildBandSums(const float* plane, int32_t width, int32_t top, int32_t bottom, BandSums* table,
                   int64_t samplesPerPoll, const RenderPoll& poll) {
    table->top = top;
    table->rows = bottom - top;
    table->width = width;
    const size_t stride = size_t(width) + 1;
    for (size_t c = 0; c < stride; ++c) table->sums[c] = 0;
    int64_t sinceLastPoll = 0;
    for (int32_t r = 0; r < table->rows; ++r) {
        sinceLastPoll += width;
        if (sinceLastPoll >= samplesPerPoll) {
            sinceLastPoll = 0;
            if (!poll()) return false;
        }
        const float* line = plane + size_t(top + r) * size_t(width);
        const int64_t* above = table->sums + size_t(r) * stride;
        int64_t* sums = table->sums + size_t(r + 1) * stride;
        int64_t running = 0;
        sums[0] = 0;
        for (int32_t c = 0; c < width; ++c) {
            const double units = double(line[c]) * kToneUnit;
            if (!(units >= 0.0 && units <= kToneUnit && units == std::floor(units))) return false;
            running += int64_t(units);
            sums[c + 1] = above[c + 1] + running;
        }
    }
    return true;
}

// WindowMean from the table; false when the window is not within its rows
// or too large for an exact sum.
bool TableMean(const BandSums& table, const Rect& r, double* mean) {
    const int64_t area = int64_t(RectHeight(r)) * RectWidth(r);
    if (area == 0) {
        *mean = 0.0;
        return true;
    }
    if (area > kMaxExactWindow || r.top < table.top || r.bottom > table.top + table.rows) return false;
    const size_t stride = size_t(table.width) + 1;
    const int64_t* upper = table.sums + size_t(r.top - table.top) * stride;
    const int64_t* lower = table.sums + size_t(r.bottom - table.top) * stride;
    const int64_t sum = lower[r.right] - lower[r.left] - upper[r.right] + upper[r.left];
    *mean = double(sum) / kToneUnit / double(area);
    return true;
}

}  // namespace

double WindowMean(int32_t halfWidth, int32_t x, int32_t y, const Rect& bounds, const float* plane) {
    const Rect r = MeanWindow(halfWidth, x, y, bounds);
    const int64_t area = int64_t(RectHeight(r)) * RectWidth(r);
    if (area == 0) return 0.0;
    const ptrdiff_t stride = RectWidth(bounds);
    double sum = 0.0;
    for (int32_t row = r.top; row < r.bottom; ++row) {
        const float* line = plane + ptrdiff_t(row) * stride;
        for (int32_t column = r.left; column < r.right; ++column) sum += line[column];
    }
    return sum / double(area);
}

ScreenGeometry Type0Lattice(const ScreenSettings& settings, int32_t plane) {
    const int32_t p = plane < 0 ? 0 : plane < kScreenPlanes ? plane : kScreenPlanes - 1;
    ScreenGeometry lattice = ScreenCellGeometry(settings.resolution, settings.lines[p], settings.scale);
    SetLatticeVectors(&lattice, settings.angles[p], settings.accurateDensity);
    return lattice;
}

DotWalk Type0Walk(const ScreenSettings& settings, const ScreenGeometry& lattice, int32_t left, int32_t top,
                  int32_t width, int32_t height) {
    DotWalk walk{double(settings.offsetX - left), double(settings.offsetY - top), width, height};
    FindStartPoint(lattice, &walk.startX, &walk.startY);
    return walk;
}

void Type0ToneRows(const ScreenGeometry& lattice, int32_t firstRow, int32_t endRow, int32_t height, int32_t* top,
                   int32_t* bottom) {
    // A dot of row y measures rows y - halfWidth .. y + halfWidth - 1; the
    // band's dots lie on its rows, or beyond the plane's edges for the first
    // and last band, whose windows the plane then cuts.
    const int64_t low = int64_t(firstRow) - lattice.halfWidth;
    const int64_t high = int64_t(endRow) + lattice.halfWidth;
    *top = int32_t(low < 0 ? 0 : low);
    *bottom = int32_t(high > height ? height : high);
}

namespace {

// What the measurement on several threads holds: a table of sums for each
// thread and the dots of each band of centres.
struct BandMeasureWork {
    int64_t* sums = nullptr;
    BandDots centres{};
    ~BandMeasureWork() {
        FreeBlock(sums);
        FreeBandDots(centres);
    }
};

// The measurement on several threads, over the whole plane: the dots of a
// band of centres from one summed-area table of the rows their windows reach,
// or, where such tables would take too much memory, 40 dots at a time summed
// directly.
OSErr MeasureSideBySide(const ScreenGeometry& lattice, const float* plane, int32_t width, int32_t height,
                        DotList* list, int threads, const RenderMonitor& monitor) {
    const Rect bounds{0, 0, int16_t(height), int16_t(width)};
    const int32_t count = list->last + 1;
    const int32_t halfWidth = lattice.halfWidth;
    const int32_t bandCount = (height + kBandRows - 1) / kBandRows;
    // Each thread sums the rows around a band of dot centres into a table of
    // its own, while that costs no more than 2 bytes per sample (or 8 MiB in
    // all).
    const int32_t tableRows = kBandRows + 2 * halfWidth;
    const uint64_t tableCells = (uint64_t(tableRows) + 1) * (uint64_t(width) + 1);
    const uint64_t tableBytes = uint64_t(threads) * tableCells * sizeof(int64_t);
    const bool useTables =
        halfWidth <= 1024 && (tableBytes <= uint64_t(width) * height * 2 || tableBytes <= (uint64_t(8) << 20));
    BandMeasureWork work;
    if (useTables)
        work.sums = static_cast<int64_t*>(AllocateArray(size_t(threads) * size_t(tableCells), sizeof(int64_t)));
    const auto centreBand = [&](const DotRecord& dot, int32_t* first, int32_t* last) {
        const int32_t row = dot.y < 0 ? 0 : dot.y >= height ? height - 1 : dot.y;
        *first = *last = row / kBandRows;
        return true;
    };
    // Like every block of the run, tables or lists that cannot be had end it
    // as out of memory, with the plane untouched.
    if ((useTables && work.sums == nullptr) ||
        (work.sums != nullptr && !SortDots(list, bandCount, centreBand, &work.centres)))
        return memFullErr;
    const bool byBands = work.sums != nullptr;
    ProgressGate gate{20};
    const int32_t items = byBands ? bandCount : (count + kDotsPerItem - 1) / kDotsPerItem;
    const bool measured = RunOnRenderThreads(
        items, threads,
        [&](int32_t item, int slot, const RenderPoll& poll) {
            if (!byBands) {
                // Wide windows are long to sum: a turn every kSumsPerPoll samples.
                const int32_t end = (item + 1) * kDotsPerItem < count ? (item + 1) * kDotsPerItem : count;
                int64_t summed = 0;
                for (int32_t i = item * kDotsPerItem; i < end; ++i) {
                    if (summed >= kSumsPerPoll) {
                        if (!poll()) return;
                        summed = 0;
                    }
                    DotRecord& dot = list->records[i];
                    dot.mean = WindowMean(halfWidth, dot.x, dot.y, bounds, plane);
                    summed += WindowSamples(halfWidth, dot.x, dot.y, bounds);
                }
                return;
            }
            // The rows that the windows of this band's dots can reach.
            const int32_t top = item == 0 ? 0 : std::max(0, item * kBandRows - halfWidth);
            const int32_t bottom =
                item == bandCount - 1 ? height : std::min(height, (item + 1) * kBandRows + halfWidth);
            BandSums table{work.sums + size_t(slot) * size_t(tableCells), 0, 0, 0};
            // The monitor is asked as often as when 40 windows are summed
            // directly, and at least every kSumsPerPoll samples: a table of
            // wide windows on a wide plane is long to sum.
            const int64_t window = int64_t(2 * halfWidth) * (2 * halfWidth);
            const int64_t samplesPerPoll = std::min(40 * window, kSumsPerPoll);
            const bool exact = BuildBandSums(plane, width, top, bottom, &table, samplesPerPoll, poll);
            const BandDots& centres = work.centres;
            for (int32_t k = centres.offsets[item]; k < centres.offsets[item + 1]; ++k) {
                if ((k - centres.offsets[item]) % 40 == 39 && !poll()) return;
                DotRecord& dot = list->records[centres.indices[k]];
                if (!exact || !TableMean(table, MeanWindow(halfWidth, dot.x, dot.y, bounds), &dot.mean))
                    dot.mean = WindowMean(halfWidth, dot.x, dot.y, bounds, plane);
            }
        },
        PhaseWatch(monitor, &gate, 20, items));
    return measured ? noErr : userCanceledErr;
}

}  // namespace

OSErr MeasureType0Dots(const ScreenGeometry& lattice, const ToneRows& tones, DotList* list, int threads,
                       const RenderMonitor& monitor) {
    const int32_t bandCount = (tones.height + kBandRows - 1) / kBandRows;
    if (threads > 1 && bandCount > 1 && tones.top == 0 && tones.bottom == tones.height)
        return MeasureSideBySide(lattice, tones.tones, tones.width, tones.height, list, threads, monitor);
    // The tones' rows as the plane's: the windows and their cut by the plane
    // are the whole plane's, summed in the same order. Between the
    // checkpoints of every 40 dots, wide windows give the monitor a turn
    // every kSumsPerPoll samples.
    const Rect bounds{int16_t(-tones.top), 0, int16_t(tones.height - tones.top), int16_t(tones.width)};
    const int32_t count = list->last + 1;
    int64_t summed = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i % 40 == 0) {
            if (!Checkpoint(monitor, PhasePercent(20, i, count))) return userCanceledErr;
            summed = 0;
        } else if (summed >= kSumsPerPoll) {
            if (MonitorStops(monitor)) return userCanceledErr;
            summed = 0;
        }
        DotRecord& dot = list->records[i];
        dot.mean = WindowMean(lattice.halfWidth, dot.x, dot.y - tones.top, bounds, tones.tones);
        summed += WindowSamples(lattice.halfWidth, dot.x, dot.y - tones.top, bounds);
    }
    return noErr;
}

namespace {

// What a render holds from one phase to the next; FreeType0Work frees it,
// however the render ends.
struct Type0Work {
    DotList* list;
    ScreenTables own;  // the tables of this plane that the run has no room for
    BandDots bands;    // drawing on several threads: the dots that touch each band
    // The dot cells: built (or shared with the run's other planes), or
    // computed where the footprints meet the plane.
    bool computed;
    DotCellGeometry plainGeometry;
    DotCellGeometry fineGeometry;
    const float* plainCell;
    int32_t n;
    const float* fineCell;
    int32_t nFine;
    FineCellOrder fineOrder;  // the run's or own's; freed with its table
};

void FreeType0Work(Type0Work* work) {
    if (work->list != nullptr) FreeDotList(work->list);
    FreeBandDots(work->bands);
    FreeScreenTables(&work->own);
}

// About as many records as the walk will place for a width × height plane
// (the centres within half a cell of it, one per lattice cell), a few more
// rather than fewer: the list then grows no more, by copies, than once.
int32_t ExpectedDots(const ScreenGeometry& g, int32_t width, int32_t height) {
    const double cellArea = std::fabs(g.ux * g.vy - g.uy * g.vx);
    if (!(cellArea >= 1.0)) return kInitialDotCapacity;
    const double dots = (double(width) + g.cell) * (double(height) + g.cell) / cellArea * 1.02 + 64.0;
    return dots < double(kInitialDotCapacity) ? kInitialDotCapacity : dots > double(INT32_MAX / 2) ? INT32_MAX / 2
                                                                                                  : int32_t(dots);
}

// The placement: the list, and the dots of the plane's walk on it. Part of a
// larger walk gets that walk's dots: it starts where it starts for the
// whole, so every centre has the same bits and a dot rounds to the same
// pixel, whichever part is rendered.
OSErr PlacePlaneDots(const ScreenSettings& settings, const ScreenGeometry& lattice, const ScreenPlane& plane,
                     Type0Work* work) {
    // A list that cannot be created or grown is a shortage of memory like
    // the cells': memFullErr, with the plane not yet touched.
    work->list = CreateDotList(ExpectedDots(lattice, plane.width, plane.height));
    if (work->list == nullptr) return memFullErr;
    bool placed;
    if (plane.walkWidth > 0) {
        const DotWalk walk =
            Type0Walk(settings, lattice, plane.walkLeft, plane.walkTop, plane.walkWidth, plane.walkHeight);
        const int32_t top = plane.top - plane.walkTop, left = plane.left - plane.walkLeft;
        const Rect part{int16_t(top), int16_t(left), int16_t(top + plane.height), int16_t(left + plane.width)};
        placed = PlaceDotsNear(lattice, walk.startX, walk.startY, walk.width, walk.height, part, work->list);
    } else {
        const DotWalk walk = Type0Walk(settings, lattice, plane.left, plane.top, plane.width, plane.height);
        placed = PlaceDots(lattice, walk.startX, walk.startY, walk.width, walk.height, work->list);
    }
    return placed ? noErr : memFullErr;
}

// The dot cells. They are built only while they cost no more than the
// dots' reads of them; a cell far larger than the plane (a high resolution
// at a coarse ruling) is computed where the footprints meet the plane, and
// so is a table the allowance has no room for or whose block cannot be had.
// The cells and the sorted copy depend on the diameter and the sub-samples
// only: the run's other planes find them built.
OSErr PrepareDotCells(const ScreenSettings& settings, const ScreenGeometry& lattice, const ScreenPlane& plane,
                      ScreenTables* runTables, const RenderMonitor& monitor, Type0Work* work) {
    const int antialias = settings.antialias;
    const int32_t aaQuality = settings.aaQuality;
    const double diameter = lattice.halfDiagonal + lattice.halfDiagonal;
    const Rect bounds{0, 0, int16_t(plane.height), int16_t(plane.width)};
    work->plainGeometry = DotCellGeometryFor(diameter, 0, aaQuality);
    work->fineGeometry = DotCellGeometryFor(diameter, 1, aaQuality);
    work->n = int32_t(work->plainGeometry.n);
    work->computed =
        CellsAreComputed(work->list, work->plainGeometry, work->fineGeometry, antialias, aaQuality, bounds);
    if (work->computed) return noErr;
    const TablePoll poll = MonitorAsTablePoll(monitor);
    bool stopped = false;
    const auto shareCell = [&](int32_t kind, int supersample, const DotCellGeometry& g) {
        return ShareValuesTable(runTables, &work->own, kind, diameter, supersample, aaQuality, g.n,
                                BuildDotCellPolled, &poll, &stopped);
    };
    const ScreenTable* fine = antialias ? shareCell(kFineDotCell, 1, work->fineGeometry) : nullptr;
    const ScreenTable* plain =
        !antialias || fine != nullptr ? shareCell(kPlainDotCell, 0, work->plainGeometry) : nullptr;
    const ScreenTable* sorted = nullptr;
    if (antialias && plain != nullptr) {
        sorted = ShareScreenTable(runTables, &work->own, ScreenTableKey{kFineCellOrder, aaQuality, diameter},
                                  FineCellOrderBytes(work->n, aaQuality), [&](ScreenTable* table) {
                                      return BuildFineCellOrder(fine->values, fine->side, work->n, aaQuality,
                                                                &table->order, &poll, &stopped);
                                  });
    }
    if (stopped) return userCanceledErr;
    work->computed = plain == nullptr || (antialias && sorted == nullptr);
    if (work->computed) {
        FreeScreenTables(&work->own);
        return noErr;
    }
    work->plainCell = plain->values;
    if (antialias) {
        work->fineCell = fine->values;
        work->nFine = fine->side;
        work->fineOrder = sorted->order;
    }
    return noErr;
}

// The drawing: the plane cleared, then every dot drawn in list order. On
// several threads the plane is drawn in row bands, each replaying its dots in
// list order clipped to its rows: every sample gets the same updates in the
// same order as in one pass over the list.
OSErr DrawType0Dots(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                    Type0Work* work) {
    const int32_t width = plane.width, height = plane.height;
    float* samples = plane.samples;
    const int antialias = settings.antialias;
    const int invert = settings.invert;
    const int32_t aaQuality = settings.aaQuality;
    const double density = settings.density;
    const DotList* list = work->list;
    const FineCellOrder* order = antialias ? &work->fineOrder : nullptr;
    // A dot far larger than the plane is long to draw: its rows give the
    // counter's poll its turns. False when that poll says stop.
    const auto drawDot = [&](const DotRecord& dot, const Rect& rows, TablePollCounter* counter) {
        const double tone = 1.0 - (density * 0.01 + dot.mean);
        if (work->computed)
            return RasterizeDotComputed(dot.x, dot.y, tone, invert, antialias, aaQuality, work->fineGeometry,
                                        work->plainGeometry, rows, samples, counter);
        return RasterizeDot(dot.x, dot.y, tone, invert, antialias, aaQuality, work->fineCell, work->nFine,
                            work->plainCell, work->n, rows, samples, order, counter);
    };
    const float background = invert ? 0.0f : 1.0f;
    const int32_t count = list->last + 1;
    const int32_t bandCount = (height + kBandRows - 1) / kBandRows;
    const int threads = RenderThreadCount();
    if (threads > 1 && bandCount > 1) {
        const int32_t h = work->n / 2;
        const auto footprintBands = [&](const DotRecord& dot, int32_t* first, int32_t* last) {
            return FootprintBands(dot.y, h, height, first, last);
        };
        if (!SortDots(list, bandCount, footprintBands, &work->bands)) return memFullErr;
        const BandDots& bands = work->bands;
        ProgressGate gate{60};
        const bool drawn = RunOnRenderThreads(
            bandCount, threads,
            [&](int32_t band, int, const RenderPoll& poll) {
                const int32_t top = band * kBandRows;
                const int32_t bottom = top + kBandRows < height ? top + kBandRows : height;
                for (size_t k = size_t(top) * size_t(width); k < size_t(bottom) * size_t(width); ++k)
                    samples[k] = background;
                const Rect rows{int16_t(top), 0, int16_t(bottom), int16_t(width)};
                const TablePoll rowPoll = RenderPollAsTablePoll(poll);
                TablePollCounter counter{&rowPoll, 0};
                for (int32_t k = bands.offsets[band]; k < bands.offsets[band + 1]; ++k) {
                    // A band holds thousands of dots: the monitor is asked every 40.
                    if ((k - bands.offsets[band]) % 40 == 39) {
                        if (!poll()) return;
                        counter.sinceLastTurn = 0;
                    }
                    if (!drawDot(list->records[bands.indices[k]], rows, &counter)) return;
                }
            },
            PhaseWatch(monitor, &gate, 60, bandCount));
        return drawn ? noErr : userCanceledErr;
    }
    // A single thread: one pass over the list.
    const Rect bounds{0, 0, int16_t(height), int16_t(width)};
    const int64_t total = int64_t(width) * height;
    for (int64_t k = 0; k < total; ++k) samples[k] = background;
    const TablePoll poll = MonitorAsTablePoll(monitor);
    TablePollCounter counter{&poll, 0};
    for (int32_t i = 0; i < count; ++i) {
        if (i % 40 == 0) {
            if (!Checkpoint(monitor, PhasePercent(60, i, count))) return userCanceledErr;
            counter.sinceLastTurn = 0;
        }
        if (!drawDot(list->records[i], bounds, &counter)) return userCanceledErr;
    }
    return noErr;
}

OSErr RenderType0Phases(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                        ScreenTables* runTables, Type0Work* work) {
    const ScreenGeometry lattice = Type0Lattice(settings, plane.index);
    if (!Checkpoint(monitor, 0)) return userCanceledErr;
    OSErr result = PlacePlaneDots(settings, lattice, plane, work);
    if (result != noErr) return result;
    if (!Checkpoint(monitor, 20)) return userCanceledErr;
    // Every mean is taken before the plane changes.
    const ToneRows tones{plane.samples, 0, plane.height, plane.width, plane.height};
    result = MeasureType0Dots(lattice, tones, work->list, RenderThreadCount(), monitor);
    if (result != noErr) return result;
    if (!Checkpoint(monitor, 60)) return userCanceledErr;
    result = PrepareDotCells(settings, lattice, plane, runTables, monitor, work);
    if (result != noErr) return result;
    return DrawType0Dots(settings, plane, monitor, work);
}

}  // namespace

OSErr RenderType0Screen(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                        ScreenTables* tables) {
    Type0Work work{};
    const OSErr result = RenderType0Phases(settings, plane, monitor, tables, &work);
    FreeType0Work(&work);
    return result;
}
