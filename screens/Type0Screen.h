// Screen type 0 ('Dot1'): a rotated lattice of round dots.
#pragma once

#include <cstdint>

#include "core/Instance.h"

struct DotRecord {
    int32_t x;
    int32_t y;
    double mean;
};

struct DotList {
    int32_t capacity;
    int32_t last;  // index of the last record, -1 when empty
    DotRecord* records;
};

void RenderType0Screen(InstanceData* instance, double angle, int32_t width, int32_t height, float* plane,
                       int32_t planesDone, int32_t planesTotal);

DotList* CreateDotList(int32_t capacity);
// False when the list had to grow and the memory could not be had; the list
// keeps its records.
bool AppendDot(DotList* list, int32_t x, int32_t y, double mean);
void FreeDotList(DotList* list);

double WindowMean(int32_t halfWidth, int32_t x, int32_t y, const Rect& bounds, const float* plane);
