#include "screens/Type1Screen.h"

#include <cstddef>
#include <cstdint>

#include "core/FilterParameters.h"
#include "core/Memory.h"
#include "core/Numeric.h"
#include "core/PortableMath.h"
#include "screens/DotCell.h"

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

// Threshold of lattice position (u, w) in a tile of side n. Direct in the
// cells whose blocks have equal parity (the other colour when inverted),
// mirrored in value in the others. The two indices are stored for the
// anti-aliasing's border test.
float TileThreshold(const float* tile, int32_t n, int32_t u, int32_t w, bool invert, int32_t* indexU,
                    int32_t* indexW) {
    const LatticeCell cu = LatticeCellOf(u, n);
    const LatticeCell cw = LatticeCellOf(w, n);
    *indexU = cu.index;
    *indexW = cw.index;
    const bool equalParity = ((cu.block ^ cw.block) & 1) == 0;
    const float t = tile[size_t(cw.index) * size_t(n) + size_t(cu.index)];
    return equalParity != invert ? t : float(1.0 - t);
}

float LatticeThreshold(const float* tile, int32_t n, int32_t x, int32_t y, double cosTheta, double sinTheta,
                       bool invert, int32_t* indexU, int32_t* indexW) {
    const int32_t u = RoundHalfAway(x * cosTheta - y * sinTheta);
    const int32_t w = RoundHalfAway(x * sinTheta + y * cosTheta);
    return TileThreshold(tile, n, u, w, invert, indexU, indexW);
}

}  // namespace

LatticeCell LatticeCellOf(int32_t k, int32_t n) {
    if (k >= 0) return LatticeCell{k / n, k % n};
    const int64_t shifted = int64_t(k) - 1;
    const int64_t block = (shifted - (n - 1)) / n;  // floor division: shifted is negative
    return LatticeCell{int32_t(block), int32_t(shifted - block * n)};
}

float* BuildThresholdTile(double cellSize, int fine, int aaQuality, int* outSide) {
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

    // The dot cell's square screen cell has the side cellSide (times the
    // sub-samples when fine); the tile is its central window, halved.
    int cellN = 0;
    float* cell = BuildDotCell(double(cellSide) * 1.4142135623730951, fine, aaQuality, &cellN);
    if (cell == nullptr) {
        FreeBlock(tile);
        return nullptr;
    }
    const int64_t e = (int64_t(cellN) - side) / 2;
    for (int64_t i = 0; i < side; ++i)
        for (int64_t j = 0; j < side; ++j)
            tile[i * side + j] = float(0.5 * cell[(e + i) * cellN + (e + j)]);
    FreeBlock(cell);
    return tile;
}

float SampleType1Pixel(int32_t x, int32_t y, const Type1Sampling& s) {
    const float v = s.plane[size_t(y) * size_t(s.width) + size_t(x)];
    if (v <= 0.016) return 0.0f;
    if (v >= 0.984) return 1.0f;

    // The row carries + 1, the column does not.
    const int32_t X = x - s.dx;
    const int32_t Y = y - s.dy + 1;
    const bool invert = s.invert != 0;
    int32_t indexU;
    int32_t indexW;
    const float T = LatticeThreshold(s.baseTile, s.baseSide, X, Y, s.cosTheta, s.sinTheta, invert, &indexU, &indexW);
    if (s.antialias == 0) return v > T ? 1.0f : 0.0f;

    // Far from the threshold and inside a cell, one sample decides.
    const int32_t n = s.baseSide;
    const bool onBorder = indexU == 0 || indexU == n - 1 || indexW == 0 || indexW == n - 1;
    if ((v - 0.15 > T || T > v + 0.15) && !onBorder) return v > T ? 1.0f : 0.0f;

    const int32_t q = s.aaQuality;
    int32_t count = 0;
    for (int32_t yy = Y * q; yy < Y * q + q; ++yy) {
        for (int32_t xx = X * q; xx < X * q + q; ++xx) {
            const float fineT =
                LatticeThreshold(s.fineTile, s.fineSide, xx, yy, s.cosTheta, s.sinTheta, invert, &indexU, &indexW);
            if (v > fineT) ++count;
        }
    }
    if (count == q * q) return 1.0f;
    if (count == 0) return 0.0f;
    return float(count * (1.0 / (q * q)));
}

void RenderType1Screen(InstanceData* instance, double angle, int32_t width, int32_t height, float* plane,
                       int32_t planesDone, int32_t planesTotal) {
    const FilterRecord* record = instance->filterRecord;
    // The block may hold anything a played-back action stored: every value is
    // brought into the dialog's range here, without changing the block.
    const FilterParameters* parameters = Parameters(instance);
    const int16_t lines = ClampToRange(parameters->lines, DW_PARAMETER(lines));
    const int16_t scale = ClampToRange(parameters->scale, DW_PARAMETER(scale));
    const int16_t density = ClampToRange(parameters->density, DW_PARAMETER(density));
    const int16_t aaQuality = ClampToRange(parameters->aaQuality, DW_PARAMETER(aaQuality));
    const int16_t offsetX = ClampToRange(parameters->offsetX, DW_PARAMETER(offsetX));
    const int16_t offsetY = ClampToRange(parameters->offsetY, DW_PARAMETER(offsetY));
    const bool invert = parameters->invert != 0;
    const bool antialias = parameters->antialias != 0;

    const double resolution = ResolutionToDouble(record->imageHRes);
    const double cellSize = resolution / lines * 0.7071067811865475 * (scale * 0.01 + 1);

    if (StopRequestedAtCheckpoint(instance)) {
        SetResult(instance, userCanceledErr);
        return;
    }
    ReportProgress(instance, planesDone * 100, planesTotal * 100);

    float* fineTile = nullptr;
    int fineSide = 0;
    if (antialias) {
        fineTile = BuildThresholdTile(cellSize, 1, aaQuality, &fineSide);
        if (fineTile == nullptr) {
            SetResult(instance, memFullErr);
            return;
        }
    }
    int baseSide = 0;
    float* baseTile = BuildThresholdTile(cellSize, 0, aaQuality, &baseSide);
    if (baseTile == nullptr) {
        FreeBlock(fineTile);
        SetResult(instance, memFullErr);
        return;
    }
    if (baseSide == 0) {
        FreeBlock(fineTile);
        FreeBlock(baseTile);
        return;
    }

    const size_t samples = size_t(width) * size_t(height);
    if (density != 0) {
        for (size_t i = 0; i < samples; ++i) {
            float s = float(density * 0.01 + plane[i]);
            if (s < 0) s = 0;
            if (s > 1) s = 1;
            plane[i] = s;
        }
    }

    const double theta = DegreesToRadians(angle + 45);
    Type1Sampling sampling{};
    sampling.plane = plane;
    sampling.width = width;
    sampling.dx = offsetX - instance->processRect.left;
    sampling.dy = offsetY - instance->processRect.top;
    sampling.cosTheta = PortableCos(theta);
    sampling.sinTheta = PortableSin(theta);
    sampling.antialias = antialias;
    sampling.aaQuality = aaQuality;
    sampling.invert = invert;
    sampling.baseTile = baseTile;
    sampling.baseSide = baseSide;
    sampling.fineTile = fineTile;
    sampling.fineSide = fineSide;

    for (int32_t y = 0; y < height; ++y) {
        if (y % 20 == 0) {
            if (StopRequestedAtCheckpoint(instance)) {
                SetResult(instance, userCanceledErr);
                break;
            }
            ReportProgress(instance, planesDone * 100 + int32_t(int64_t(y) * 100 / height), planesTotal * 100);
        }
        float* row = plane + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) row[x] = SampleType1Pixel(x, y, sampling);
    }

    FreeBlock(fineTile);
    FreeBlock(baseTile);
}
