// A photograph-like sample image to halftone: smooth gray and colour ramps,
// shaded faces in skin tones, fine detail (line pairs, text-like strokes, a
// zone plate) and a colour wheel. Drawn procedurally and deterministically.
#pragma once

#include "cli/ImageIO.h"

constexpr int kChartDefaultWidth = 1200;
constexpr int kChartDefaultHeight = 900;
constexpr int kChartMinimumSide = 64;

// An 8-bit RGB PNG image at 150 dpi.
void DrawTestChart(int width, int height, Image* image);

// `dotwise-testchart OUTPUT.png|OUTPUT.pam [WIDTH HEIGHT]` (PAM for a .pam
// name); returns the exit code.
int RunTestChart(int argc, char** argv);
