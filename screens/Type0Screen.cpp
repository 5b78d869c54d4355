#include "screens/Type0Screen.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/FilterParameters.h"
#include "core/Memory.h"
#include "core/Numeric.h"
#include "core/PortableMath.h"
#include "core/Rect.h"
#include "screens/DotCell.h"
#include "screens/DotRasterizer.h"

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

bool InPlaneRange(const ScreenGeometry& g, double x, double y, int32_t width, int32_t height) {
    return x + g.half >= 0 && y + g.half >= 0 && x - g.half < width && y - g.half < height;
}

bool PlaceDot(DotList* list, double x, double y) { return AppendDot(list, TruncateToInt(x), TruncateToInt(y), 0.0); }

// PreviewYield, then the host's abortProc, then progress. False after storing
// the cancel code.
bool Checkpoint(InstanceData* instance, int32_t planesDone, int32_t planesTotal, int32_t percent) {
    if (StopRequestedAtCheckpoint(instance)) {
        SetResult(instance, userCanceledErr);
        return false;
    }
    ReportProgress(instance, planesDone * 100 + percent, planesTotal * 100);
    return true;
}

// Progress inside a phase: the phase's start plus its 40 points spread over
// the records.
int32_t PhasePercent(int32_t start, int32_t index, int32_t count) {
    return start + int32_t(int64_t(40) * index / count);
}

void FreeWork(DotList* list, float* fineCell, float* plainCell) {
    if (list != nullptr) FreeDotList(list);
    if (fineCell != nullptr) FreeBlock(fineCell);
    if (plainCell != nullptr) FreeBlock(plainCell);
}

}  // namespace

ScreenGeometry ScreenCellGeometry(double resolution, int32_t lines, int32_t scale) {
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
    g->a = TruncateToInt(angle) % 90;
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

bool PlaceDots(const ScreenGeometry& g, double startX, double startY, int32_t width, int32_t height,
               DotList* list) {
    const bool steep = g.a >= 45;  // rows run more across than down
    double rx = startX, ry = startY;
    for (int32_t k = 0;; ++k) {
        bool found = false;
        if (InPlaneRange(g, rx, ry, width, height)) {
            if (!PlaceDot(list, rx, ry)) return false;
            found = true;
        }
        double qx = rx + g.vx, qy = ry + g.vy;
        while (!(steep ? qx + g.half < 0 : qy - g.half >= height)) {
            if (InPlaneRange(g, qx, qy, width, height)) {
                if (!PlaceDot(list, qx, qy)) return false;
                found = true;
            }
            qx = qx + g.vx;
            qy = qy + g.vy;
        }
        qx = rx - g.vx;
        qy = ry - g.vy;
        while (!(steep ? qx - g.half >= width : qy + g.half < 0)) {
            if (InPlaneRange(g, qx, qy, width, height)) {
                if (!PlaceDot(list, qx, qy)) return false;
                found = true;
            }
            qx = qx - g.vx;
            qy = qy - g.vy;
        }
        if (!found && k > 4) return true;
        rx = rx + g.ux;
        ry = ry + g.uy;
    }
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

}  // namespace

double WindowMean(int32_t halfWidth, int32_t x, int32_t y, const Rect& bounds, const float* plane) {
    const Rect window{SaturateToInt16(y - halfWidth), SaturateToInt16(x - halfWidth), SaturateToInt16(y + halfWidth),
                      SaturateToInt16(x + halfWidth)};
    const Rect r = IntersectRect(window, bounds);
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

void RenderType0Screen(InstanceData* instance, double angle, int32_t width, int32_t height, float* plane,
                       int32_t planesDone, int32_t planesTotal) {
    // Any stored value is brought into its range where it is used; the block
    // itself stays as the host keeps it.
    const FilterParameters* parameters = Parameters(instance);
    const int32_t lines = ClampToRange(parameters->lines, DW_PARAMETER(lines));
    const int32_t scale = ClampToRange(parameters->scale, DW_PARAMETER(scale));
    const int antialias = parameters->antialias != 0;
    const double resolution = ResolutionToDouble(instance->filterRecord->imageHRes);
    ScreenGeometry geometry = ScreenCellGeometry(resolution, lines, scale);

    if (!Checkpoint(instance, planesDone, planesTotal, 0)) return;

    parameters = Parameters(instance);
    const int accurate = parameters->accurateDensity != 0;
    const int32_t offsetX = ClampToRange(parameters->offsetX, DW_PARAMETER(offsetX));
    const int32_t offsetY = ClampToRange(parameters->offsetY, DW_PARAMETER(offsetY));
    // A list that cannot be created or grown is a shortage of memory like the
    // cells': memFullErr, with the plane not yet touched.
    DotList* list = CreateDotList(kInitialDotCapacity);
    if (list == nullptr) {
        SetResult(instance, memFullErr);
        return;
    }
    SetLatticeVectors(&geometry, angle, accurate);
    double startX = offsetX - instance->processRect.left;
    double startY = offsetY - instance->processRect.top;
    FindStartPoint(geometry, &startX, &startY);
    if (!PlaceDots(geometry, startX, startY, width, height, list)) {
        SetResult(instance, memFullErr);
        FreeWork(list, nullptr, nullptr);
        return;
    }
    if (!Checkpoint(instance, planesDone, planesTotal, 20)) {
        FreeWork(list, nullptr, nullptr);
        return;
    }

    // Every mean is taken before the plane changes.
    const Rect bounds{0, 0, int16_t(height), int16_t(width)};
    const int32_t count = list->last + 1;
    const double halfDiagonal = geometry.halfDiagonal;
    const int32_t halfWidth = geometry.halfWidth;
    for (int32_t i = 0; i < count; ++i) {
        if (i % 40 == 0 && !Checkpoint(instance, planesDone, planesTotal, PhasePercent(20, i, count))) {
            FreeWork(list, nullptr, nullptr);
            return;
        }
        DotRecord& dot = list->records[i];
        dot.mean = WindowMean(halfWidth, dot.x, dot.y, bounds, plane);
    }
    if (!Checkpoint(instance, planesDone, planesTotal, 60)) {
        FreeWork(list, nullptr, nullptr);
        return;
    }

    parameters = Parameters(instance);
    const int32_t aaQuality = ClampToRange(parameters->aaQuality, DW_PARAMETER(aaQuality));
    const int invert = parameters->invert != 0;
    const int32_t density = ClampToRange(parameters->density, DW_PARAMETER(density));
    const double diameter = halfDiagonal + halfDiagonal;
    float* fineCell = nullptr;
    int nFine = 0;
    if (antialias) {
        fineCell = BuildDotCell(diameter, 1, aaQuality, &nFine);
        if (fineCell == nullptr) {
            SetResult(instance, memFullErr);
            FreeWork(list, nullptr, nullptr);
            return;
        }
    }
    int n = 0;
    float* plainCell = BuildDotCell(diameter, 0, aaQuality, &n);
    if (plainCell == nullptr) {
        SetResult(instance, memFullErr);
        FreeWork(list, fineCell, nullptr);
        return;
    }

    const float background = invert ? 0.0f : 1.0f;
    const int64_t samples = int64_t(width) * height;
    for (int64_t k = 0; k < samples; ++k) plane[k] = background;
    for (int32_t i = 0; i < count; ++i) {
        if (i % 40 == 0 && !Checkpoint(instance, planesDone, planesTotal, PhasePercent(60, i, count))) {
            FreeWork(list, fineCell, plainCell);
            return;
        }
        const DotRecord& dot = list->records[i];
        const double tone = 1.0 - (density * 0.01 + dot.mean);
        RasterizeDot(dot.x, dot.y, tone, invert, antialias, aaQuality, fineCell, nFine, plainCell, n, bounds, plane);
    }
    FreeWork(list, fineCell, plainCell);
}
