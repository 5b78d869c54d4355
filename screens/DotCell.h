// The round-dot threshold table shared by both screen types.
#pragma once

#include <cstddef>
#include <cstdint>

// N × N floats, row-major, each the share of one square screen cell that a
// round dot covers when its rim passes through the sample. `diameter` is the
// cell's diagonal in output pixels; with `supersample` non-zero the table has
// `factor` samples per pixel along each axis. `size` receives N before the
// allocation is tried. Null when the memory cannot be had. Free with FreeBlock.
float* BuildDotCell(double diameter, int supersample, int factor, int* size);

// Asked now and then during a long table build, on the thread that builds it;
// false stops the build.
struct TablePoll {
    bool (*keepGoing)(void* context);
    void* context;
};
// Table values computed between two turns of a poll: a few milliseconds.
constexpr int64_t kTableValuesPerPoll = int64_t(1) << 16;

// BuildDotCell, giving `poll` (when not null) a turn every
// kTableValuesPerPoll values. When it says stop, the table is freed, *stopped
// set and null returned.
float* BuildDotCellPolled(double diameter, int supersample, int factor, int* size, const TablePoll* poll,
                          bool* stopped);

// The most values a renderer builds into tables for a plane that costs
// `lookups` table reads: a small fixed allowance (cheap to build, and the fast
// paths want tables) plus four values per read. A renderer computes the
// thresholds of a larger table where the plane reads them.
uint64_t ScreenTableBudget(uint64_t lookups);
// Test seams: every renderer takes `budget` (0 computes every table but the
// ordered matrices, UINT64_MAX builds every table the byte allowance holds)
// until the rule is restored.
void ForceScreenTableBudget(uint64_t budget);
void RestoreScreenTableBudget();

// The most bytes the screens' tables may hold at once, in the whole process
// (files rendered side by side share it): a fixed cap, 1 GiB (256 MiB in a
// 32-bit process, whose address space also holds the host and its image), and
// never more than half of what the system lets the process take on. A table
// beyond it is never built: its thresholds are computed where they are read,
// with the same bits.
uint64_t ScreenTableByteAllowance();
constexpr uint64_t kScreenTableByteCap = sizeof(void*) >= 8 ? uint64_t(1) << 30 : uint64_t(256) << 20;
// Takes `bytes` out of the allowance for a table about to be built; false,
// taking nothing, when the tables already held leave no room for it. Every
// byte taken is given back with ReleaseScreenTableBytes when the table is
// freed. Tables under kUncountedTableBytes (the ordered matrices, the cells of
// a fine screen) always fit and are not counted.
constexpr uint64_t kUncountedTableBytes = uint64_t(64) << 10;
bool ReserveScreenTableBytes(uint64_t bytes);
void ReleaseScreenTableBytes(uint64_t bytes);
// Bytes taken and not yet given back.
uint64_t ScreenTableBytesHeld();
// Test seams: the cap is `bytes` until restored.
void ForceScreenTableByteCap(uint64_t bytes);
void RestoreScreenTableByteCap();

// Whether a plane that reads its tables `lookups` times builds tables of
// `values` floats in all: when they pay (ScreenTableBudget) and fit the
// allowance. Otherwise it computes their thresholds where it reads them.
bool ScreenTablesAreBuilt(double values, uint64_t lookups);

// Counts values towards the next turn of a poll; false once the poll said stop.
struct TablePollCounter {
    const TablePoll* poll;
    int64_t sinceLastTurn;
    bool Add(int64_t values) {
        sinceLastTurn += values;
        if (poll == nullptr || sinceLastTurn < kTableValuesPerPoll) return true;
        sinceLastTurn = 0;
        return poll->keepGoing(poll->context);
    }
};

// Fills a side × side table whose value at (i, j) equals that at (j, i): each
// pair once, value(i, j) for j ≤ i, with `poll` (when not null) given its
// turns. False, with *stopped set (when not null), when the poll says stop.
template <typename Value>
bool FillSymmetricTable(float* table, int64_t side, Value value, const TablePoll* poll, bool* stopped) {
    TablePollCounter counter{poll, 0};
    for (int64_t i = 0; i < side; ++i) {
        if (!counter.Add(i + 1)) {
            if (stopped != nullptr) *stopped = true;
            return false;
        }
        for (int64_t j = 0; j <= i; ++j) {
            const float v = value(i, j);
            table[size_t(i * side + j)] = v;
            table[size_t(j * side + i)] = v;
        }
    }
    return true;
}

// The table's geometry in sample units: side n, the square screen cell's
// area r2, the distances hr (the dot touches the cell's sides) and hx (the
// dot covers the cell), and the dot centre m on both axes.
struct DotCellGeometry {
    int64_t n;
    double r2;
    double hr;
    double hx;
    double m;
};

DotCellGeometry DotCellGeometryFor(double diameter, int supersample, int factor);

// The distance of sample (row i, column j) from the dot centre; the same for
// (j, i).
double DotCellDistance(const DotCellGeometry& g, int64_t i, int64_t j);

// Whether the four sides cut the dot whose rim lies at distance d; there the
// value takes theta = acos(DotCellRingCosine(g, d)) and sin theta.
inline bool InDotCellRing(const DotCellGeometry& g, double d) { return d > g.hr && d < g.hx; }
inline double DotCellRingCosine(const DotCellGeometry& g, double d) { return g.hr / d; }

// The table's value at distance d.
double DotCellValue(const DotCellGeometry& g, double d);

// The value BuildDotCell stores at row i, column j: a pure function of the
// position, so a renderer that reads only a few positions of a large table
// may compute just those, with the same bits.
inline float DotCellEntry(const DotCellGeometry& g, int64_t i, int64_t j) {
    return float(DotCellValue(g, DotCellDistance(g, i, j)));
}

// Bounds on the values BuildDotCell stores in rows i0..i1 and columns j0..j1
// (inclusive, i0 <= i1, j0 <= j1): at most and at least every one of them,
// by a margin far beyond the rounding. The value rises with the distance
// from the dot centre, and the distances of a box lie between those of its
// nearest and its farthest point, so a threshold beyond a bound is decided
// for the whole box by one value instead of one per position.
struct DotCellBox {
    int64_t i0, i1, j0, j1;
};
double DotCellLeastValue(const DotCellGeometry& g, const DotCellBox& box);
double DotCellGreatestValue(const DotCellGeometry& g, const DotCellBox& box);

// The share (0..1) of a square screen cell of diagonal `diameter` that a round
// dot of radius `radius` centred in it covers: the value BuildDotCell stores
// for a sample at that distance from the centre. It rises strictly from 0 at
// radius 0 to 1 at radius diameter / 2.
double DotAreaShare(double radius, double diameter);
