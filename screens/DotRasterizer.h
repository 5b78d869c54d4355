// Draws one dot of the type-0 screen into the plane.
#pragma once

#include <cstdint>

#include "core/HostTypes.h"
#include "screens/DotCell.h"

// The sub-sample thresholds of every footprint sample of a fine cell, each
// sample's q × q values sorted ascending: a dot then counts its covered
// sub-samples from the smallest and largest value, or by a binary search,
// instead of q × q tests, and gets the same count.
struct FineCellOrder {
    int32_t side;       // footprint samples per row and column, n − 1
    int32_t perSample;  // q × q
    float* sorted;      // side × side runs of perSample values, row by row
};

// False when the memory cannot be had, or when `poll` (when not null), given a
// turn every kTableValuesPerPoll values, says stop; then *stopped is set.
// Nothing is left allocated on failure.
bool BuildFineCellOrder(const float* fineCell, int nFine, int n, int q, FineCellOrder* order,
                        const TablePoll* poll = nullptr, bool* stopped = nullptr);
void FreeFineCellOrder(FineCellOrder* order);

// `order`, when given, is built from fineCell, n and q and only speeds up the
// anti-aliased count. `counter`, when given, counts the footprint's samples
// and gives its poll a turn between rows; false, with the dot drawn in part,
// when the poll says stop.
bool RasterizeDot(int32_t x, int32_t y, double tone, int invert, int antialias, int q,
                  const float* fineCell, int nFine, const float* plainCell, int n,
                  const Rect& bounds, float* plane, const FineCellOrder* order = nullptr,
                  TablePollCounter* counter = nullptr);

// RasterizeDot with the cells' values computed where the footprint meets
// bounds instead of read from built cells: the same bits, at a cost bounded
// by the samples drawn, for cells far larger than the plane. A sample whose
// sub-samples' values all lie on one side of the dot's threshold (bounded by
// DotCellLeastValue and DotCellGreatestValue) is counted without computing
// them. `plain` and `fine` are the geometries the cells would be built with
// (side n and n × q). Footprint coordinates are taken as they are, not as
// 16-bit values. `counter` as for RasterizeDot, counting values computed.
bool RasterizeDotComputed(int32_t x, int32_t y, double tone, int invert, int antialias, int q,
                          const DotCellGeometry& fine, const DotCellGeometry& plain, const Rect& bounds, float* plane,
                          TablePollCounter* counter = nullptr);
