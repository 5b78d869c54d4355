#include "cli/SpotOutlines.h"

#include <algorithm>
#include <cmath>

#include "screens/SpotScreen.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kHalf = 0.5;
// Where a disc about a cell's centre or corner meets the inner diamond: a
// radius of half the cell's side over √2.
constexpr double kDiamondTouch = 0.35355339059327373;

struct Segment {
    bool cubic;
    double c1x, c1y, c2x, c2y;
    double x, y;  // the end
};
// The outline's first quadrant: from its start on the u axis to the v axis.
struct Quadrant {
    double startX, startY;
    std::vector<Segment> segments;
    void LineTo(double x, double y) { segments.push_back(Segment{false, 0, 0, 0, 0, x, y}); }
    // An arc of the ellipse about (cx, cy) with radii (a, b), from angle t0
    // to t1, in cubic pieces of at most a quarter turn.
    void ArcTo(double cx, double cy, double a, double b, double t0, double t1) {
        const int pieces = std::max(1, int(std::ceil(std::fabs(t1 - t0) / (kPi / 2) - 1e-9)));
        const double step = (t1 - t0) / pieces;
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        for (int p = 0; p < pieces; ++p) {
            const double s = t0 + p * step, e = p + 1 == pieces ? t1 : s + step;
            const double sx = cx + a * std::cos(s), sy = cy + b * std::sin(s);
            const double ex = cx + a * std::cos(e), ey = cy + b * std::sin(e);
            segments.push_back(Segment{true, sx - k * a * std::sin(s), sy + k * b * std::cos(s),
                                       ex + k * a * std::sin(e), ey - k * b * std::cos(e), ex, ey});
        }
    }
};

Quadrant WholeCell() {
    Quadrant q{kHalf, 0, {}};
    q.LineTo(kHalf, kHalf);
    q.LineTo(0, kHalf);
    return q;
}

Quadrant FirstQuadrant(DotShape shape, double ratio, double level) {
    switch (shape) {
        case DotShape::Square: {
            const double a = std::min(level, kHalf);
            Quadrant q{a, 0, {}};
            q.LineTo(a, a);
            q.LineTo(0, a);
            return q;
        }
        case DotShape::Cross: {
            const double a = std::min(level, kHalf), b = std::min(level / kCrossArmWidth, kHalf);
            if (a >= b) return WholeCell();
            Quadrant q{b, 0, {}};
            q.LineTo(b, a);
            q.LineTo(a, a);
            q.LineTo(a, b);
            q.LineTo(0, b);
            return q;
        }
        case DotShape::Diamond: {
            if (level <= 1.0) {  // a disc about the centre, cut by the inner diamond
                const double r = std::sqrt(level) * kHalf;
                Quadrant q{r, 0, {}};
                if (r <= kDiamondTouch) {
                    q.ArcTo(0, 0, r, r, 0, kPi / 2);
                } else {
                    const double d = std::acos(kDiamondTouch / r);
                    q.ArcTo(0, 0, r, r, 0, kPi / 4 - d);
                    q.LineTo(r * std::cos(kPi / 4 + d), r * std::sin(kPi / 4 + d));
                    q.ArcTo(0, 0, r, r, kPi / 4 + d, kPi / 2);
                }
                return q;
            }
            if (level >= 2.0) return WholeCell();
            // The cell less a disc about its corner, cut by the inner diamond.
            const double r = std::sqrt(2.0 - level) * kHalf;
            Quadrant q{kHalf, 0, {}};
            q.LineTo(kHalf, kHalf - r);
            if (r <= kDiamondTouch) {
                q.ArcTo(kHalf, kHalf, r, r, -kPi / 2, -kPi);
            } else {
                const double d = std::acos(kDiamondTouch / r);
                q.ArcTo(kHalf, kHalf, r, r, -kPi / 2, -3 * kPi / 4 + d);
                q.LineTo(kHalf + r * std::cos(-3 * kPi / 4 - d), kHalf + r * std::sin(-3 * kPi / 4 - d));
                q.ArcTo(kHalf, kHalf, r, r, -3 * kPi / 4 - d, -kPi);
            }
            q.LineTo(0, kHalf);
            return q;
        }
        default: {  // the ellipse u² + (v / ratio)² < level, cut by the cell
            const double a = std::sqrt(level), b = ratio * a;
            const double t0 = a > kHalf ? std::acos(kHalf / a) : 0.0;
            const double t1 = b > kHalf ? std::asin(kHalf / b) : kPi / 2;
            if (t0 >= t1) return WholeCell();
            Quadrant q{std::min(a, kHalf), 0, {}};
            if (a > kHalf) q.LineTo(kHalf, b * std::sin(t0));
            q.ArcTo(0, 0, a, b, t0, t1);
            if (b > kHalf) q.LineTo(0, kHalf);
            return q;
        }
    }
}

void Put(std::vector<PathPoint>* out, double x, double y, PathStep step) { out->push_back(PathPoint{x, y, step}); }

// The quadrant's segments mirrored by (sx, sy), forward or backward; the
// first point is where the outline already stands.
void PutQuadrant(const Quadrant& q, double sx, double sy, bool backward, std::vector<PathPoint>* out) {
    const size_t n = q.segments.size();
    for (size_t k = 0; k < n; ++k) {
        if (!backward) {
            const Segment& s = q.segments[k];
            if (s.cubic) {
                Put(out, sx * s.c1x, sy * s.c1y, PathStep::Control);
                Put(out, sx * s.c2x, sy * s.c2y, PathStep::Control);
                Put(out, sx * s.x, sy * s.y, PathStep::Curve);
            } else {
                Put(out, sx * s.x, sy * s.y, PathStep::Line);
            }
            continue;
        }
        // Backward: segment n-1-k from its end to its start.
        const Segment& s = q.segments[n - 1 - k];
        const double startX = n - 1 - k == 0 ? q.startX : q.segments[n - 2 - k].x;
        const double startY = n - 1 - k == 0 ? q.startY : q.segments[n - 2 - k].y;
        if (s.cubic) {
            Put(out, sx * s.c2x, sy * s.c2y, PathStep::Control);
            Put(out, sx * s.c1x, sy * s.c1y, PathStep::Control);
            Put(out, sx * startX, sy * startY, PathStep::Curve);
        } else {
            Put(out, sx * startX, sy * startY, PathStep::Line);
        }
    }
}
}  // namespace

void SpotCellOutline(DotShape shape, double ratio, double level, std::vector<PathPoint>* outline) {
    outline->clear();
    if (!(level > 0.0) || shape == DotShape::Line) return;
    const Quadrant q = FirstQuadrant(shape, ratio, level);
    // Every shape is symmetric about both axes: the other quadrants mirror the first.
    Put(outline, q.startX, q.startY, PathStep::Move);
    PutQuadrant(q, 1, 1, false, outline);
    PutQuadrant(q, -1, 1, true, outline);
    PutQuadrant(q, -1, -1, false, outline);
    PutQuadrant(q, 1, -1, true, outline);
}

void SpotBandOutline(const double* halfWidths, int count, std::vector<PathPoint>* outline) {
    outline->clear();
    if (count <= 0) return;
    // Along the lower edge, then back along the upper one.
    Put(outline, -kHalf, -halfWidths[0], PathStep::Move);
    for (int k = 0; k < count; ++k) {
        if (k > 0 && halfWidths[k] != halfWidths[k - 1]) Put(outline, k - kHalf, -halfWidths[k], PathStep::Line);
        if (k + 1 == count || halfWidths[k + 1] != halfWidths[k]) Put(outline, k + kHalf, -halfWidths[k], PathStep::Line);
    }
    for (int k = count - 1; k >= 0; --k) {
        if (k + 1 == count || halfWidths[k] != halfWidths[k + 1]) Put(outline, k + kHalf, halfWidths[k], PathStep::Line);
        if (k == 0 || halfWidths[k - 1] != halfWidths[k]) Put(outline, k - kHalf, halfWidths[k], PathStep::Line);
    }
}

double PathArea(const std::vector<PathPoint>& path) {
    double area = 0, startX = 0, startY = 0, x = 0, y = 0;
    const auto edge = [&](double nx, double ny) {
        area += x * ny - nx * y;
        x = nx, y = ny;
    };
    for (size_t i = 0; i < path.size(); ++i) {
        const PathPoint& p = path[i];
        if (p.step == PathStep::Move) {
            edge(startX, startY);
            startX = x = p.x, startY = y = p.y;
        } else if (p.step == PathStep::Control && i + 2 < path.size()) {
            const double x0 = x, y0 = y;
            for (int k = 1; k <= 256; ++k) {
                const double t = k / 256.0, s = 1 - t;
                edge(s * s * s * x0 + 3 * s * s * t * p.x + 3 * s * t * t * path[i + 1].x + t * t * t * path[i + 2].x,
                     s * s * s * y0 + 3 * s * s * t * p.y + 3 * s * t * t * path[i + 1].y + t * t * t * path[i + 2].y);
            }
            i += 2;
        } else {
            edge(p.x, p.y);
        }
    }
    edge(startX, startY);
    return area * 0.5;
}
