// Screen type 1 ('Dot2'): a checkerboard of threshold tiles.
#pragma once

#include <cstdint>

#include "core/Instance.h"

void RenderType1Screen(InstanceData* instance, double angle, int32_t width, int32_t height, float* plane,
                       int32_t planesDone, int32_t planesTotal);

// n × n thresholds in 0..0.5, n stored in outSide. Null when memory runs out.
float* BuildThresholdTile(double cellSize, int fine, int aaQuality, int* outSide);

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

// Where lattice coordinate k falls in a row of tiles of side n. Below zero the
// coordinate is taken as k - 1, so the cell just below zero has only n - 1
// positions.
struct LatticeCell {
    int32_t block;
    int32_t index;
};
LatticeCell LatticeCellOf(int32_t k, int32_t n);
