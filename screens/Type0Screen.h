// Screen type 0 ('Dot1'): a rotated lattice of round dots.
#pragma once

#include <cstdint>

#include "core/Rect.h"
#include "core/ScreenRender.h"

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

// Halftones the plane with round dots on the lattice of its ruling and angle,
// in the phases below: the lattice, the dots placed on it, their tones
// measured, the dot cells, and the dots drawn. `tables` holds the tables the
// run's planes share (null: the plane builds its own and frees them).
OSErr RenderType0Screen(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                        ScreenTables* tables);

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
    double a;             // the reduced angle in degrees, 0 up to below 90
    double ux, uy;        // from one row of dots to the next
    double vx, vy;        // from one dot to the next along a row
};

// Cell size from the resolution (pixels per inch), the ruling and the
// enlargement in percent; `lines` must be above 0.
ScreenGeometry ScreenCellGeometry(double resolution, double lines, double scale);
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

// The phases, for every caller that places or measures the same dots: the
// raster render, and outputs that draw the dots as shapes a band at a time.

// The lattice of plane `plane`: its cell from the resolution, its ruling and
// the scale; its steps from its angle, exact or in whole pixels.
ScreenGeometry Type0Lattice(const ScreenSettings& settings, int32_t plane);

// The start of the lattice walk over a width × height extent of the image
// whose first pixel is (left, top) in the image: the screen's origin, moved
// by the offset, as a lattice point in the start box, in extent coordinates.
struct DotWalk {
    double startX;
    double startY;
    int32_t width;
    int32_t height;
};
DotWalk Type0Walk(const ScreenSettings& settings, const ScreenGeometry& lattice, int32_t left, int32_t top,
                  int32_t width, int32_t height);

// Rows top..bottom-1 of a plane `width` × `height`, the first at `tones`: the
// rows a dot's window reads, or the whole plane.
struct ToneRows {
    const float* tones;
    int32_t top;
    int32_t bottom;
    int32_t width;
    int32_t height;
};
// The rows of a plane `height` rows high whose tones measure the dots of rows
// firstRow..endRow-1.
void Type0ToneRows(const ScreenGeometry& lattice, int32_t firstRow, int32_t endRow, int32_t height, int32_t* top,
                   int32_t* bottom);

// The tone measurement: every dot's mean over its window of the plane (cut
// by the plane's edges), read from `tones`, which must hold the rows its
// window reaches. On `threads` above 1 the dots are measured side by side
// (the tones must then hold the whole plane), with the same bits. The
// monitor is asked every 40 dots and reported 20..60 percent of the plane.
// noErr, userCanceledErr or memFullErr.
OSErr MeasureType0Dots(const ScreenGeometry& lattice, const ToneRows& tones, DotList* list, int threads,
                       const RenderMonitor& monitor);
