// The dot shapes other than round: a spot function over each cell of the
// rotated lattice of the plane's ruling and angle. Each cell takes the tone
// measured around its centre, as the round dots do, and inks the points of
// the cell whose spot value lies lowest, as many as its tone asks for.
#pragma once

#include <cstdint>

#include "core/ScreenRender.h"
#include "screens/Type0Screen.h"

// Halftones the plane with the settings' dot shape (not round) in place, on
// the engine's threads; noErr, userCanceledErr or memFullErr.
OSErr RenderSpotScreen(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                       ScreenTables* tables);

// The spot function: the value at (u, v), a point's place in its cell in
// cell steps from the centre, u along the lattice's step U (the screen angle)
// and v along V, each in [-0.5, 0.5]. A cell inks its points in order of
// rising value. `ratio` is the ellipse's short axis over its long one.
double SpotValue(DotShape shape, double ratio, double u, double v);
// The cross's arms are this share of their length wide while they grow.
constexpr double kCrossArmWidth = 0.25;

// The cell each point lies in: the lattice of a plane in plane coordinates
// (pixel k covers k..k+1), its cells' lattice coordinates (I, J) and
// centres origin + I·U + J·V.
struct SpotLattice {
    ScreenGeometry geometry;  // the round dots' lattice: cell, steps, tone window
    double originX, originY;  // a lattice point: the screen's origin moved by the offset
    double iX, iY, jX, jY;    // lattice coordinates (i, j) of a plane offset (x, y): i = iX·x + iY·y
    double reach;             // from a cell's centre to its farthest corner, in pixels
    // Steps and origin in whole pixels: every cell's sub-samples lie alike,
    // and a cell inks exactly as many of them as its tone asks for.
    bool whole;
};
// The lattice of plane `index` of an image part whose first pixel is
// (left, top) in the image.
SpotLattice SpotPlaneLattice(const ScreenSettings& settings, int32_t index, int32_t left, int32_t top);
void SpotCellCentre(const SpotLattice& lattice, int64_t i, int64_t j, double* x, double* y);

// The share of its cell that a cell of measured mean `mean` covers with its
// shape (with invert, the light shape on the dark ground): 0..1 or beyond.
double SpotShare(const ScreenSettings& settings, double mean);

// The levels of a shape: byShare[k] is the spot value below which the points
// cover k / (count - 1) of the cell, from the shape's area.
struct SpotLevels {
    double* byShare;
    int32_t count;
};
// False when the memory cannot be had.
bool BuildSpotLevels(DotShape shape, double ratio, SpotLevels* levels);
void FreeSpotLevels(SpotLevels* levels);
// -infinity for a share of 0 or less, +infinity for 1 or more.
double SpotLevelForShare(const SpotLevels& levels, double share);

// True when a whole lattice's cells rank their q × q sub-samples per pixel
// (false for a lattice that is not whole, or a cell too large to rank).
bool SpotCellsRanked(const SpotLattice& lattice, int32_t q);

// On a whole lattice, the sub-samples one cell holds (q² × its area in
// pixels), of which a cell of share s inks those of rank below s × count;
// the share it then covers.
int64_t WholeCellSamples(const SpotLattice& lattice, int32_t q);
double WholeCellShare(int64_t samples, double share);
