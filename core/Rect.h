// Rectangle arithmetic on the host's 16-bit rectangles.
#pragma once

#include "core/HostTypes.h"

// Orders each rectangle (swapping reversed coordinates), then takes the larger
// top and left and the smaller bottom and right. A direction that comes out
// empty has both of its coordinates set to 0.
Rect IntersectRect(Rect a, Rect b);

// The rectangle from the origin to `size`: a whole image.
inline Rect RectOfSize(const Point& size) { return Rect{0, 0, size.v, size.h}; }

inline int32_t RectWidth(const Rect& r) { return int32_t(r.right) - int32_t(r.left); }
inline int32_t RectHeight(const Rect& r) { return int32_t(r.bottom) - int32_t(r.top); }
