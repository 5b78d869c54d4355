#include "screens/Type1Screen.h"

#include <cstddef>
#include <cstdint>

#include "core/Memory.h"
#include "core/Numeric.h"
#include "core/PortableMath.h"
#include "core/RenderThreads.h"
#include "core/ScreenSettings.h"
#include "screens/DotCell.h"
#include "screens/ScreenTables.h"

namespace {

// The ordered matrices of sides 1 to 7, one after the other, each row by row.
// A byte b is the threshold b / 510.
// clang-format off
const uint8_t kOrderedMatrices[] = {
    // side 1
    128,
    // side 2
    255,   0,
    170,  85,
    // side 3
    255,  32, 160,
    128,   0,  64,
    224,  96, 192,
    // side 4
    255, 119, 187, 204,
    170,  51,   0,  68,
    102,  34,  17, 136,
    238, 153,  85, 221,
    // side 5
    255, 181,  96, 138, 224,
    170,  85,  10,  53, 192,
    128,  42,   0,  21, 106,
    213,  74,  32,  64, 149,
    245, 156, 117, 202, 234,
    // side 6
    255, 204, 146, 117, 175, 234,
    197, 109,  29,  58,  87, 212,
    138,  80,  21,   0,  36, 153,
    168,  51,  14,   7,  65, 124,
    226, 102,  73,  43,  95, 182,
    248, 190, 131, 160, 219, 241,
    // side 7
    255, 218, 176, 133, 154, 197, 240,
    213, 128,  90,  48,  69, 112, 224,
    170,  85,  42,   5,  26,  96, 181,
    149,  64,  21,   0,  10,  53, 138,
    192, 106,  37,  16,  32,  74, 160,
    234, 122,  80,  58, 101, 117, 202,
    250, 208, 165, 144, 186, 229, 245,
};
// clang-format on
constexpr int kLargestOrderedSide = 7;
static_assert(sizeof(kOrderedMatrices) == 1 + 4 + 9 + 16 + 25 + 36 + 49, "seven square matrices");

// The matrices of the smaller sides come first: 1² + … + (side − 1)² bytes.
const uint8_t* OrderedMatrix(int side) { return kOrderedMatrices + (side - 1) * side * (2 * side - 1) / 6; }

// A tile's thresholds, from the built tile or computed.
struct TileReader {
    const float* values;  // null: computed from `computed`
    const ComputedTile* computed;
    float operator()(int32_t row, int32_t column, int32_t n) const {
        if (values != nullptr) return values[size_t(row) * size_t(n) + size_t(column)];
        return ComputedTileValue(*computed, row, column);
    }
};

// Threshold of lattice position (u, w) in a tile of side n. Direct in the
// cells whose blocks have equal parity (the other colour when inverted),
// mirrored in value in the others. The two indices are stored for the
// anti-aliasing's border test.
float TileThreshold(const TileReader& tile, int32_t n, int32_t u, int32_t w, bool invert, int32_t* indexU,
                    int32_t* indexW) {
    const LatticeCell cu = LatticeCellOf(u, n);
    const LatticeCell cw = LatticeCellOf(w, n);
    *indexU = cu.index;
    *indexW = cw.index;
    const bool equalParity = ((cu.block ^ cw.block) & 1) == 0;
    const float t = tile(cw.index, cu.index, n);
    return equalParity != invert ? t : float(1.0 - t);
}

float LatticeThreshold(const TileReader& tile, int32_t n, int32_t x, int32_t y, double cosTheta, double sinTheta,
                       bool invert, int32_t* indexU, int32_t* indexW) {
    const int32_t u = RoundHalfAway(x * cosTheta - y * sinTheta);
    const int32_t w = RoundHalfAway(x * sinTheta + y * cosTheta);
    return TileThreshold(tile, n, u, w, invert, indexU, indexW);
}

// Positions per side of the blocks whose smallest and largest fine
// thresholds are kept.
constexpr int32_t kFineBlockSide = 4;

// The wrapped fine tile is kept while it holds at most this many values.
constexpr int64_t kLargestWrappedTile = int64_t(1) << 21;

// Rows of one work item of a render on several threads: as many as between
// two checkpoints of the single-threaded render.
constexpr int32_t kBandRows = 20;

// Whether a tile of this side is read computed rather than built: never the
// ordered matrices, and otherwise when its values exceed the budget.
bool TileIsComputed(const ComputedTile& tile, uint64_t budget) {
    return tile.side > kLargestOrderedSide && uint64_t(tile.side) * uint64_t(tile.side) > budget;
}

uint64_t LookupBytesFor(int32_t baseSide, int32_t fineSide, bool antialias, int32_t aaQuality);

// Whether the tables a plane builds fit the byte allowance: the tiles it
// does not compute and, when it computes neither, their lookup tables.
bool TablesFit(const ComputedTile& base, const ComputedTile& fine, bool buildBase, bool buildFine, bool antialias,
               int32_t aaQuality) {
    const double baseValues = buildBase ? double(base.side) * base.side : 0.0;
    const double fineValues = buildFine ? double(fine.side) * fine.side : 0.0;
    const double allowance = double(ScreenTableByteAllowance());
    const double tileBytes = (baseValues + fineValues) * sizeof(float);
    if (tileBytes > allowance) return false;
    if (!buildBase || (antialias && !buildFine)) return true;
    return tileBytes + double(LookupBytesFor(base.side, antialias ? fine.side : 0, antialias, aaQuality)) <= allowance;
}

void ApplyDensity(float* samples, size_t count, double density) {
    for (size_t i = 0; i < count; ++i) {
        float s = float(density * 0.01 + samples[i]);
        if (s < 0) s = 0;
        if (s > 1) s = 1;
        samples[i] = s;
    }
}

}  // namespace

LatticeCell LatticeCellOf(int32_t k, int32_t n) {
    if (k >= 0) return LatticeCell{k / n, k % n};
    const int64_t shifted = int64_t(k) - 1;
    const int64_t block = (shifted - (n - 1)) / n;  // floor division: shifted is negative
    return LatticeCell{int32_t(block), int32_t(shifted - block * n)};
}

ComputedTile ComputedTileFor(double cellSize, int fine, int aaQuality) {
    const int64_t cellSide = RoundHalfAway(cellSize);
    const int64_t side = fine != 0 ? cellSide * aaQuality : cellSide;
    ComputedTile t{};
    // The dot cell's square screen cell has the side cellSide (times the
    // sub-samples when fine); the tile is its central window, halved.
    t.cell = DotCellGeometryFor(double(cellSide) * 1.4142135623730951, fine, aaQuality);
    t.edge = (t.cell.n - side) / 2;
    t.side = side > 0 && side <= INT32_MAX ? int32_t(side) : 0;
    return t;
}

float* BuildThresholdTile(double cellSize, int fine, int aaQuality, int* outSide) {
    return BuildThresholdTilePolled(cellSize, fine, aaQuality, outSide, nullptr, nullptr);
}

float* BuildThresholdTilePolled(double cellSize, int fine, int aaQuality, int* outSide, const TablePoll* poll,
                                bool* stopped) {
    if (stopped != nullptr) *stopped = false;
    const int64_t cellSide = RoundHalfAway(cellSize);
    int64_t side = fine != 0 ? cellSide * aaQuality : cellSide;
    // A side of 0 or less (no or a negative resolution, no sub-samples) is an
    // empty tile.
    if (cellSide <= 0 || side <= 0) side = 0;
    *outSide = int(side);
    const uint64_t count = uint64_t(side) * uint64_t(side);
    if (side > INT32_MAX || count > SIZE_MAX) return nullptr;
    float* tile = static_cast<float*>(AllocateArray(size_t(count), sizeof(float)));
    if (tile == nullptr || side == 0) return tile;

    if (side <= kLargestOrderedSide) {
        const uint8_t* bytes = OrderedMatrix(int(side));
        for (uint64_t i = 0; i < count; ++i) tile[i] = float(bytes[i] * 0.00196078431372549);
        return tile;
    }

    // Only the window of the dot cell is computed, each value once for the
    // pair of positions it shares with its mirror image.
    const ComputedTile computed = ComputedTileFor(cellSize, fine, aaQuality);
    const auto value = [&](int64_t i, int64_t j) { return ComputedTileValue(computed, i, j); };
    if (!FillSymmetricTable(tile, side, value, poll, stopped)) {
        FreeBlock(tile);
        return nullptr;
    }
    return tile;
}

namespace {
// The sample's tone, and whether the tone alone decides it (at or below 0.016
// it becomes 0, at or above 0.984 1, before any lookup).
bool DecidedByTone(int32_t x, int32_t y, const Type1Sampling& s, float* tone, float* decided) {
    *tone = s.plane[size_t(y) * size_t(s.width) + size_t(x)];
    if (*tone <= 0.016) *decided = 0.0f;
    else if (*tone >= 0.984) *decided = 1.0f;
    else return false;
    return true;
}

// The sample's point of the screen: the row carries + 1, the column does not.
int32_t ScreenX(int32_t x, const Type1Sampling& s) { return x - s.dx; }
int32_t ScreenY(int32_t y, const Type1Sampling& s) { return y - s.dy + 1; }
}  // namespace

namespace {
// countFine(X, Y, v): how many of the q × q sub-samples of screen point
// (X, Y) have a fine threshold below v.
template <typename CountFine>
float SampleType1With(int32_t x, int32_t y, const Type1Sampling& s, const TileReader& base, CountFine countFine) {
    float v, decided;
    if (DecidedByTone(x, y, s, &v, &decided)) return decided;
    const int32_t X = ScreenX(x, s);
    const int32_t Y = ScreenY(y, s);
    const bool invert = s.invert != 0;
    int32_t indexU;
    int32_t indexW;
    const float T = LatticeThreshold(base, s.baseSide, X, Y, s.cosTheta, s.sinTheta, invert, &indexU, &indexW);
    if (s.antialias == 0) return v > T ? 1.0f : 0.0f;

    // Far from the threshold and inside a cell, one sample decides.
    const int32_t n = s.baseSide;
    const bool onBorder = indexU == 0 || indexU == n - 1 || indexW == 0 || indexW == n - 1;
    if ((v - 0.15 > T || T > v + 0.15) && !onBorder) return v > T ? 1.0f : 0.0f;

    const int32_t q = s.aaQuality;
    const int32_t count = countFine(X, Y, v);
    if (count == q * q) return 1.0f;
    if (count == 0) return 0.0f;
    return float(count * (1.0 / (q * q)));
}

// The sub-samples counted one by one, each threshold read from `fine`.
int32_t CountEachSubSample(const Type1Sampling& s, const TileReader& fine, int32_t X, int32_t Y, float v) {
    const int32_t q = s.aaQuality;
    int32_t count = 0;
    int32_t indexU;
    int32_t indexW;
    for (int32_t yy = Y * q; yy < Y * q + q; ++yy) {
        for (int32_t xx = X * q; xx < X * q + q; ++xx) {
            const float fineT = LatticeThreshold(fine, s.fineSide, xx, yy, s.cosTheta, s.sinTheta, s.invert != 0,
                                                 &indexU, &indexW);
            if (v > fineT) ++count;
        }
    }
    return count;
}
}  // namespace

float SampleType1Pixel(int32_t x, int32_t y, const Type1Sampling& s) {
    const TileReader fine{s.fineTile, nullptr};
    return SampleType1With(x, y, s, TileReader{s.baseTile, nullptr},
                           [&](int32_t X, int32_t Y, float v) { return CountEachSubSample(s, fine, X, Y, v); });
}

namespace {

// LatticeCellOf without a division: the quotient from the reciprocal, then
// corrected (it is off by at most one or two either way).
LatticeCell FastCellOf(int32_t k, int32_t n, double inverse) {
    const int64_t shifted = k >= 0 ? int64_t(k) : int64_t(k) - 1;
    int64_t block = int64_t(double(shifted) * inverse);
    int64_t index = shifted - block * n;
    while (index < 0) {
        --block;
        index += n;
    }
    while (index >= n) {
        ++block;
        index -= n;
    }
    return LatticeCell{int32_t(block), int32_t(index)};
}

// The cell of lattice coordinate `to` from the cell of `from`, near it.
void StepCell(LatticeCell* cell, int32_t from, int32_t to, int32_t n) {
    // Below zero the coordinate counts as one less.
    const int32_t shiftedFrom = from >= 0 ? from : from - 1;
    const int32_t shiftedTo = to >= 0 ? to : to - 1;
    cell->index += shiftedTo - shiftedFrom;
    while (cell->index >= n) {
        cell->index -= n;
        ++cell->block;
    }
    while (cell->index < 0) {
        cell->index += n;
        --cell->block;
    }
}

float FastThreshold(const float* direct, const float* mirrored, int32_t n, double inverse, int32_t u, int32_t w,
                    bool invert, LatticeCell* cu, LatticeCell* cw) {
    *cu = FastCellOf(u, n, inverse);
    *cw = FastCellOf(w, n, inverse);
    const bool equalParity = ((cu->block ^ cw->block) & 1) == 0;
    const size_t at = size_t(cw->index) * size_t(n) + size_t(cu->index);
    return equalParity != invert ? direct[at] : mirrored[at];
}

// The smallest and largest direct fine threshold over the positions of rows
// r0..r1 and columns c0..c1, from the blocks that hold them (a range that
// contains the true one).
void FineRange(const Type1Lookup& t, int32_t r0, int32_t r1, int32_t c0, int32_t c1, float* lo, float* hi) {
    for (int32_t br = r0 / kFineBlockSide; br <= r1 / kFineBlockSide; ++br) {
        for (int32_t bc = c0 / kFineBlockSide; bc <= c1 / kFineBlockSide; ++bc) {
            const size_t at = size_t(br) * size_t(t.blocksPerRow) + size_t(bc);
            if (t.blockMinimum[at] < *lo) *lo = t.blockMinimum[at];
            if (t.blockMaximum[at] > *hi) *hi = t.blockMaximum[at];
        }
    }
}

// Index ranges of one or two consecutive blocks that the lattice coordinates
// from `first` to `last` fall in. False when they span more blocks.
struct BlockSpan {
    int32_t count;
    int32_t block[2];
    int32_t from[2];
    int32_t to[2];
};
bool SpanOf(LatticeCell first, LatticeCell last, int32_t n, BlockSpan* span) {
    if (last.block == first.block) {
        *span = BlockSpan{1, {first.block, 0}, {first.index, 0}, {last.index, 0}};
        return true;
    }
    if (last.block != first.block + 1) return false;
    *span = BlockSpan{2, {first.block, last.block}, {first.index, 0}, {n - 1, last.index}};
    return true;
}

// The products of a pixel's sub-sample coordinates with cos θ and sin θ,
// formed as SampleType1Pixel forms them, and the tone they are tested against.
struct SubSamples {
    const double* xc;  // column k: (X q + k) cos θ
    const double* xs;
    const double* yc;  // row j: (Y q + j) cos θ
    const double* ys;
    float v;
    bool invert;
};

// k modulo m in 0..m−1, the quotient found from the reciprocal and corrected.
int32_t FloorModulo(int64_t k, int32_t m, double inverse) {
    int64_t r = k - int64_t(double(k) * inverse) * m;
    while (r < 0) r += m;
    while (r >= m) r -= m;
    return int32_t(r);
}

// The sub-samples of columns k0..k1−1 and rows j0..j1−1 whose fine threshold
// lies below v, read from the wrapped tile by their offsets from the region's
// smallest lattice coordinates: decided for the whole region when v lies
// above or at most at every threshold of the box they lie in, otherwise
// counted one by one when `countUndecided` says so. Unreadable where the
// coordinates cross zero (the shift below zero would break the offsets) or
// spread wider than the tile's margin.
enum class WrappedOutcome { kCounted, kUndecided, kUnreadable };
WrappedOutcome CountFromWrapped(const Type1Lookup& t, const SubSamples& g, int32_t k0, int32_t k1, int32_t j0,
                                int32_t j1, bool countUndecided, int32_t* count) {
    auto lower = [](double a, double b) { return a < b ? a : b; };
    auto upper = [](double a, double b) { return a > b ? a : b; };
    // The products are monotone in k and j, and so are the roundings.
    const int32_t uLo = RoundHalfAway(lower(g.xc[k0], g.xc[k1 - 1]) - upper(g.ys[j0], g.ys[j1 - 1]));
    const int32_t uHi = RoundHalfAway(upper(g.xc[k0], g.xc[k1 - 1]) - lower(g.ys[j0], g.ys[j1 - 1]));
    const int32_t wLo = RoundHalfAway(lower(g.xs[k0], g.xs[k1 - 1]) + lower(g.yc[j0], g.yc[j1 - 1]));
    const int32_t wHi = RoundHalfAway(upper(g.xs[k0], g.xs[k1 - 1]) + upper(g.yc[j0], g.yc[j1 - 1]));
    if ((uLo < 0) != (uHi < 0) || (wLo < 0) != (wHi < 0)) return WrappedOutcome::kUnreadable;
    if (uHi - uLo > t.wrapSpan || wHi - wLo > t.wrapSpan) return WrappedOutcome::kUnreadable;
    const int32_t period = 2 * t.fineSide;
    // Inverting swaps the parities, which is a shift by one cell along u.
    const int32_t column =
        FloorModulo(int64_t(uLo) - (uLo < 0) + (g.invert ? t.fineSide : 0), period, t.wrapPeriodInverse);
    const int32_t row = FloorModulo(int64_t(wLo) - (wLo < 0), period, t.wrapPeriodInverse);
    const int32_t shift = t.wrapShift;
    const size_t at = (size_t(row) << shift) + size_t(column);
    const float* corner = t.fineWrapped + at;
    // The smallest and largest threshold of the box the sub-samples lie in,
    // from the four boxes of powers of two that cover it.
    const int32_t rows = wHi - wLo + 1, columns = uHi - uLo + 1;
    int32_t a = 0, b = 0;
    while ((2 << a) <= rows) ++a;
    while ((2 << b) <= columns) ++b;
    const size_t level = size_t(a * t.wrapLevels + b) * t.wrapCount;
    const size_t down = size_t(rows - (1 << a)) << shift, right = size_t(columns - (1 << b));
    const float* lo = t.wrapMinimum + level + at;
    const float* hi = t.wrapMaximum + level + at;
    auto least = [](float p, float q) { return q < p ? q : p; };
    auto most = [](float p, float q) { return q > p ? q : p; };
    const float boxHi = most(most(hi[0], hi[right]), most(hi[down], hi[down + right]));
    if (g.v > boxHi) {
        *count = (k1 - k0) * (j1 - j0);
        return WrappedOutcome::kCounted;
    }
    const float boxLo = least(least(lo[0], lo[right]), least(lo[down], lo[down + right]));
    if (!(g.v > boxLo)) {
        *count = 0;
        return WrappedOutcome::kCounted;
    }
    if (!countUndecided) return WrappedOutcome::kUndecided;
    // Every coordinate rounds to the sign of the region's, so each is
    // rounded half away from zero by the one addition that sign calls for
    // (a product just across zero truncates to 0 either way).
    const double halfU = uLo >= 0 ? 0.5 : -0.5;
    const double halfW = wLo >= 0 ? 0.5 : -0.5;
    int32_t n = 0;
    for (int32_t j = j0; j < j1; ++j) {
        const double ys = g.ys[j], yc = g.yc[j];
        for (int32_t k = k0; k < k1; ++k) {
            const double u = g.xc[k] - ys;
            const double w = g.xs[k] + yc;
            const int32_t du = int32_t(u + halfU) - uLo;
            const int32_t dw = int32_t(w + halfW) - wLo;
            n += g.v > corner[(dw << shift) + du] ? 1 : 0;
        }
    }
    *count = n;
    return WrappedOutcome::kCounted;
}

// The fine tile as CountCovered reads it, from the lookup's tables: the
// wrapped tile where it can be read, the ranges of the fine tile's blocks,
// and the direct and mirrored tiles.
struct LookupFine {
    const Type1Lookup& t;
    int32_t Side() const { return t.fineSide; }
    double Inverse() const { return t.fineInverse; }
    WrappedOutcome FromWrapped(const SubSamples& g, int32_t k0, int32_t k1, int32_t j0, int32_t j1,
                               bool countUndecided, int32_t* count) const {
        if (t.fineWrapped == nullptr) return WrappedOutcome::kUnreadable;
        return CountFromWrapped(t, g, k0, k1, j0, j1, countUndecided, count);
    }
    void Range(int32_t r0, int32_t r1, int32_t c0, int32_t c1, float* lo, float* hi) const {
        FineRange(t, r0, r1, c0, c1, lo, hi);
    }
    float Threshold(int64_t row, int64_t column, bool direct) const {
        const size_t at = size_t(row) * size_t(t.fineSide) + size_t(column);
        return direct ? t.fineDirect[at] : t.fineMirrored[at];
    }
};

// The fine tile computed where it is read, with the ranges from the dot
// cell's value bounds; the values computed are added to *values.
struct ComputedFine {
    const ComputedTile& tile;
    double inverse;
    int64_t* values;
    int32_t Side() const { return tile.side; }
    double Inverse() const { return inverse; }
    WrappedOutcome FromWrapped(const SubSamples&, int32_t, int32_t, int32_t, int32_t, bool, int32_t*) const {
        return WrappedOutcome::kUnreadable;
    }
    void Range(int32_t r0, int32_t r1, int32_t c0, int32_t c1, float* lo, float* hi) const {
        const DotCellBox box{tile.edge + r0, tile.edge + r1, tile.edge + c0, tile.edge + c1};
        *values += 2;
        // Halved as the tile halves the cell; the bounds' margin keeps the
        // floats outside every value.
        const float least = float(0.5 * DotCellLeastValue(tile.cell, box));
        const float greatest = float(0.5 * DotCellGreatestValue(tile.cell, box));
        if (least < *lo) *lo = least;
        if (greatest > *hi) *hi = greatest;
    }
    float Threshold(int64_t row, int64_t column, bool direct) const {
        *values += 1;
        const float t = ComputedTileValue(tile, row, column);
        return direct ? t : float(1.0 - t);
    }
};

// The sub-samples of columns k0..k1−1 and rows j0..j1−1 whose fine threshold
// lies below v. Rounding and subtraction never reverse an order, so the
// lattice coordinates of all of them lie between those formed from the
// extreme products: when every threshold those positions can hold is below v,
// or none is, the count follows without counting; otherwise the region is
// split in four, down to a few sub-samples that are counted one by one. The
// wrapped tile gives the ranges where it can be read, the fine tile's blocks
// (or the dot cell's bounds) elsewhere.
template <typename Fine>
int32_t CountCovered(const Fine& f, const SubSamples& g, int32_t k0, int32_t k1, int32_t j0, int32_t j1);

// Regions of more than this many sub-samples a side are split in four when
// their range does not decide them.
constexpr int32_t kLargestCountedSide = 4;

template <typename Fine>
int32_t CountInQuarters(const Fine& t, const SubSamples& g, int32_t k0, int32_t k1, int32_t j0, int32_t j1) {
    const int32_t km = k1 - k0 > kLargestCountedSide ? (k0 + k1) / 2 : k1;
    const int32_t jm = j1 - j0 > kLargestCountedSide ? (j0 + j1) / 2 : j1;
    int32_t count = CountCovered(t, g, k0, km, j0, jm);
    if (km < k1) count += CountCovered(t, g, km, k1, j0, jm);
    if (jm < j1) count += CountCovered(t, g, k0, km, jm, j1);
    if (km < k1 && jm < j1) count += CountCovered(t, g, km, k1, jm, j1);
    return count;
}

template <typename Fine>
int32_t CountCovered(const Fine& t, const SubSamples& g, int32_t k0, int32_t k1, int32_t j0, int32_t j1) {
    const bool small = k1 - k0 <= kLargestCountedSide && j1 - j0 <= kLargestCountedSide;
    int32_t wrappedCount = 0;
    switch (t.FromWrapped(g, k0, k1, j0, j1, small, &wrappedCount)) {
        case WrappedOutcome::kCounted: return wrappedCount;
        case WrappedOutcome::kUndecided: return CountInQuarters(t, g, k0, k1, j0, j1);
        case WrappedOutcome::kUnreadable: break;
    }
    const int32_t nf = t.Side();
    auto lower = [](double a, double b) { return a < b ? a : b; };
    auto upper = [](double a, double b) { return a > b ? a : b; };
    const double xcLo = lower(g.xc[k0], g.xc[k1 - 1]), xcHi = upper(g.xc[k0], g.xc[k1 - 1]);
    const double xsLo = lower(g.xs[k0], g.xs[k1 - 1]), xsHi = upper(g.xs[k0], g.xs[k1 - 1]);
    const double ycLo = lower(g.yc[j0], g.yc[j1 - 1]), ycHi = upper(g.yc[j0], g.yc[j1 - 1]);
    const double ysLo = lower(g.ys[j0], g.ys[j1 - 1]), ysHi = upper(g.ys[j0], g.ys[j1 - 1]);
    BlockSpan su{}, sw{};
    const double inverse = t.Inverse();
    const bool bounded = SpanOf(FastCellOf(RoundHalfAway(xcLo - ysHi), nf, inverse),
                                FastCellOf(RoundHalfAway(xcHi - ysLo), nf, inverse), nf, &su) &&
                         SpanOf(FastCellOf(RoundHalfAway(xsLo + ycLo), nf, inverse),
                                FastCellOf(RoundHalfAway(xsHi + ycHi), nf, inverse), nf, &sw);
    if (bounded) {
        float lo = 2.0f, hi = -1.0f;
        for (int32_t a = 0; a < su.count; ++a) {
            for (int32_t b = 0; b < sw.count; ++b) {
                float directLo = 1.0f, directHi = 0.0f;
                t.Range(sw.from[b], sw.to[b], su.from[a], su.to[a], &directLo, &directHi);
                const bool direct = (((su.block[a] ^ sw.block[b]) & 1) == 0) != g.invert;
                const float rangeLo = direct ? directLo : float(1.0 - directHi);
                const float rangeHi = direct ? directHi : float(1.0 - directLo);
                if (rangeLo < lo) lo = rangeLo;
                if (rangeHi > hi) hi = rangeHi;
            }
        }
        if (g.v > hi) return (k1 - k0) * (j1 - j0);
        if (!(g.v > lo)) return 0;
    }
    if (!small) return CountInQuarters(t, g, k0, k1, j0, j1);
    int32_t count = 0;
    if (bounded) {
        // Within one or two cells each way: a coordinate's cell is the first
        // or the next, and its index follows by a subtraction (below zero a
        // coordinate counts as one less).
        const int64_t firstU = int64_t(su.block[0]) * nf, splitU = firstU + nf;
        const int64_t firstW = int64_t(sw.block[0]) * nf, splitW = firstW + nf;
        for (int32_t j = j0; j < j1; ++j) {
            for (int32_t k = k0; k < k1; ++k) {
                const int32_t uu = RoundHalfAway(g.xc[k] - g.ys[j]);
                const int32_t ww = RoundHalfAway(g.xs[k] + g.yc[j]);
                const int64_t shiftedU = int64_t(uu) - (uu < 0);
                const int64_t shiftedW = int64_t(ww) - (ww < 0);
                const int32_t nextU = shiftedU >= splitU;
                const int32_t nextW = shiftedW >= splitW;
                const int64_t iu = shiftedU - (nextU ? splitU : firstU);
                const int64_t iw = shiftedW - (nextW ? splitW : firstW);
                const bool equalParity = (((su.block[0] + nextU) ^ (sw.block[0] + nextW)) & 1) == 0;
                if (g.v > t.Threshold(iw, iu, equalParity != g.invert)) ++count;
            }
        }
        return count;
    }
    // Along a row of sub-samples each coordinate moves by at most two, so its
    // cell follows by a step instead of a new division.
    for (int32_t j = j0; j < j1; ++j) {
        int32_t uu = RoundHalfAway(g.xc[k0] - g.ys[j]);
        int32_t ww = RoundHalfAway(g.xs[k0] + g.yc[j]);
        LatticeCell cu = FastCellOf(uu, nf, inverse);
        LatticeCell cw = FastCellOf(ww, nf, inverse);
        for (int32_t k = k0;;) {
            const bool equalParity = ((cu.block ^ cw.block) & 1) == 0;
            if (g.v > t.Threshold(cw.index, cu.index, equalParity != g.invert)) ++count;
            if (++k == k1) break;
            const int32_t nextU = RoundHalfAway(g.xc[k] - g.ys[j]);
            const int32_t nextW = RoundHalfAway(g.xs[k] + g.yc[j]);
            StepCell(&cu, uu, nextU, nf);
            StepCell(&cw, ww, nextW, nf);
            uu = nextU;
            ww = nextW;
        }
    }
    return count;
}

// The q × q sub-samples of screen point (X, Y) whose fine threshold lies
// below v, from their products as SampleType1Pixel forms them.
template <typename Fine>
int32_t CountSubSamples(const Fine& fine, const Type1Sampling& s, int32_t X, int32_t Y, float v) {
    const int32_t q = s.aaQuality;
    double xc[16], xs[16], yc[16], ys[16];
    for (int32_t k = 0; k < q; ++k) {
        xc[k] = (X * q + k) * s.cosTheta;
        xs[k] = (X * q + k) * s.sinTheta;
        yc[k] = (Y * q + k) * s.cosTheta;
        ys[k] = (Y * q + k) * s.sinTheta;
    }
    const SubSamples grid{xc, xs, yc, ys, v, s.invert != 0};
    return CountCovered(fine, grid, 0, q, 0, q);
}

}  // namespace

namespace {
// How BuildType1Lookup lays out its tables in one block.
struct LookupLayout {
    bool fine;
    int32_t blocksPerRow;
    size_t baseCount, fineCount, blockCount;
    int32_t wrapSpan, wrapShift, wrapRows, wrapLevels;
    size_t wrapCount;
    size_t Values() const {
        return baseCount + fineCount + 2 * blockCount + wrapCount * size_t(1 + 2 * wrapLevels * wrapLevels);
    }
};

LookupLayout LayOutLookup(const Type1Sampling& s) {
    LookupLayout l{};
    l.fine = s.antialias != 0 && s.fineSide > 0;
    l.blocksPerRow = l.fine ? (s.fineSide + kFineBlockSide - 1) / kFineBlockSide : 0;
    l.baseCount = size_t(s.baseSide) * size_t(s.baseSide);
    l.fineCount = l.fine ? size_t(s.fineSide) * size_t(s.fineSide) : 0;
    l.blockCount = size_t(l.blocksPerRow) * size_t(l.blocksPerRow);
    // Two cells each way, and the margin: at most (q − 1)·√2 between a
    // pixel's extreme coordinates, one more for the rounding.
    if (l.fine) {
        l.wrapSpan = int32_t((s.aaQuality - 1) * 1.4142135623730951) + 2;
        l.wrapRows = 2 * s.fineSide + l.wrapSpan;
        while ((int64_t(1) << l.wrapShift) < l.wrapRows) ++l.wrapShift;
        // Boxes of up to wrapSpan + 1 positions a side.
        while ((int32_t(1) << l.wrapLevels) <= l.wrapSpan + 1) ++l.wrapLevels;
        const int64_t values = int64_t(l.wrapRows) << l.wrapShift;
        if (values * (1 + 2 * l.wrapLevels * l.wrapLevels) <= kLargestWrappedTile) l.wrapCount = size_t(values);
    }
    return l;
}
}  // namespace

uint64_t Type1LookupBytes(const Type1Sampling& s) { return uint64_t(LayOutLookup(s).Values()) * sizeof(float); }

namespace {
uint64_t LookupBytesFor(int32_t baseSide, int32_t fineSide, bool antialias, int32_t aaQuality) {
    Type1Sampling sides{};
    sides.baseSide = baseSide;
    sides.fineSide = fineSide;
    sides.antialias = antialias;
    sides.aaQuality = aaQuality;
    return Type1LookupBytes(sides);
}
}  // namespace

bool BuildType1Lookup(const Type1Sampling& s, Type1Lookup* t, const TablePoll* poll, bool* stopped) {
    if (stopped != nullptr) *stopped = false;
    *t = Type1Lookup{};
    if (s.baseSide <= 0 || (s.antialias != 0 && (s.aaQuality < 1 || s.aaQuality > 16 || s.fineSide <= 0)))
        return false;
    const LookupLayout layout = LayOutLookup(s);
    const bool fine = layout.fine;
    const int32_t blockSide = kFineBlockSide;
    const int32_t blocksPerRow = layout.blocksPerRow;
    const size_t baseCount = layout.baseCount, fineCount = layout.fineCount, blockCount = layout.blockCount;
    const int32_t wrapSpan = layout.wrapSpan, wrapShift = layout.wrapShift, wrapRows = layout.wrapRows;
    const int32_t wrapLevels = layout.wrapLevels;
    const size_t wrapCount = layout.wrapCount;
    t->storage = static_cast<float*>(AllocateArray(layout.Values(), sizeof(float)));
    if (t->storage == nullptr) return false;
    t->baseDirect = s.baseTile;
    t->baseMirrored = t->storage;
    t->baseSide = s.baseSide;
    t->baseInverse = 1.0 / double(s.baseSide);
    // The host gets a turn after every so many rows of each table.
    TablePollCounter counter{poll, 0};
    const auto keepGoing = [&](int64_t values) {
        if (counter.Add(values)) return true;
        FreeType1Lookup(t);
        if (stopped != nullptr) *stopped = true;
        return false;
    };
    for (size_t i = 0; i < baseCount; i += size_t(s.baseSide)) {
        if (!keepGoing(s.baseSide)) return false;
        for (size_t k = i; k < i + size_t(s.baseSide); ++k) t->baseMirrored[k] = float(1.0 - s.baseTile[k]);
    }
    if (!fine) return true;
    t->fineDirect = s.fineTile;
    t->fineMirrored = t->storage + baseCount;
    t->fineSide = s.fineSide;
    t->fineInverse = 1.0 / double(s.fineSide);
    for (size_t i = 0; i < fineCount; i += size_t(s.fineSide)) {
        if (!keepGoing(s.fineSide)) return false;
        for (size_t k = i; k < i + size_t(s.fineSide); ++k) t->fineMirrored[k] = float(1.0 - s.fineTile[k]);
    }
    t->blocksPerRow = blocksPerRow;
    t->blockMinimum = t->fineMirrored + fineCount;
    t->blockMaximum = t->blockMinimum + blockCount;
    for (size_t b = 0; b < blockCount; ++b) {
        t->blockMinimum[b] = 1.0f;
        t->blockMaximum[b] = 0.0f;
    }
    for (int32_t r = 0; r < s.fineSide; ++r) {
        if (!keepGoing(s.fineSide)) return false;
        for (int32_t c = 0; c < s.fineSide; ++c) {
            const float value = s.fineTile[size_t(r) * size_t(s.fineSide) + size_t(c)];
            const size_t b = size_t(r / blockSide) * size_t(blocksPerRow) + size_t(c / blockSide);
            if (value < t->blockMinimum[b]) t->blockMinimum[b] = value;
            if (value > t->blockMaximum[b]) t->blockMaximum[b] = value;
        }
    }
    if (wrapCount == 0) return true;
    t->fineWrapped = t->blockMaximum + blockCount;
    t->wrapShift = wrapShift;
    t->wrapSpan = wrapSpan;
    t->wrapPeriodInverse = 1.0 / double(2 * s.fineSide);
    const int32_t n = s.fineSide;
    for (int32_t r = 0; r < wrapRows; ++r) {
        if (!keepGoing(int64_t(1) << wrapShift)) return false;
        float* out = t->fineWrapped + (size_t(r) << wrapShift);
        const int32_t wr = r % (2 * n);
        for (int32_t c = 0; c < (int32_t(1) << wrapShift); ++c) {
            const int32_t uc = c % (2 * n);
            const size_t at = size_t(wr % n) * size_t(n) + size_t(uc % n);
            out[c] = (wr < n) == (uc < n) ? t->fineDirect[at] : t->fineMirrored[at];
        }
    }
    t->wrapLevels = wrapLevels;
    t->wrapCount = wrapCount;
    t->wrapMinimum = t->fineWrapped + wrapCount;
    t->wrapMaximum = t->wrapMinimum + wrapCount * size_t(wrapLevels * wrapLevels);
    const int32_t stride = int32_t(1) << wrapShift;
    for (int32_t a = 0; a < wrapLevels; ++a) {
        for (int32_t b = 0; b < wrapLevels; ++b) {
            if (!keepGoing(int64_t(wrapCount))) return false;
            const size_t level = size_t(a * wrapLevels + b) * wrapCount;
            float* lo = t->wrapMinimum + level;
            float* hi = t->wrapMaximum + level;
            // From the level of half the rows, or of half the columns; a box
            // reaching past the tile's end keeps the part inside (never read).
            const float* fromLo = t->fineWrapped;
            const float* fromHi = t->fineWrapped;
            size_t step = 0;
            if (a > 0) {
                const size_t from = size_t((a - 1) * wrapLevels + b) * wrapCount;
                fromLo = t->wrapMinimum + from;
                fromHi = t->wrapMaximum + from;
                step = size_t(1) << (a - 1 + wrapShift);
            } else if (b > 0) {
                const size_t from = size_t(b - 1) * wrapCount;
                fromLo = t->wrapMinimum + from;
                fromHi = t->wrapMaximum + from;
                step = size_t(1) << (b - 1);
            }
            for (int32_t r = 0; r < wrapRows; ++r) {
                for (int32_t c = 0; c < stride; ++c) {
                    const size_t at = (size_t(r) << wrapShift) + size_t(c);
                    const bool inside = a > 0 ? r + (int32_t(1) << (a - 1)) < wrapRows
                                              : b > 0 && c + (int32_t(1) << (b - 1)) < stride;
                    lo[at] = inside && fromLo[at + step] < fromLo[at] ? fromLo[at + step] : fromLo[at];
                    hi[at] = inside && fromHi[at + step] > fromHi[at] ? fromHi[at + step] : fromHi[at];
                }
            }
        }
    }
    return true;
}

void FreeType1Lookup(Type1Lookup* t) {
    FreeBlock(t->storage);
    *t = Type1Lookup{};
}

float SampleType1PixelFast(int32_t x, int32_t y, const Type1Sampling& s, const Type1Lookup& t) {
    float v, decided;
    if (DecidedByTone(x, y, s, &v, &decided)) return decided;
    const int32_t X = ScreenX(x, s);
    const int32_t Y = ScreenY(y, s);
    const bool invert = s.invert != 0;
    const int32_t n = t.baseSide;
    LatticeCell cu, cw;
    const int32_t u = RoundHalfAway(X * s.cosTheta - Y * s.sinTheta);
    const int32_t w = RoundHalfAway(X * s.sinTheta + Y * s.cosTheta);
    const float T = FastThreshold(t.baseDirect, t.baseMirrored, n, t.baseInverse, u, w, invert, &cu, &cw);
    if (s.antialias == 0) return v > T ? 1.0f : 0.0f;
    const bool onBorder = cu.index == 0 || cu.index == n - 1 || cw.index == 0 || cw.index == n - 1;
    if ((v - 0.15 > T || T > v + 0.15) && !onBorder) return v > T ? 1.0f : 0.0f;

    const int32_t q = s.aaQuality;
    const int32_t count = CountSubSamples(LookupFine{t}, s, X, Y, v);
    if (count == q * q) return 1.0f;
    if (count == 0) return 0.0f;
    return float(count * (1.0 / (q * q)));
}

float SampleType1PixelComputed(int32_t x, int32_t y, const Type1Sampling& s, const ComputedTile& base,
                               const ComputedTile& fine, int64_t* valuesComputed) {
    int64_t ignored = 0;
    int64_t* values = valuesComputed != nullptr ? valuesComputed : &ignored;
    const TileReader baseReader{s.baseTile, &base};
    const TileReader fineReader{s.fineTile, nullptr};
    const ComputedFine computedFine{fine, fine.side > 0 ? 1.0 / double(fine.side) : 0.0, values};
    const float value =
        s.fineTile != nullptr
            ? SampleType1With(x, y, s, baseReader,
                              [&](int32_t X, int32_t Y, float v) { return CountEachSubSample(s, fineReader, X, Y, v); })
            : SampleType1With(x, y, s, baseReader,
                              [&](int32_t X, int32_t Y, float v) { return CountSubSamples(computedFine, s, X, Y, v); });
    if (s.baseTile == nullptr) *values += 1;
    return value;
}

namespace {

// The tiles a plane reads: built (or shared with the run's other planes), or
// computed where they are read.
struct Type1Work {
    ScreenTables own;  // the tables of this plane that the run has no room for
    ComputedTile baseComputed;
    ComputedTile fineComputed;
    bool computeBase;
    bool computeFine;
    Type1Sampling sampling;
    Type1Lookup lookup;  // the run's or own's, read beside this plane's tiles
    bool computed;       // some thresholds are computed: the lookup is not used
};

// A tile is built only while it costs no more than the plane's own lookups;
// beyond that the plane reads its thresholds computed, which keeps a huge
// cell on a small plane (a high resolution at a coarse ruling) as cheap as
// the plane. Tables beyond the byte allowance are computed too, every tile
// but the ordered matrices then. A sample reads the base tile once and at
// most q × q fine thresholds. A tile the allowance has no room for, or whose
// block cannot be had, is computed where it is read; only an ordered matrix
// cannot be. The tiles and their lookup tables depend on the cell size and
// the sub-samples only: the run's other planes find them built.
OSErr PrepareTiles(const ScreenSettings& settings, double cellSize, const ScreenPlane& plane,
                   ScreenTables* runTables, const RenderMonitor& monitor, Type1Work* work) {
    const bool antialias = settings.antialias;
    const int32_t aaQuality = settings.aaQuality;
    const uint64_t samples = uint64_t(plane.width) * uint64_t(plane.height);
    work->fineComputed = ComputedTileFor(cellSize, 1, aaQuality);
    work->baseComputed = ComputedTileFor(cellSize, 0, aaQuality);
    work->computeFine = antialias && TileIsComputed(work->fineComputed,
                                                    ScreenTableBudget(samples * uint64_t(aaQuality) * aaQuality));
    work->computeBase = TileIsComputed(work->baseComputed, ScreenTableBudget(samples));
    if (!TablesFit(work->baseComputed, work->fineComputed, !work->computeBase, antialias && !work->computeFine,
                   antialias, aaQuality)) {
        work->computeFine = antialias && work->fineComputed.side > kLargestOrderedSide;
        work->computeBase = work->baseComputed.side > kLargestOrderedSide;
    }
    const TablePoll poll = MonitorAsTablePoll(monitor);
    bool stopped = false;
    const auto shareTile = [&](int32_t kind, int fine, const ComputedTile& tile, const float** values, int* side,
                               bool* compute) {
        const ScreenTable* table = ShareValuesTable(runTables, &work->own, kind, cellSize, fine, aaQuality,
                                                    tile.side, BuildThresholdTilePolled, &poll, &stopped);
        if (table != nullptr) {
            *values = table->values;
            *side = table->side;
            return true;
        }
        *compute = true;
        return !stopped && tile.side > kLargestOrderedSide;
    };
    const auto failure = [&]() { return stopped ? userCanceledErr : memFullErr; };
    Type1Sampling& sampling = work->sampling;
    sampling.fineSide = antialias ? work->fineComputed.side : 0;
    if (antialias && !work->computeFine &&
        !shareTile(kFineThresholdTile, 1, work->fineComputed, &sampling.fineTile, &sampling.fineSide,
                   &work->computeFine))
        return failure();
    sampling.baseSide = work->baseComputed.side;
    if (!work->computeBase && !shareTile(kBaseThresholdTile, 0, work->baseComputed, &sampling.baseTile,
                                         &sampling.baseSide, &work->computeBase))
        return failure();
    if (sampling.baseSide == 0) return noErr;

    // Without its lookup tables the plane reads the tiles as they are.
    work->computed = work->computeBase || work->computeFine;
    if (!work->computed) {
        const ScreenTable* table = ShareScreenTable(
            runTables, &work->own, ScreenTableKey{kType1LookupTables, antialias ? aaQuality : 0, cellSize},
            Type1LookupBytes(sampling),
            [&](ScreenTable* built) { return BuildType1Lookup(sampling, &built->lookup, &poll, &stopped); });
        if (stopped) return userCanceledErr;
        work->computed = table == nullptr;
        if (table != nullptr) {
            work->lookup = table->lookup;
            work->lookup.baseDirect = sampling.baseTile;
            work->lookup.fineDirect = sampling.fineTile;
        }
    }
    return noErr;
}

// Every sample reads only itself, so row bands can go to several threads
// and give the bits of one pass. The density step runs band by band there,
// over the whole plane at once on one thread.
OSErr SampleType1Plane(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                       const Type1Work& work) {
    const int32_t width = plane.width, height = plane.height;
    float* samples = plane.samples;
    const double density = settings.density;
    const Type1Sampling& sampling = work.sampling;
    // Thresholds computed for a huge cell are long to find: the values
    // computed give the counter's poll its turns. False when it says stop.
    auto sampleRow = [&](int32_t y, TablePollCounter* counter) {
        float* row = samples + size_t(y) * size_t(width);
        if (work.computed) {
            for (int32_t x = 0; x < width; ++x) {
                int64_t values = 0;
                row[x] = SampleType1PixelComputed(x, y, sampling, work.baseComputed, work.fineComputed, &values);
                if (!counter->Add(values)) return false;
            }
            return true;
        }
        for (int32_t x = 0; x < width; ++x) row[x] = SampleType1PixelFast(x, y, sampling, work.lookup);
        return true;
    };
    const int32_t bands = (height + kBandRows - 1) / kBandRows;
    const int available = RenderThreadCount();
    const int threads = available < bands ? available : bands;
    if (threads > 1) {
        ProgressGate gate{0};
        const bool finished = RunOnRenderThreads(
            bands, threads,
            [&](int32_t band, int, const RenderPoll& poll) {
                const int32_t top = band * kBandRows;
                const int32_t bottom = top + kBandRows < height ? top + kBandRows : height;
                float* rows = samples + size_t(top) * size_t(width);
                if (density != 0) ApplyDensity(rows, size_t(bottom - top) * size_t(width), density);
                const TablePoll rowPoll = RenderPollAsTablePoll(poll);
                TablePollCounter counter{&rowPoll, 0};
                for (int32_t y = top; y < bottom; ++y)
                    if (!sampleRow(y, &counter)) return;
            },
            [&](int32_t bandsDone) {
                if (MonitorStops(monitor)) return false;
                const int64_t rowsDone = int64_t(bandsDone) * kBandRows;
                if (rowsDone < height) {
                    const int32_t percent = int32_t(rowsDone * 100 / height);
                    if (gate.Admits(percent)) MonitorProgress(monitor, percent);
                }
                return true;
            });
        return finished ? noErr : userCanceledErr;
    }
    if (density != 0) ApplyDensity(samples, size_t(width) * size_t(height), density);
    const TablePoll poll = MonitorAsTablePoll(monitor);
    TablePollCounter counter{&poll, 0};
    for (int32_t y = 0; y < height; ++y) {
        if (y % 20 == 0) {
            if (MonitorStops(monitor)) return userCanceledErr;
            MonitorProgress(monitor, int32_t(int64_t(y) * 100 / height));
            counter.sinceLastTurn = 0;
        }
        if (!sampleRow(y, &counter)) return userCanceledErr;
    }
    return noErr;
}

OSErr RenderType1Phases(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                        ScreenTables* runTables, Type1Work* work) {
    const int32_t p = plane.index < 0 ? 0 : plane.index < kScreenPlanes ? plane.index : kScreenPlanes - 1;
    const double cellSize = settings.resolution / settings.lines[p] * 0.7071067811865475 * (settings.scale * 0.01 + 1);
    if (MonitorStops(monitor)) return userCanceledErr;
    MonitorProgress(monitor, 0);

    Type1Sampling& sampling = work->sampling;
    sampling.plane = plane.samples;
    sampling.width = plane.width;
    sampling.antialias = settings.antialias;
    sampling.aaQuality = settings.aaQuality;
    sampling.invert = settings.invert;
    OSErr result = PrepareTiles(settings, cellSize, plane, runTables, monitor, work);
    if (result != noErr || sampling.baseSide == 0) return result;

    const double theta = DegreesToRadians(settings.angles[p] + 45);
    sampling.dx = settings.offsetX - plane.left;
    sampling.dy = settings.offsetY - plane.top;
    sampling.cosTheta = PortableCos(theta);
    sampling.sinTheta = PortableSin(theta);
    return SampleType1Plane(settings, plane, monitor, *work);
}

}  // namespace

OSErr RenderType1Screen(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                        ScreenTables* tables) {
    Type1Work work{};
    const OSErr result = RenderType1Phases(settings, plane, monitor, tables, &work);
    FreeScreenTables(&work.own);
    return result;
}
