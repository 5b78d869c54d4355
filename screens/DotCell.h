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
// ordered matrices, UINT64_MAX builds them all) until the rule is restored.
void ForceScreenTableBudget(uint64_t budget);
void RestoreScreenTableBudget();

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

// The share (0..1) of a square screen cell of diagonal `diameter` that a round
// dot of radius `radius` centred in it covers: the value BuildDotCell stores
// for a sample at that distance from the centre. It rises strictly from 0 at
// radius 0 to 1 at radius diameter / 2.
double DotAreaShare(double radius, double diameter);
