// The test chart in the layouts the GEGL operation and the GIMP filter take,
// for their tests.
#pragma once

#include <cstdint>
#include <string>

#include "cli/ImageIO.h"

// The chart (or, with `flat`, a middle grey) as LAYOUT: gray8, gray16, rgb8,
// rgb16, with "a" for alpha (graya8, rgba16, ...), a PNG at 150 dpi. 16-bit
// samples lie between the 8-bit steps, alpha is a ramp, so that both
// survive only when passed through. False for another name.
bool ChartInLayout(const std::string& layout, int width, int height, bool flat, Image* image);

// Sample (0..65535) of channel c (0..2 colour, 3 alpha) at (x, y): a gray
// image's gray in all three, 8-bit samples times 257, no alpha opaque.
uint32_t Sample16(const Image& image, int x, int y, int c);
