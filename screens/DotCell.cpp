#include "screens/DotCell.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/Memory.h"
#include "core/Numeric.h"
#include "core/PortableMath.h"

DotCellGeometry DotCellGeometryFor(double diameter, int supersample, int factor) {
    // The odd count comes first and is multiplied afterwards, so a supersampled
    // side is even whenever the factor is.
    int64_t n = int64_t(TruncateToInt(diameter)) + 2;
    if (n % 2 == 0) n += 1;
    double scaled = diameter;
    if (supersample != 0) {
        n *= factor;
        scaled = diameter * factor;
    }
    DotCellGeometry g;
    g.n = n;
    const double r = scaled / std::sqrt(2.0);  // side of the square screen cell
    g.r2 = r * r;
    g.hr = r * 0.5;       // the dot touches the cell's sides here
    g.hx = scaled * 0.5;  // and covers the whole cell from here on
    g.m = double(n) * 0.5 - 0.7071067;
    return g;
}

double DotCellDistance(const DotCellGeometry& g, int64_t i, int64_t j) {
    const double dj = double(j) - g.m;
    const double di = double(i) - g.m;
    return std::sqrt(dj * dj + di * di);
}

double DotCellValue(const DotCellGeometry& g, double d) {
    if (d <= g.hr) return d * d * kPi / g.r2;
    if (d >= g.hx) return 1.0;
    // The disc minus the four segments that stick out beyond the sides.
    double theta, sinTheta;
    PortableAcosWithSin(DotCellRingCosine(g, d), &theta, &sinTheta);
    const double area = d * d * kPi;
    return (area - 4.0 * (theta * 0.3183098861837907 * area - sinTheta * d * g.hr)) / g.r2;
}

float* BuildDotCell(double diameter, int supersample, int factor, int* size) {
    return BuildDotCellPolled(diameter, supersample, factor, size, nullptr, nullptr);
}

float* BuildDotCellPolled(double diameter, int supersample, int factor, int* size, const TablePoll* poll,
                          bool* stopped) {
    const DotCellGeometry g = DotCellGeometryFor(diameter, supersample, factor);
    const int64_t n = g.n;
    *size = int(n);
    if (stopped != nullptr) *stopped = false;
    // 64-bit count: a huge cell must fail as out of memory, not wrap around.
    const uint64_t count = uint64_t(n) * uint64_t(n);
    if (n <= 0 || n > INT32_MAX || count > SIZE_MAX) return nullptr;
    float* cell = static_cast<float*>(AllocateArray(size_t(count), sizeof(float)));
    if (cell == nullptr) return nullptr;

    // The distance, and so the value, of (i, j) equals that of (j, i).
    if (!FillSymmetricTable(cell, n, [&](int64_t i, int64_t j) { return DotCellEntry(g, i, j); }, poll, stopped)) {
        FreeBlock(cell);
        return nullptr;
    }
    return cell;
}

namespace {
constexpr uint64_t kTableAllowance = uint64_t(1) << 16;
bool budgetForced = false;
uint64_t forcedBudget = 0;
}  // namespace

uint64_t ScreenTableBudget(uint64_t lookups) {
    if (budgetForced) return forcedBudget;
    const uint64_t room = (UINT64_MAX - kTableAllowance) / 4;
    return kTableAllowance + 4 * (lookups < room ? lookups : room);
}

void ForceScreenTableBudget(uint64_t budget) {
    budgetForced = true;
    forcedBudget = budget;
}

void RestoreScreenTableBudget() { budgetForced = false; }

double DotAreaShare(double radius, double diameter) {
    return DotCellValue(DotCellGeometryFor(diameter, 0, 1), radius);
}
