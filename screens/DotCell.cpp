#include "screens/DotCell.h"

#include <atomic>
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

namespace {
// The least and the largest |k - m| over k0..k1, as DotCellDistance forms
// them: k - m rounds monotonically in k, so the largest lies at an end, and
// the least too unless the range passes the centre (0 then bounds it).
void OffsetRange(double m, int64_t k0, int64_t k1, double* nearest, double* farthest) {
    const double a = std::fabs(double(k0) - m);
    const double b = std::fabs(double(k1) - m);
    const bool passes = double(k0) - m <= 0.0 && double(k1) - m >= 0.0;
    *nearest = passes ? 0.0 : (a < b ? a : b);
    *farthest = a > b ? a : b;
}

// The value's error, a few units in the last place of a double, and the
// float it is stored as, within 2^-24 of it, lie far inside this margin.
constexpr double kValueBoundMargin = 1e-6;
}  // namespace

double DotCellLeastValue(const DotCellGeometry& g, const DotCellBox& box) {
    double nearI, farI, nearJ, farJ;
    OffsetRange(g.m, box.i0, box.i1, &nearI, &farI);
    OffsetRange(g.m, box.j0, box.j1, &nearJ, &farJ);
    // Squares, a sum and a square root keep the order of their operands.
    return DotCellValue(g, std::sqrt(nearJ * nearJ + nearI * nearI)) - kValueBoundMargin;
}

double DotCellGreatestValue(const DotCellGeometry& g, const DotCellBox& box) {
    double nearI, farI, nearJ, farJ;
    OffsetRange(g.m, box.i0, box.i1, &nearI, &farI);
    OffsetRange(g.m, box.j0, box.j1, &nearJ, &farJ);
    return DotCellValue(g, std::sqrt(farJ * farJ + farI * farI)) + kValueBoundMargin;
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
// Tables are built on several threads at once, for planes and files side by side.
std::atomic<uint64_t> tableBytesHeld{0};
std::atomic<uint64_t> tableByteCap{kScreenTableByteCap};

// Half of the system's headroom: the rest is left for the image, the host and
// whatever else the process holds, and against a fragmented address space.
uint64_t HeadroomShare() { return MemoryHeadroom() / 2; }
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

uint64_t ScreenTableByteAllowance() {
    const uint64_t cap = tableByteCap.load();
    const uint64_t share = HeadroomShare();
    return cap < share ? cap : share;
}

bool ReserveScreenTableBytes(uint64_t bytes) {
    if (bytes < kUncountedTableBytes) return true;
    // The system's headroom already counts the tables held; the cap counts them here.
    if (bytes > HeadroomShare()) return false;
    const uint64_t cap = tableByteCap.load();
    uint64_t held = tableBytesHeld.load();
    do {
        if (bytes > cap || held > cap - bytes) return false;
    } while (!tableBytesHeld.compare_exchange_weak(held, held + bytes));
    return true;
}

void ReleaseScreenTableBytes(uint64_t bytes) {
    if (bytes >= kUncountedTableBytes) tableBytesHeld.fetch_sub(bytes);
}

uint64_t ScreenTableBytesHeld() { return tableBytesHeld.load(); }

void ForceScreenTableByteCap(uint64_t bytes) { tableByteCap.store(bytes); }

void RestoreScreenTableByteCap() { tableByteCap.store(kScreenTableByteCap); }

bool ScreenTablesAreBuilt(double values, uint64_t lookups) {
    return values <= double(ScreenTableBudget(lookups)) &&
           values * double(sizeof(float)) <= double(ScreenTableByteAllowance());
}

double DotAreaShare(double radius, double diameter) {
    return DotCellValue(DotCellGeometryFor(diameter, 0, 1), radius);
}
