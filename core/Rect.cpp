#include "core/Rect.h"

#include <algorithm>
#include <utility>

namespace {
Rect Ordered(Rect r) {
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (r.left > r.right) std::swap(r.left, r.right);
    return r;
}
}  // namespace

Rect IntersectRect(Rect a, Rect b) {
    a = Ordered(a);
    b = Ordered(b);
    Rect r;
    r.top = std::max(a.top, b.top);
    r.left = std::max(a.left, b.left);
    r.bottom = std::min(a.bottom, b.bottom);
    r.right = std::min(a.right, b.right);
    if (r.bottom <= r.top) r.top = r.bottom = 0;
    if (r.right <= r.left) r.left = r.right = 0;
    return r;
}
