// The exact outlines of the dot shapes' cells for the vector outputs: the
// part of a cell whose spot value lies below a level (screens/SpotScreen.h),
// as one closed path of lines and cubic Béziers.
#pragma once

#include <vector>

#include "cli/VectorWriter.h"
#include "core/ScreenSettings.h"

// The outline of the points of a cell below `level`, in cell coordinates
// (u, v) in [-0.5, 0.5], counterclockwise from the u axis: `outline` is
// emptied and receives one subpath (Move first), nothing for an empty part.
// Line screens draw bands of cells instead (SpotBandOutline).
void SpotCellOutline(DotShape shape, double ratio, double level, std::vector<PathPoint>* outline);

// A line screen's band over cells 0..count-1 along u, each `halfWidths[k]`
// (0..0.5) either side of v = 0: one closed polygon in cell coordinates, cell
// k lying over u in [k - 0.5, k + 0.5].
void SpotBandOutline(const double* halfWidths, int count, std::vector<PathPoint>* outline);

// The area a closed path encloses (counterclockwise positive), its curves
// flattened finely; for tests.
double PathArea(const std::vector<PathPoint>& path);
