#include "screens/SpotScreen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/Memory.h"
#include "core/PortableMath.h"
#include "core/RenderThreads.h"
#include "core/ScreenSettings.h"

namespace {

// The levels are tabulated at shares k / (kLevelSteps), each found to a
// hair by halving.
constexpr int32_t kLevelSteps = 1024;
constexpr int kLevelHalvings = 44;
// The largest table of ranks a whole lattice's cell is given (entries);
// larger cells hold so many sub-samples that the levels come as close.
constexpr int64_t kLargestRankTable = int64_t(1) << 22;
constexpr int32_t kBandRows = 32;

int64_t FloorToInt(double x) {
    const int64_t t = int64_t(x);
    return double(t) > x ? t - 1 : t;
}

int64_t FloorDivide(int64_t a, int64_t b) {  // b > 0
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

template <DotShape S>
inline double Spot(double u, double v, double inverseRatio) {
    const double au = std::fabs(u), av = std::fabs(v);
    switch (S) {
        case DotShape::Ellipse: {
            const double w = v * inverseRatio;
            return u * u + w * w;
        }
        case DotShape::Square: return au > av ? au : av;
        case DotShape::Diamond: {
            // The Euclidean dot on [-1, 1]²: discs about the centre inside the
            // inner diamond (values up to 1), discs about the corners outside it
            // (values from 1), so the cell inks the whole diamond at 50 %.
            const double x = 2.0 * au, y = 2.0 * av;
            if (x + y <= 1.0) return x * x + y * y;
            const double cx = 1.0 - x, cy = 1.0 - y;
            return 2.0 - (cx * cx + cy * cy);
        }
        case DotShape::Line: return av;
        case DotShape::Cross: {
            // A plus: arms half `level` wide and level / kCrossArmWidth long.
            const double low = au < av ? au : av, high = au < av ? av : au;
            const double reach = kCrossArmWidth * high;
            return low > reach ? low : reach;
        }
        default: return u * u + v * v;
    }
}

// The share of the cell whose spot value lies below `level`, from each
// shape's area, in plain IEEE operations and the program's own arc cosine,
// so that every build finds the same levels.
double ArcSine(double t) { return kPi / 2 - PortableAcos(t); }

// The area under u ↦ b·√(1 − (u/a)²) from 0 to u.
double EllipseStrip(double a, double b, double u) {
    const double t = std::min(1.0, u / a);
    return a * b * 0.5 * (t * std::sqrt(1.0 - t * t) + ArcSine(t));
}

// A disc of radius r about the centre, less what lies beyond the four lines
// at distance h (a diamond's, or the cell's sides): r² π − 4 segments.
double DiscInsideLines(double r, double h) {
    double area = kPi * r * r;
    if (r > h) area -= 4.0 * (r * r * PortableAcos(h / r) - h * std::sqrt(r * r - h * h));
    return area;
}

double ShareBelowLevel(DotShape shape, double ratio, double level) {
    const double half = 0.5;
    switch (shape) {
        case DotShape::Square: {
            const double a = std::min(level, half);
            return 4.0 * a * a;
        }
        case DotShape::Line: return 2.0 * std::min(level, half);
        case DotShape::Cross: {
            const double a = std::min(level, half), b = std::min(level / kCrossArmWidth, half);
            return a >= b ? 4.0 * a * a : 8.0 * a * b - 4.0 * a * a;
        }
        case DotShape::Diamond: {
            // Discs about the centre up to 1, about the corners beyond: the
            // same areas, mirrored.
            const double h = 0.35355339059327373;  // the inner diamond's distance from centre and corners
            if (level <= 1.0) return DiscInsideLines(std::sqrt(std::max(level, 0.0)) * half, h);
            return 1.0 - DiscInsideLines(std::sqrt(std::max(2.0 - level, 0.0)) * half, h);
        }
        default: {  // the ellipse u² + (v / ratio)² < level, cut by the cell
            const double a = std::sqrt(std::max(level, 0.0)), b = (shape == DotShape::Round ? 1.0 : ratio) * a;
            if (a == 0.0) return 0.0;
            const double end = std::min(a, half);
            if (b <= half) return 4.0 * EllipseStrip(a, b, end);
            // Where the ellipse leaves the cell's side v = 1/2.
            const double beyond = a * std::sqrt(1.0 - (half / b) * (half / b));
            if (beyond >= end) return 4.0 * half * end;
            return 4.0 * (half * beyond + EllipseStrip(a, b, end) - EllipseStrip(a, b, beyond));
        }
    }
}

// The level below which the whole cell lies: its corner's spot value.
double HighestLevel(DotShape shape, double ratio) { return SpotValue(shape, ratio, 0.5, 0.5); }

// The sub-samples of a pixel class that lie in the cell (di, dj) steps from
// its own: groupRanks[begin..end-1].
struct PixelGroup {
    int32_t di, dj;
    int32_t begin, end;
};

// What a band of rows needs: each cell's key, which a sub-sample's value
// must lie below to ink (a spot level, or a share of the ranks on a whole
// lattice), and the cells' numbering.
struct SpotCells {
    double* keys;
    int64_t minI, minJ;
    int64_t countI, countJ;
};

struct SpotWork {
    DotList* list;          // the cells that reach the plane, as dots at their centres
    int64_t* cellOfDot;     // each dot's cell number
    SpotCells cells;
    SpotLevels levels;
    float* ranks;           // whole lattices: rank + 0.5 of each sub-sample offset of a cell
    int32_t rankSide;       // the table's side; offsets -rankReach .. rankReach - 1
    int32_t rankReach;
    int32_t* coverage;      // a row of covered sub-sample counts for each thread
    // Whole lattices: every pixel lies in its cell like one of the cell's
    // pixel classes (the pixels whose first sub-sample lies in the cell, by
    // their offset from its centre), whose sub-samples fall into a few cells,
    // each group's ranks ascending.
    int32_t* classOf;       // by pixel offset, -classReach .. classReach - 1 per axis; -1: none
    int32_t classSide;
    int32_t classReach;
    int32_t* groupsOf;      // class c's groups: groupsOf[c] .. groupsOf[c + 1] - 1
    PixelGroup* groups;
    float* groupRanks;
};

void FreeSpotWork(SpotWork* work) {
    if (work->list != nullptr) FreeDotList(work->list);
    FreeBlock(work->cellOfDot);
    FreeBlock(work->cells.keys);
    FreeSpotLevels(&work->levels);
    FreeBlock(work->ranks);
    FreeBlock(work->coverage);
    FreeBlock(work->classOf);
    FreeBlock(work->groupsOf);
    FreeBlock(work->groups);
    FreeBlock(work->groupRanks);
    *work = SpotWork{};
}

bool Checkpoint(const RenderMonitor& monitor, int32_t percent) {
    if (MonitorStops(monitor)) return false;
    MonitorProgress(monitor, percent);
    return true;
}

// The cells whose lattice coordinates the plane's corners span, with one to
// spare around them.
void NumberCells(const SpotLattice& l, int32_t width, int32_t height, SpotCells* cells) {
    double lowI = 0, highI = 0, lowJ = 0, highJ = 0;
    const double corners[4][2] = {{0, 0}, {double(width), 0}, {0, double(height)}, {double(width), double(height)}};
    for (int c = 0; c < 4; ++c) {
        const double dx = corners[c][0] - l.originX, dy = corners[c][1] - l.originY;
        const double i = l.iX * dx + l.iY * dy, j = l.jX * dx + l.jY * dy;
        if (c == 0 || i < lowI) lowI = i;
        if (c == 0 || i > highI) highI = i;
        if (c == 0 || j < lowJ) lowJ = j;
        if (c == 0 || j > highJ) highJ = j;
    }
    cells->minI = FloorToInt(lowI) - 1;
    cells->minJ = FloorToInt(lowJ) - 1;
    cells->countI = FloorToInt(highI) + 2 - cells->minI + 1;
    cells->countJ = FloorToInt(highJ) + 2 - cells->minJ + 1;
}

// The dots at the centres of the cells that reach the plane, in cell order.
OSErr PlaceCells(const SpotLattice& l, int32_t width, int32_t height, SpotWork* work) {
    const SpotCells& cells = work->cells;
    work->list = CreateDotList(256);
    if (work->list == nullptr) return memFullErr;
    int64_t capacity = 0;
    for (int64_t a = 0; a < cells.countI; ++a) {
        for (int64_t b = 0; b < cells.countJ; ++b) {
            double x, y;
            SpotCellCentre(l, cells.minI + a, cells.minJ + b, &x, &y);
            if (x + l.reach < 0 || y + l.reach < 0 || x - l.reach > width || y - l.reach > height) continue;
            if (!AppendDot(work->list, int32_t(FloorToInt(x + 0.5)), int32_t(FloorToInt(y + 0.5)), 0.0))
                return memFullErr;
            if (work->list->last >= capacity) {
                capacity = work->list->capacity;
                int64_t* grown =
                    static_cast<int64_t*>(ReallocateBlock(work->cellOfDot, size_t(capacity) * sizeof(int64_t)));
                if (grown == nullptr) return memFullErr;
                work->cellOfDot = grown;
            }
            work->cellOfDot[work->list->last] = a * cells.countJ + b;
        }
    }
    return noErr;
}

// How far a sub-sample of a whole lattice's cell lies from its centre at the
// most, in sub-samples, with a margin.
int64_t RankReach(const SpotLattice& l, int32_t q) {
    const int64_t ux = int64_t(l.geometry.ux), uy = int64_t(l.geometry.uy);
    const int64_t vx = int64_t(l.geometry.vx), vy = int64_t(l.geometry.vy);
    return (q * std::max(std::llabs(ux) + std::llabs(vx), std::llabs(uy) + std::llabs(vy))) / 2 + 2;
}

// The ranks of a whole lattice's cell: every sub-sample offset from a cell's
// centre (in sub-samples, its centre (o + 0.5) / q pixels away) that lies in
// the cell, in order of its spot value, ties broken by a hash of the place.
// Exact integers decide which cell an offset lies in, here and when drawing.
OSErr RankWholeCell(const ScreenSettings& settings, const SpotLattice& l, int32_t q, SpotWork* work) {
    const int64_t ux = int64_t(l.geometry.ux), uy = int64_t(l.geometry.uy);
    const int64_t vx = int64_t(l.geometry.vx), vy = int64_t(l.geometry.vy);
    const int64_t det = ux * vy - uy * vx;
    if (!SpotCellsRanked(l, q)) return noErr;  // the levels serve
    const int64_t reach = RankReach(l, q), side = 2 * reach;
    const int64_t members = int64_t(q) * q * det;
    struct Member {
        double spot;
        uint32_t hash;
        int32_t index;
    };
    Member* order = static_cast<Member*>(AllocateArray(size_t(members), sizeof(Member)));
    work->ranks = static_cast<float*>(AllocateArray(size_t(side * side), sizeof(float)));
    if (order == nullptr || work->ranks == nullptr) {
        FreeBlock(order);
        return memFullErr;
    }
    const int64_t half = int64_t(q) * det, span = 2 * half;
    int64_t count = 0;
    for (int64_t oy = -reach; oy < reach; ++oy) {
        for (int64_t ox = -reach; ox < reach; ++ox) {
            const int64_t ni = (2 * ox + 1) * vy - (2 * oy + 1) * vx;
            const int64_t nj = (2 * oy + 1) * ux - (2 * ox + 1) * uy;
            const int32_t index = int32_t((oy + reach) * side + (ox + reach));
            work->ranks[index] = 0.0f;
            if (ni < -half || ni >= half || nj < -half || nj >= half || count >= members) continue;
            const double u = double(ni) / double(span), v = double(nj) / double(span);
            uint32_t hash = uint32_t(ni * 73856093) ^ uint32_t(nj * 19349663);
            hash ^= hash >> 13;
            hash *= 0x5bd1e995u;
            hash ^= hash >> 15;
            order[count++] = Member{SpotValue(settings.shape, settings.shapeRatio, u, v), hash, index};
        }
    }
    std::sort(order, order + count, [](const Member& a, const Member& b) {
        if (a.spot != b.spot) return a.spot < b.spot;
        if (a.hash != b.hash) return a.hash < b.hash;
        return a.index < b.index;
    });
    for (int64_t r = 0; r < count; ++r) work->ranks[order[r].index] = float(double(r) + 0.5);
    FreeBlock(order);
    work->rankSide = int32_t(side);
    work->rankReach = int32_t(reach);
    return noErr;
}

// The pixel classes of a whole lattice's cell, from its ranks.
OSErr ClassifyWholePixels(const SpotLattice& l, int32_t q, SpotWork* work) {
    const int64_t ux = int64_t(l.geometry.ux), uy = int64_t(l.geometry.uy);
    const int64_t vx = int64_t(l.geometry.vx), vy = int64_t(l.geometry.vy);
    const int64_t det = ux * vy - uy * vx, half = int64_t(q) * det, span = 2 * half;
    const int64_t reach = std::max(std::llabs(ux) + std::llabs(vx), std::llabs(uy) + std::llabs(vy)) / 2 + 2;
    const int64_t side = 2 * reach, classes = det, samples = int64_t(q) * q;
    work->classOf = static_cast<int32_t*>(AllocateArray(size_t(side * side), sizeof(int32_t)));
    work->groupsOf = static_cast<int32_t*>(AllocateArray(size_t(classes + 1), sizeof(int32_t)));
    work->groups = static_cast<PixelGroup*>(AllocateArray(size_t(classes * 9), sizeof(PixelGroup)));
    work->groupRanks = static_cast<float*>(AllocateArray(size_t(classes * samples), sizeof(float)));
    if (work->classOf == nullptr || work->groupsOf == nullptr || work->groups == nullptr ||
        work->groupRanks == nullptr)
        return memFullErr;
    const auto cellOf = [&](int64_t x, int64_t y, int64_t* di, int64_t* dj) {  // sub-sample offsets
        *di = FloorDivide((2 * x + 1) * vy - (2 * y + 1) * vx + half, span);
        *dj = FloorDivide((2 * y + 1) * ux - (2 * x + 1) * uy + half, span);
    };
    int32_t count = 0, groupCount = 0, rankCount = 0;
    for (int64_t py = -reach; py < reach; ++py) {
        for (int64_t px = -reach; px < reach; ++px) {
            int32_t& entry = work->classOf[(py + reach) * side + (px + reach)];
            entry = -1;
            int64_t di, dj;
            cellOf(q * px, q * py, &di, &dj);
            if (di != 0 || dj != 0 || count >= classes) continue;
            entry = count;
            work->groupsOf[count++] = groupCount;
            for (int32_t gi = -1; gi <= 1; ++gi)
                for (int32_t gj = -1; gj <= 1; ++gj) {
                    const int32_t begin = rankCount;
                    for (int64_t s = 0; s < q; ++s)
                        for (int64_t k = 0; k < q; ++k) {
                            const int64_t x = q * px + k, y = q * py + s;
                            cellOf(x, y, &di, &dj);
                            if (di != gi || dj != gj || rankCount >= classes * samples) continue;
                            const int64_t ox = x - q * (di * ux + dj * vx), oy = y - q * (di * uy + dj * vy);
                            work->groupRanks[rankCount++] =
                                work->ranks[(oy + work->rankReach) * work->rankSide + (ox + work->rankReach)];
                        }
                    if (rankCount == begin) continue;
                    std::sort(work->groupRanks + begin, work->groupRanks + rankCount);
                    work->groups[groupCount++] = PixelGroup{gi, gj, begin, rankCount};
                }
        }
    }
    for (int32_t c = count; c <= classes; ++c) work->groupsOf[c] = groupCount;
    work->classSide = int32_t(side);
    work->classReach = int32_t(reach);
    return noErr;
}

// Each cell's key from its dot's mean: the level below which its shape's
// points ink, or on a whole lattice the share of its ranks.
void SetCellKeys(const ScreenSettings& settings, const SpotWork& work, int64_t samples) {
    const SpotCells& cells = work.cells;
    for (int64_t c = 0; c < cells.countI * cells.countJ; ++c) cells.keys[c] = -std::numeric_limits<double>::infinity();
    for (int32_t d = 0; d <= work.list->last; ++d) {
        const double share = SpotShare(settings, work.list->records[d].mean);
        double key;
        if (work.ranks != nullptr)
            key = share <= 0.0 ? -1.0 : share >= 1.0 ? double(samples) + 1.0 : share * double(samples);
        else
            key = SpotLevelForShare(work.levels, share);
        cells.keys[work.cellOfDot[d]] = key;
    }
}

// The sub-samples of a pixel tested as they stand: pixel x's column k of
// the sub-sample row at dy, in the cell its own coordinates give.
template <DotShape S>
inline bool SubSampleInks(const SpotLattice& l, const SpotCells& cells, double inverseRatio, int32_t x, int32_t k,
                          double step, double dy) {
    const double dx = double(x) + (k + 0.5) * step - l.originX;
    const double i = l.iX * dx + l.iY * dy, j = l.jX * dx + l.jY * dy;
    const int64_t ci = FloorToInt(i + 0.5), cj = FloorToInt(j + 0.5);
    const double key = cells.keys[(ci - cells.minI) * cells.countJ + (cj - cells.minJ)];
    return Spot<S>(i - double(ci), j - double(cj), inverseRatio) < key;
}

// An open range of a sub-sample row's positions t.
struct Span {
    double low, high;
};

// A sub-sample row's direction in a cell's (u, v): a and b per sub-sample,
// with what the spans divide by, worked out once.
struct RowSlope {
    double a, b;
    double inverseA, inverseB;     // 0 for a slope of 0
    double inverseTwiceQuadratic;  // the ellipse's 1 / (2 (a² + (b / ratio)²))
    double inverseTwiceLength;     // 1 / (2 (a² + b²))
    double inverseSum, inverseDifference;  // 1 / (a + b), 1 / (a - b), or 0
};

RowSlope MakeRowSlope(double a, double b, double inverseRatio) {
    const double r2 = inverseRatio * inverseRatio;
    const auto inverse = [](double t) { return t != 0.0 ? 1.0 / t : 0.0; };
    return RowSlope{a, b, inverse(a), inverse(b), 1.0 / (2.0 * (a * a + b * b * r2)), 1.0 / (2.0 * (a * a + b * b)),
                    inverse(a + b), inverse(a - b)};
}

const Span kNoSpan{0.0, 0.0};

// Where |p + a·t| < h (inverseA = 1 / a, or 0 for a = 0).
inline Span Slab(double p, double a, double inverseA, double h) {
    if (!(h > 0.0)) return kNoSpan;
    if (a == 0.0) {
        const double all = std::numeric_limits<double>::infinity();
        return std::fabs(p) < h ? Span{-all, all} : kNoSpan;
    }
    const double t1 = (-h - p) * inverseA, t2 = (h - p) * inverseA;
    return t1 < t2 ? Span{t1, t2} : Span{t2, t1};
}

// Where p + a·t > c (inverseA = 1 / a, or 0 for a = 0).
inline Span Beyond(double p, double a, double inverseA, double c) {
    const double all = std::numeric_limits<double>::infinity();
    if (a == 0.0) return p > c ? Span{-all, all} : kNoSpan;
    const double t = (c - p) * inverseA;
    return a > 0.0 ? Span{t, all} : Span{-all, t};
}

// Where (p + a·t)² + (r + b·t)² < radius² (inverseTwice = 1 / (2 (a² + b²))).
inline Span Disc(double p, double r, double a, double b, double inverseTwice, double radiusSquared) {
    const double qa = a * a + b * b, qb = 2.0 * (p * a + r * b);
    const double qc = p * p + r * r - radiusSquared;
    const double discriminant = qb * qb - 4.0 * qa * qc;
    if (!(discriminant > 0.0)) return kNoSpan;
    const double root = std::sqrt(discriminant);
    return Span{(-qb - root) * inverseTwice, (-qb + root) * inverseTwice};
}

inline Span Meet(Span a, Span b) { return Span{std::max(a.low, b.low), std::min(a.high, b.high)}; }
inline bool Holds(Span a) { return a.low < a.high; }

// Sorts spans[0..n-1] and joins those that overlap; the count left.
int JoinSpans(Span* spans, int n) {
    int kept = 0;
    for (int k = 0; k < n; ++k)
        if (Holds(spans[k])) spans[kept++] = spans[k];
    for (int k = 1; k < kept; ++k)  // a few at most
        for (int n = k; n > 0 && spans[n].low < spans[n - 1].low; --n) std::swap(spans[n], spans[n - 1]);
    int joined = 0;
    for (int k = 0; k < kept; ++k) {
        if (joined > 0 && spans[k].low <= spans[joined - 1].high)
            spans[joined - 1].high = std::max(spans[joined - 1].high, spans[k].high);
        else
            spans[joined++] = spans[k];
    }
    return joined;
}

// How far the spans keep from the shape's edge: a value's margin, and the
// diamond's jump from its inner to its outer values.
struct SpanMargins {
    double spot, edge;
};
constexpr int kMostSpans = 4;

// Along u = pu + a·t, v = pv + b·t in a cell of key `key`: with side -1 the
// sub-samples that surely ink, with side +1 those that perhaps do, as
// spans[0..n-1], ascending and apart, n returned. With *complement the spans
// hold the rest instead: those that perhaps (side -1) or surely (side +1)
// do not ink. -1 when the spans cannot tell (every sub-sample is tested).
// Exact in real numbers; the margins cover the rounding.
template <DotShape S>
int SpotSpans(double pu, double pv, const RowSlope& m, double key, int side, const SpanMargins& margins,
              double inverseRatio, Span* spans, bool* complement) {
    const double a = m.a, b = m.b;
    const double level = key + side * margins.spot;
    *complement = false;
    switch (S) {
        case DotShape::Round:
            spans[0] = Disc(pu, pv, a, b, m.inverseTwiceLength, level);
            return Holds(spans[0]) ? 1 : 0;
        case DotShape::Ellipse:
            spans[0] = Disc(pu, pv * inverseRatio, a, b * inverseRatio, m.inverseTwiceQuadratic, level);
            return Holds(spans[0]) ? 1 : 0;
        case DotShape::Square:
            spans[0] = Meet(Slab(pu, a, m.inverseA, level), Slab(pv, b, m.inverseB, level));
            return 1;
        case DotShape::Line: spans[0] = Slab(pv, b, m.inverseB, level); return 1;
        case DotShape::Diamond: {
            // Values up to 1 lie inside the inner diamond |u| + |v| ≤ 1/2, on
            // discs 4 (u² + v²) < level; from 1 the cell inks all but discs
            // 4 ((|u| - 1/2)² + (|v| - 1/2)²) ≤ 2 - level about the corners,
            // outside the inner diamond. Either branch's values lie within a
            // few ulps of its side of 1 (the diamond's tips, where they meet),
            // so only a key within a hair of 1 leaves the other side in doubt.
            const double edge = side * margins.edge;
            if (std::fabs(key - 1.0) <= 1e-12) return -1;
            if (key < 1.0) {
                const double h = 0.5 + edge;
                spans[0] = Disc(pu, pv, a, b, m.inverseTwiceLength, 0.25 * level);
                if (!Holds(spans[0])) return 0;
                spans[0] = Meet(spans[0], Meet(Slab(pu + pv, a + b, m.inverseSum, h),
                                               Slab(pu - pv, a - b, m.inverseDifference, h)));
                return 1;
            }
            *complement = true;
            const double radiusSquared = 0.25 * (2.0 - level);
            int n = 0;
            for (int corner = 0; corner < 4; ++corner) {
                const double su = corner & 1 ? -1.0 : 1.0, sv = corner & 2 ? -1.0 : 1.0;
                const Span disc = Disc(pu - 0.5 * su, pv - 0.5 * sv, a, b, m.inverseTwiceLength, radiusSquared);
                if (!Holds(disc)) continue;
                // su·a + sv·b is ±(a + b) or ±(a - b).
                const double inverse = su * (su == sv ? m.inverseSum : m.inverseDifference);
                spans[n++] = Meet(disc, Beyond(su * pu + sv * pv, su * a + sv * b, inverse, 0.5 + edge));
            }
            return JoinSpans(spans, n);
        }
        default: {  // the cross: inside one arm's band, and inside the square its arms reach
            const double reach = level / kCrossArmWidth;
            const Span square = Meet(Slab(pu, a, m.inverseA, reach), Slab(pv, b, m.inverseB, reach));
            spans[0] = Meet(Slab(pu, a, m.inverseA, level), square);
            spans[1] = Meet(Slab(pv, b, m.inverseB, level), square);
            return JoinSpans(spans, 2);
        }
    }
}

// A span's whole positions within first..last: those surely inside
// (shrunk) or perhaps inside (widened); low > high when none.
struct Whole {
    int64_t low, high;
};
inline int64_t CeilToInt(double x) { return -FloorToInt(-x); }

inline Whole WholeInside(Span span, double margin, int64_t first, int64_t last) {
    const double low = span.low + margin, high = span.high - margin;
    if (!(low < high)) return Whole{1, 0};
    return Whole{std::max(first, CeilToInt(std::max(low, double(first) - 1.0))),
                 std::min(last, FloorToInt(std::min(high, double(last) + 1.0)))};
}

// t / q for a sub-sample column t ≥ 0, by a multiplication set right.
struct PixelOf {
    int64_t q;
    double inverse;
    int64_t operator()(int64_t t) const {
        int64_t x = int64_t(double(t) * inverse);
        if (x * q > t) --x;
        else if ((x + 1) * q <= t) ++x;
        return x;
    }
};

// A row's sub-samples, counted into its pixels: the sub-samples first..last
// (columns x·q + k) ink, whole pixels through `whole`.
inline void AddRun(int64_t first, int64_t last, const PixelOf& pixelOf, int32_t* coverage, int32_t* whole) {
    if (first > last) return;
    const int64_t q = pixelOf.q;
    const int64_t x1 = pixelOf(first), x2 = pixelOf(last);
    if (x1 == x2) {
        coverage[x1] += int32_t(last - first + 1);
        return;
    }
    coverage[x1] += int32_t((x1 + 1) * q - first);
    coverage[x2] += int32_t(last - x2 * q + 1);
    whole[x1 + 1] += int32_t(q);
    whole[x2] -= int32_t(q);
}

// Counts, for every pixel of row y, the sub-samples of its q × q that ink,
// a sub-sample row at a time: the row crosses the cells in runs, and in each
// run the shape's spans along it give the inked sub-samples at once. Where a
// sub-sample lies too near a cell's side or the shape's edge for the spans
// to decide it, it is tested as it stands, so the result is the same as
// testing every one. `whole` (width + 1 entries, zero) is scratch.
template <DotShape S>
void CoverRowBySpans(const ScreenSettings& settings, const SpotLattice& l, const SpotWork& work, int32_t width,
                     int32_t y, int32_t q, int32_t* coverage, int32_t* whole) {
    const SpotCells& cells = work.cells;
    const double inverseRatio = 1.0 / settings.shapeRatio;
    const double step = 1.0 / q;
    // Far above the rounding of the coordinates (cells of thousands of
    // pixels, ratios down to a tenth) and far below a sub-sample's step.
    const double sideMargin = 1e-7;
    const SpanMargins margins{1e-7 * (1.0 + inverseRatio * inverseRatio), 1e-7};
    const int64_t count = int64_t(width) * q;
    const double ai = l.iX * step, aj = l.jX * step;
    const RowSlope slope = MakeRowSlope(ai, aj, inverseRatio);
    const PixelOf pixelOf{q, 1.0 / q};
    const auto exact = [&](int64_t first, int64_t last, double dy) {
        for (int64_t t = first; t <= last; ++t)
            coverage[t / q] += SubSampleInks<S>(l, cells, inverseRatio, int32_t(t / q), int32_t(t % q), step, dy);
    };
    // Counts the run cursor..runEnd, every sub-sample of which lies in one
    // cell, away from its sides.
    const auto countRun = [&](int64_t cursor, int64_t runEnd, double dy, double i0, double j0) {
        const double base = double(cursor);
        const double pi = i0 + ai * base, pj = j0 + aj * base;
        const int64_t ci = FloorToInt(pi), cj = FloorToInt(pj);
        const double key = cells.keys[(ci - cells.minI) * cells.countJ + (cj - cells.minJ)];
        const double pu = pi - 0.5 - double(ci), pv = pj - 0.5 - double(cj);
        // The sub-samples of the narrow spans are decided, those of the
        // wide ones outside them tested; the rest are decided the other way.
        Span narrow[kMostSpans], wide[kMostSpans];
        bool complement = false, otherComplement = false;
        int nWide = SpotSpans<S>(pu, pv, slope, key, 1, margins, inverseRatio, wide, &otherComplement);
        if (nWide == 0 && !otherComplement) return;  // nothing of the run inks
        int nNarrow = SpotSpans<S>(pu, pv, slope, key, -1, margins, inverseRatio, narrow, &complement);
        if (complement) {
            std::swap(narrow, wide);
            std::swap(nNarrow, nWide);
        }
        const int64_t last = runEnd - cursor;
        if (nNarrow < 0 || nWide < 0 || complement != otherComplement) {
            exact(cursor, runEnd, dy);
        } else {
            Whole decided[kMostSpans] = {};
            for (int k = 0; k < nNarrow; ++k) decided[k] = WholeInside(narrow[k], 1e-6, 0, last);
            int64_t after = 0;  // the first sub-sample past the wide spans so far
            for (int w = 0; w < nWide; ++w) {
                const Whole range = WholeInside(wide[w], -1e-6, 0, last);
                if (range.low > range.high) continue;
                if (complement) AddRun(cursor + after, cursor + range.low - 1, pixelOf, coverage, whole);
                int64_t at = range.low;
                for (int k = 0; k < nNarrow && at <= range.high; ++k) {
                    const Whole& d = decided[k];
                    if (d.low > d.high || d.high < at || d.low > range.high) continue;
                    const int64_t from = std::max(d.low, at), to = std::min(d.high, range.high);
                    exact(cursor + at, cursor + from - 1, dy);
                    if (!complement) AddRun(cursor + from, cursor + to, pixelOf, coverage, whole);
                    at = to + 1;
                }
                exact(cursor + at, cursor + range.high, dy);
                after = range.high + 1;
            }
            if (complement) AddRun(cursor + after, runEnd, pixelOf, coverage, whole);
        }
    };
    for (int32_t s = 0; s < q; ++s) {
        const double dy = double(y) + (s + 0.5) * step - l.originY;
        // Lattice coordinates of sub-sample t, plus a half: i(t) = i0 + ai·t.
        const double i0 = l.iX * (0.5 * step - l.originX) + l.iY * dy + 0.5;
        const double j0 = l.jX * (0.5 * step - l.originX) + l.jY * dy + 0.5;
        // The next crossing of a cell's side along each axis, in t; an axis
        // that hardly moves along the row has none, or leaves the whole row
        // to be tested as it stands when it runs along a side.
        struct Axis {
            double start, slope, next;
            int64_t side, ahead;
            double margin;
        };
        bool doubtful = false;
        const auto makeAxis = [&](double start, double slope) {
            Axis axis{start, slope, std::numeric_limits<double>::infinity(), 0, 0, 0.0};
            if (std::fabs(slope) * double(count) < 1e-6) {
                const double low = start - 1e-6 - sideMargin, high = start + 1e-6 + sideMargin;
                if (std::floor(low) != std::floor(high)) doubtful = true;
                return axis;
            }
            axis.margin = sideMargin / std::fabs(slope) + 1e-6;
            axis.ahead = slope > 0 ? 1 : -1;
            const double before = start + slope * (-2.0 - axis.margin);
            axis.side = FloorToInt(before) + (slope > 0 ? 1 : 0);
            axis.next = (double(axis.side) - start) / slope;
            return axis;
        };
        Axis axes[2] = {makeAxis(i0, ai), makeAxis(j0, aj)};
        if (doubtful) {
            exact(0, count - 1, dy);
            continue;
        }
        int64_t cursor = 0;
        while (cursor < count) {
            Axis& axis = axes[0].next <= axes[1].next ? axes[0] : axes[1];
            const double crossing = axis.next;
            // The sub-samples too near the crossing to place by it.
            int64_t zoneLow = count, zoneHigh = count - 1;
            if (crossing - axis.margin <= double(count - 1)) {
                zoneLow = std::max(cursor, CeilToInt(crossing - axis.margin));
                zoneHigh = std::min(count - 1, FloorToInt(crossing + axis.margin));
            }
            const int64_t runEnd = std::min(zoneLow, count) - 1;
            if (cursor <= runEnd) countRun(cursor, runEnd, dy, i0, j0);
            if (zoneLow >= count) break;
            exact(zoneLow, zoneHigh, dy);
            cursor = std::max(cursor, zoneHigh + 1);
            axis.side += axis.ahead;
            axis.next = (double(axis.side) - axis.start) / axis.slope;
        }
    }
    int32_t running = 0;
    for (int32_t x = 0; x < width; ++x) {
        running += whole[x];
        coverage[x] += running;
        whole[x] = 0;
    }
    whole[width] = 0;
}

// How many of the ascending ranks[0..count-1] lie below key, by halving
// without branches (a pixel's edge makes them unpredictable).
inline int32_t CountBelow(const float* ranks, int32_t count, double key) {
    const float* base = ranks;
    while (count > 1) {
        const int32_t half = count / 2;
        base = double(base[half]) < key ? base + half : base;
        count -= half;
    }
    return int32_t(base - ranks) + (double(*base) < key);
}

// The same on a whole lattice, a pixel at a time, by exact integer steps:
// the cell of its first sub-sample and its offset from the cell's centre
// move on as it moves, and each group of its class counts its ranks below
// the key of the group's cell.
void CoverRowByRanks(const SpotLattice& l, const SpotWork& work, int32_t width, int32_t y, int32_t q,
                     int32_t* coverage) {
    const SpotCells& cells = work.cells;
    const int64_t ux = int64_t(l.geometry.ux), uy = int64_t(l.geometry.uy);
    const int64_t vx = int64_t(l.geometry.vx), vy = int64_t(l.geometry.vy);
    const int64_t x0 = int64_t(l.originX), y0 = int64_t(l.originY);
    const int64_t det = ux * vy - uy * vx, half = int64_t(q) * det, span = 2 * half;
    const int64_t ny = 2 * (int64_t(y) - y0) * q + 1, nx = 2 * (0 - x0) * q + 1;
    int64_t remI = nx * vy - ny * vx + half, remJ = ny * ux - nx * uy + half;
    const int64_t ci = FloorDivide(remI, span), cj = FloorDivide(remJ, span);
    remI -= ci * span;
    remJ -= cj * span;
    int64_t px = 0 - (x0 + ci * ux + cj * vx), py = y - (y0 + ci * uy + cj * vy);
    int64_t cell = (ci - cells.minI) * cells.countJ + (cj - cells.minJ);
    const int64_t stepI = 2 * q * vy, stepJ = -2 * q * uy;
    const int64_t reach = work.classReach, side = work.classSide;
    const int32_t all = q * q;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t c = work.classOf[(py + reach) * side + (px + reach)];
        int32_t covered = 0;
        for (int32_t g = work.groupsOf[c]; g < work.groupsOf[c + 1]; ++g) {
            const PixelGroup& group = work.groups[g];
            const double key = cells.keys[cell + group.di * cells.countJ + group.dj];
            const float* first = work.groupRanks + group.begin;
            const float* last = work.groupRanks + group.end;
            if (double(last[-1]) < key)
                covered += group.end - group.begin;
            else if (double(first[0]) < key)
                covered += CountBelow(first, group.end - group.begin, key);
        }
        coverage[x] += covered > all ? all : covered;
        // One pixel on: at most one cell over on each axis.
        ++px;
        remI += stepI;
        if (remI >= span) {
            remI -= span;
            px -= ux, py -= uy, cell += cells.countJ;
        } else if (remI < 0) {
            remI += span;
            px += ux, py += uy, cell -= cells.countJ;
        }
        remJ += stepJ;
        if (remJ >= span) {
            remJ -= span;
            px -= vx, py -= vy, cell += 1;
        } else if (remJ < 0) {
            remJ += span;
            px += vx, py += vy, cell -= 1;
        }
    }
}

using CoverRow = void (*)(const ScreenSettings&, const SpotLattice&, const SpotWork&, int32_t, int32_t, int32_t,
                          int32_t*, int32_t*);

CoverRow CoverRowFor(DotShape shape) {
    switch (shape) {
        case DotShape::Ellipse: return CoverRowBySpans<DotShape::Ellipse>;
        case DotShape::Square: return CoverRowBySpans<DotShape::Square>;
        case DotShape::Diamond: return CoverRowBySpans<DotShape::Diamond>;
        case DotShape::Line: return CoverRowBySpans<DotShape::Line>;
        case DotShape::Cross: return CoverRowBySpans<DotShape::Cross>;
        default: return CoverRowBySpans<DotShape::Round>;
    }
}

// The drawing, in row bands on the render threads; each pixel's value is
// its share of inked sub-samples, so the bits are the same on any threads.
OSErr DrawSpotCells(const ScreenSettings& settings, const SpotLattice& l, const ScreenPlane& plane,
                    const RenderMonitor& monitor, SpotWork* work) {
    const int32_t width = plane.width, height = plane.height;
    const int32_t q = settings.antialias ? settings.aaQuality : 1;
    const double unit = 1.0 / (double(q) * q);
    const int threads = RenderThreadCount();
    // Each thread's row of counts, and its scratch of whole-pixel runs.
    const size_t perThread = 2 * size_t(width) + 1;
    work->coverage = static_cast<int32_t*>(AllocateArray(size_t(threads) * perThread, sizeof(int32_t)));
    if (work->coverage == nullptr) return memFullErr;
    const CoverRow coverRow = CoverRowFor(settings.shape);
    const int32_t bands = (height + kBandRows - 1) / kBandRows;
    ProgressGate gate{60};
    const bool drawn = RunOnRenderThreads(
        bands, threads,
        [&](int32_t band, int slot, const RenderPoll& poll) {
            int32_t* coverage = work->coverage + size_t(slot) * perThread;
            int32_t* whole = coverage + width;
            std::fill(whole, whole + width + 1, 0);
            const int32_t end = std::min(height, (band + 1) * kBandRows);
            for (int32_t y = band * kBandRows; y < end; ++y) {
                if (y > band * kBandRows && !poll()) return;
                std::fill(coverage, coverage + width, 0);
                if (work->ranks != nullptr)
                    CoverRowByRanks(l, *work, width, y, q, coverage);
                else
                    coverRow(settings, l, *work, width, y, q, coverage, whole);
                float* row = plane.samples + size_t(y) * size_t(width);
                for (int32_t x = 0; x < width; ++x) {
                    const double inked = double(coverage[x]) * unit;
                    row[x] = float(settings.invert ? inked : 1.0 - inked);
                }
            }
        },
        [&](int32_t done) {
            if (MonitorStops(monitor)) return false;
            const int32_t percent = 60 + int32_t(int64_t(39) * done / bands);
            if (done < bands && gate.Admits(percent)) MonitorProgress(monitor, percent);
            return true;
        });
    return drawn ? noErr : userCanceledErr;
}

OSErr RenderSpotPhases(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                       SpotWork* work) {
    const SpotLattice lattice = SpotPlaneLattice(settings, plane.index, plane.left, plane.top);
    if (!Checkpoint(monitor, 0)) return userCanceledErr;
    NumberCells(lattice, plane.width, plane.height, &work->cells);
    const SpotCells& cells = work->cells;
    work->cells.keys = static_cast<double*>(AllocateArray(size_t(cells.countI * cells.countJ), sizeof(double)));
    if (work->cells.keys == nullptr) return memFullErr;
    OSErr result = PlaceCells(lattice, plane.width, plane.height, work);
    if (result != noErr) return result;
    if (!Checkpoint(monitor, 20)) return userCanceledErr;
    const ToneRows tones{plane.samples, 0, plane.height, plane.width, plane.height};
    result = MeasureType0Dots(lattice.geometry, tones, work->list, RenderThreadCount(), monitor);
    if (result != noErr) return result;
    if (!Checkpoint(monitor, 60)) return userCanceledErr;
    const int32_t q = settings.antialias ? settings.aaQuality : 1;
    result = RankWholeCell(settings, lattice, q, work);
    if (result == noErr && work->ranks != nullptr) result = ClassifyWholePixels(lattice, q, work);
    if (result != noErr) return result;
    if (work->ranks == nullptr && !BuildSpotLevels(settings.shape, settings.shapeRatio, &work->levels))
        return memFullErr;
    SetCellKeys(settings, *work, WholeCellSamples(lattice, q));
    return DrawSpotCells(settings, lattice, plane, monitor, work);
}

}  // namespace

double SpotValue(DotShape shape, double ratio, double u, double v) {
    const double inverseRatio = 1.0 / ratio;
    switch (shape) {
        case DotShape::Ellipse: return Spot<DotShape::Ellipse>(u, v, inverseRatio);
        case DotShape::Square: return Spot<DotShape::Square>(u, v, inverseRatio);
        case DotShape::Diamond: return Spot<DotShape::Diamond>(u, v, inverseRatio);
        case DotShape::Line: return Spot<DotShape::Line>(u, v, inverseRatio);
        case DotShape::Cross: return Spot<DotShape::Cross>(u, v, inverseRatio);
        default: return Spot<DotShape::Round>(u, v, inverseRatio);
    }
}

SpotLattice SpotPlaneLattice(const ScreenSettings& settings, int32_t index, int32_t left, int32_t top) {
    SpotLattice l{};
    l.geometry = Type0Lattice(settings, index);
    ScreenGeometry& g = l.geometry;
    // Steps within a hair of whole pixels (an exact lattice at 0 or 90
    // degrees has a cosine of 6e-17) are whole.
    const auto nearlyWhole = [](double value) {
        const double whole = std::floor(value + 0.5);
        return std::fabs(value - whole) < 1e-9 && std::fabs(whole) < 65536.0;
    };
    const bool whole = nearlyWhole(g.ux) && nearlyWhole(g.uy) && nearlyWhole(g.vx) && nearlyWhole(g.vy);
    if (whole) {
        g.ux = std::floor(g.ux + 0.5), g.uy = std::floor(g.uy + 0.5);
        g.vx = std::floor(g.vx + 0.5), g.vy = std::floor(g.vy + 0.5);
    }
    l.originX = double(settings.offsetX - left);
    l.originY = double(settings.offsetY - top);
    const double det = g.ux * g.vy - g.uy * g.vx;
    l.iX = g.vy / det;
    l.iY = -g.vx / det;
    l.jX = -g.uy / det;
    l.jY = g.ux / det;
    const double diagonal = std::max(std::hypot(g.ux + g.vx, g.uy + g.vy), std::hypot(g.ux - g.vx, g.uy - g.vy));
    l.reach = 0.5 * diagonal;
    l.whole = whole && det > 0.0;
    return l;
}

void SpotCellCentre(const SpotLattice& l, int64_t i, int64_t j, double* x, double* y) {
    const ScreenGeometry& g = l.geometry;
    *x = l.originX + double(i) * g.ux + double(j) * g.vx;
    *y = l.originY + double(i) * g.uy + double(j) * g.vy;
}

double SpotShare(const ScreenSettings& settings, double mean) {
    const double tone = 1.0 - (settings.density * 0.01 + mean);
    return settings.invert ? 1.0 - tone : tone;
}

bool BuildSpotLevels(DotShape shape, double ratio, SpotLevels* levels) {
    const int32_t count = kLevelSteps + 1;
    levels->byShare = static_cast<double*>(AllocateArray(size_t(count), sizeof(double)));
    levels->count = 0;
    if (levels->byShare == nullptr) return false;
    const double top = HighestLevel(shape, ratio);
    for (int32_t k = 0; k < count; ++k) {
        const double share = double(k) / kLevelSteps;
        double low = 0.0, high = top;
        for (int h = 0; h < kLevelHalvings; ++h) {
            const double middle = 0.5 * (low + high);
            (ShareBelowLevel(shape, ratio, middle) < share ? low : high) = middle;
        }
        levels->byShare[k] = k == 0 ? 0.0 : k == kLevelSteps ? top : 0.5 * (low + high);
    }
    levels->count = count;
    return true;
}

void FreeSpotLevels(SpotLevels* levels) {
    FreeBlock(levels->byShare);
    *levels = SpotLevels{};
}

double SpotLevelForShare(const SpotLevels& levels, double share) {
    if (!(share > 0.0)) return -std::numeric_limits<double>::infinity();
    if (share >= 1.0) return std::numeric_limits<double>::infinity();
    const double position = share * (levels.count - 1);
    const int64_t below = FloorToInt(position);
    const double low = levels.byShare[below], high = levels.byShare[below + 1 < levels.count ? below + 1 : below];
    return low + (position - double(below)) * (high - low);
}

bool SpotCellsRanked(const SpotLattice& l, int32_t q) {
    if (!l.whole) return false;
    const int64_t side = 2 * RankReach(l, q);
    return side * side <= kLargestRankTable;
}

int64_t WholeCellSamples(const SpotLattice& l, int32_t q) {
    const double det = l.geometry.ux * l.geometry.vy - l.geometry.uy * l.geometry.vx;
    return int64_t(q) * q * int64_t(det);
}

double WholeCellShare(int64_t samples, double share) {
    const double inked = std::ceil(share * double(samples) - 0.5);
    return inked <= 0.0 ? 0.0 : inked >= double(samples) ? 1.0 : inked / double(samples);
}

OSErr RenderSpotScreen(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                       ScreenTables*) {
    SpotWork work{};
    const OSErr result = RenderSpotPhases(settings, plane, monitor, &work);
    FreeSpotWork(&work);
    return result;
}
