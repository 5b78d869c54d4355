// Screen type 1 ('Dot2'): a checkerboard of threshold tiles.
#pragma once

#include <cstdint>

#include "core/ScreenRender.h"

// Halftones the plane with the threshold tiles of its ruling, turned by its
// angle plus 45 degrees: the tiles first, then every sample. `tables` holds
// the tables the run's planes share (null: the plane builds its own and
// frees them).
OSErr RenderType1Screen(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                        ScreenTables* tables);

#include "screens/DotCell.h"

// n × n thresholds in 0..0.5, n stored in outSide. Null when memory runs out.
float* BuildThresholdTile(double cellSize, int fine, int aaQuality, int* outSide);
// The same, giving `poll` (when not null) a turn every kTableValuesPerPoll
// values; null with *stopped set when it says stop.
float* BuildThresholdTilePolled(double cellSize, int fine, int aaQuality, int* outSide, const TablePoll* poll,
                                bool* stopped);

// The thresholds of a tile without the tile, for tiles far larger than what a
// plane reads: the value at (row, column) is computed when asked, the same
// value the built tile holds. Only for sides above 7 (the ordered matrices).
struct ComputedTile {
    DotCellGeometry cell;  // the dot cell whose central window the tile is
    int64_t edge;          // the window's first row and column in the cell
    int32_t side;
};
ComputedTile ComputedTileFor(double cellSize, int fine, int aaQuality);
inline float ComputedTileValue(const ComputedTile& t, int64_t row, int64_t column) {
    return float(0.5 * DotCellEntry(t.cell, t.edge + row, t.edge + column));
}

// Everything one sample of the type-1 screen needs besides its position.
struct Type1Sampling {
    const float* plane;
    int32_t width;
    int32_t dx;
    int32_t dy;
    double cosTheta;
    double sinTheta;
    int antialias;
    int aaQuality;
    int invert;
    const float* baseTile;
    int baseSide;
    const float* fineTile;
    int fineSide;
};

float SampleType1Pixel(int32_t x, int32_t y, const Type1Sampling& sampling);
// SampleType1Pixel with the thresholds computed where a tile is not given
// (baseTile or fineTile null in sampling): the same bits. Computed fine
// thresholds are counted as SampleType1PixelFast counts them, a whole region
// of sub-samples at once where the dot cell's value bounds decide it. Adds
// the values computed to *valuesComputed when given.
float SampleType1PixelComputed(int32_t x, int32_t y, const Type1Sampling& sampling, const ComputedTile& base,
                               const ComputedTile& fine, int64_t* valuesComputed = nullptr);

// Where lattice coordinate k falls in a row of tiles of side n. Below zero the
// coordinate is taken as k - 1, so the cell just below zero has only n - 1
// positions.
struct LatticeCell {
    int32_t block;
    int32_t index;
};
LatticeCell LatticeCellOf(int32_t k, int32_t n);

// The same samples as SampleType1Pixel, found faster: both tiles also stored
// mirrored, lattice cells found without division, and the minimum and
// maximum of the fine tile over blocks of positions, so that most
// supersampled samples are decided from the range of thresholds their
// sub-samples can meet.
struct Type1Lookup {
    const float* baseDirect;
    float* baseMirrored;
    int32_t baseSide;
    double baseInverse;  // 1 / baseSide
    const float* fineDirect;
    float* fineMirrored;
    int32_t fineSide;
    double fineInverse;
    int32_t blocksPerRow;  // blocks of 4 × 4 positions
    float* blockMinimum;   // of the direct fine tile, block row by block row
    float* blockMaximum;
    // The fine thresholds over two cells each way, both parities, with a
    // margin on the far sides wide enough for the sub-samples of one pixel:
    // rows of 2^wrapShift values, position (r, c) holding the threshold of
    // shifted lattice coordinates w ≡ r and u ≡ c modulo twice the side. A
    // pixel then reads its sub-samples by their offsets from one corner,
    // without finding their cells. Null when it would be large.
    float* fineWrapped;
    int32_t wrapShift;
    int32_t wrapSpan;         // largest offset a pixel may have along each axis
    double wrapPeriodInverse;  // 1 / (2 fineSide)
    // For boxes of 2^a rows and 2^b columns, a and b below wrapLevels: the
    // smallest and largest wrapped threshold of the box whose first corner is
    // each position, level (a, b) at (a · wrapLevels + b) · wrapCount. Any box
    // a pixel's sub-samples fit in is covered by four of them.
    float* wrapMinimum;
    float* wrapMaximum;
    int32_t wrapLevels;
    size_t wrapCount;  // values of the wrapped tile and of each level
    float* storage;       // every table above in one block
};

// False when the memory cannot be had, or when `poll` (when not null), given a
// turn every kTableValuesPerPoll values, says stop; then *stopped is set.
// Only the tiles are read from `sampling`. Nothing is left allocated on failure.
bool BuildType1Lookup(const Type1Sampling& sampling, Type1Lookup* lookup, const TablePoll* poll = nullptr,
                      bool* stopped = nullptr);
void FreeType1Lookup(Type1Lookup* lookup);
// The bytes BuildType1Lookup takes for the tiles' sides, the anti-aliasing
// and its quality in `sampling` (tiles small enough to be built).
uint64_t Type1LookupBytes(const Type1Sampling& sampling);
float SampleType1PixelFast(int32_t x, int32_t y, const Type1Sampling& sampling, const Type1Lookup& lookup);
