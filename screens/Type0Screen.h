// Screen type 0 ('Dot1'): a rotated lattice of round dots.
#pragma once

#include <cstdint>

#include "core/FilterParameters.h"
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

struct ScreenTables;
// `runTables` holds the tables the run's planes share; null builds the
// plane's own and frees them.
void RenderType0Screen(InstanceData* instance, double angle, int32_t width, int32_t height, float* plane,
                       int32_t planesDone, int32_t planesTotal, ScreenTables* runTables = nullptr);

DotList* CreateDotList(int32_t capacity);
// False when the list had to grow and the memory could not be had; the list
// keeps its records.
bool AppendDot(DotList* list, int32_t x, int32_t y, double mean);
void FreeDotList(DotList* list);

double WindowMean(int32_t halfWidth, int32_t x, int32_t y, const Rect& bounds, const float* plane);

// The screen's lattice: cell size and the two step vectors, in plane pixels.
struct ScreenGeometry {
    double cell;          // lattice period, at least 3.0
    double half;          // cell × 0.5
    double halfDiagonal;  // radius at which a dot covers its whole cell
    int32_t halfWidth;    // half the side of the window a dot's tone is measured in
    int32_t a;            // the reduced angle in whole degrees, 0..89
    double ux, uy;        // from one row of dots to the next
    double vx, vy;        // from one dot to the next along a row
};

// Cell size from the resolution (pixels per inch), the ruling and the
// enlargement in percent; `lines` must be at least 1.
ScreenGeometry ScreenCellGeometry(double resolution, int32_t lines, int32_t scale);
// Fills in `a` and the step vectors, rounded to whole pixels unless accurate.
void SetLatticeVectors(ScreenGeometry* geometry, double angle, int accurate);

// Moves (x, y), a lattice point, to a lattice point inside the start box
// [-cell, half) × [-cell, half).
void FindStartPoint(const ScreenGeometry& geometry, double* x, double* y);

// Appends every lattice point near the plane, row by row, starting at the
// start point. False when the list could not grow.
bool PlaceDots(const ScreenGeometry& geometry, double startX, double startY, int32_t width, int32_t height,
               DotList* list);
// The dots PlaceDots places for the width × height plane whose centres lie
// within half a cell of `part`, a rectangle of that plane: in the same order,
// from centres with the same bits, each at its pixel less part's corner. A
// part of the plane rendered with these gets exactly the whole plane's dots.
bool PlaceDotsNear(const ScreenGeometry& geometry, double startX, double startY, int32_t width, int32_t height,
                   const Rect& part, DotList* list);

// The lattice of the dots RenderType0Screen draws on a plane: `lines`,
// `scale` and `accurateDensity` (clamped to their ranges) at the given
// resolution and angle.
ScreenGeometry Type0DotLattice(const FilterParameters& parameters, double resolution, double angle);

// The rows top..bottom-1 of a plane `height` rows high whose tones
// ListType0Dots reads to measure the dots of rows firstRow..endRow-1.
void Type0DotToneRows(const ScreenGeometry& lattice, int32_t firstRow, int32_t endRow, int32_t height, int32_t* top,
                      int32_t* bottom);

// The dots RenderType0Screen draws on the width × height plane, each with its
// measured mean, for hosts that draw them as shapes, a band of rows at a
// time: those whose row (DotRecord::y) is one of firstRow..endRow-1, where
// rows above the plane count as its first and rows below as its last. The
// lattice is anchored by the offsets (clamped to their ranges) as the
// renderer anchors it for a plane whose top-left sample is (left, top).
// `tones` holds the plane's rows from `tonesTop` on, at least those
// Type0DotToneRows names. Bands that cover the plane get every dot once, at
// the same pixel and with the same mean as the renderer's. Null when the
// memory cannot be had; free the list with FreeDotList.
DotList* ListType0Dots(const FilterParameters& parameters, const ScreenGeometry& lattice, int32_t left, int32_t top,
                       int32_t width, int32_t height, int32_t firstRow, int32_t endRow, const float* tones,
                       int32_t tonesTop);
