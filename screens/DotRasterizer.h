// Draws one dot of the type-0 screen into the plane.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

void RasterizeDot(int32_t x, int32_t y, double tone, int invert, int antialias, int q,
                  const float* fineCell, int nFine, const float* plainCell, int n,
                  const Rect& bounds, float* plane);
