// The round-dot threshold table shared by both screen types.
#pragma once

// N × N floats, row-major, each the share of one square screen cell that a
// round dot covers when its rim passes through the sample. `diameter` is the
// cell's diagonal in output pixels; with `supersample` non-zero the table has
// `factor` samples per pixel along each axis. `size` receives N before the
// allocation is tried. Null when the memory cannot be had. Free with FreeBlock.
float* BuildDotCell(double diameter, int supersample, int factor, int* size);
