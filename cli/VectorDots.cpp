#include "cli/VectorDots.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "cli/Dotwise.h"
#include "cli/SpotOutlines.h"
#include "core/RenderThreads.h"
#include "screens/DotCell.h"
#include "screens/Screens.h"

namespace {
// Above this tone the raster draws the dot solid over its whole footprint.
constexpr double kSolidTone = 0.996;

// A band holds about this many dots (a few milliseconds of work, a chunk of
// the file well below an SVG path's limit), and its dots' windows sum about
// this many samples.
constexpr double kDotsPerBand = 8192.0;
constexpr double kSamplesPerBand = double(1 << 20);
// The memory the bands being made may take: the image's size, or this.
constexpr size_t kMinimumBudget = size_t(32) << 20;

// Rows top..bottom-1 of the plane's tones as the host hands them to the
// plug-in: 8-bit v / 255, 16-bit samples on the host's 0..32768 scale, CMYK
// inks inverted.
void FillPlaneTones(const Image& image, int channel, int32_t top, int32_t bottom, float* tones) {
    const bool ink = image.model == ColourModel::Cmyk;
    const size_t first = size_t(top) * size_t(image.width);
    const size_t count = size_t(bottom - top) * size_t(image.width);
    for (size_t p = 0; p < count; ++p) {
        const size_t index = (first + p) * image.channels + channel;
        if (image.bitsPerSample == 16) {
            uint16_t value;
            std::memcpy(&value, &image.pixels[2 * index], 2);
            tones[p] = float(double(FileToHost16(value)) / 32768.0);
        } else {
            const uint8_t value = ink ? uint8_t(255 - image.pixels[index]) : image.pixels[index];
            tones[p] = float(double(value) * (1.0 / 255.0));
        }
    }
}

Rgb8 PlaneInk(const Image& image, int plane, const Rgb8 (&inks)[4]) {
    static const Rgb8 kComplements[3] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    if (image.model == ColourModel::Cmyk) return inks[plane];
    if (image.model == ColourModel::Rgb) return kComplements[plane];
    return Rgb8{0, 0, 0};
}

// What a raster dot inks depends on how coarsely its pixels (or, with
// anti-aliasing, its sub-samples) quantise it. A flat patch of the screen is
// measured when a period holds at most this many of them along each axis;
// beyond it the pixels cover the exact circle closely.
constexpr double kLargestMeasuredPeriod = 40.0;
// The values each of the patch's two measures holds at most.
constexpr double kPatchValues = double(1 << 18);

// A flat patch of the raster screen at the image's corner, on the lattice the
// plane is drawn on, and what covers it. `coverage`: for every pixel the q²
// least of the thresholds that the sub-samples of the dots whose footprints
// hold it have there (q = 1 without anti-aliasing), ascending. A tone t inks
// the share of them below t: RasterizeDot takes 1/q² off a pixel for each
// sub-sample of each dot whose threshold t exceeds (every sub-sample of the
// footprint above the solid limit) until the pixel is full. `reach`: for
// points spread evenly over the patch, the distance to the nearest circle
// centre, ascending, so that circles of radius r cover the share of the
// points nearer than r. False, filling in nothing, when the patch would be
// too coarse or too large to tell more than the exact circles.
bool MeasureRasterPatch(const ScreenSettings& settings, const ScreenGeometry& lattice, const DotWalk& imageWalk,
                        double period, VectorPlane* plane) {
    const int32_t q = settings.antialias ? settings.aaQuality : 1;
    if (period * q > kLargestMeasuredPeriod) return false;
    const int32_t side = int32_t(std::min(std::sqrt(kPatchValues) / q, std::max(128.0, 12.0 * std::ceil(period))));
    if (side < 8.0 * period) return false;
    const double diameter = lattice.halfDiagonal + lattice.halfDiagonal;
    const DotCellGeometry cellGeometry = DotCellGeometryFor(diameter, q > 1, q);
    const int32_t n = int32_t(DotCellGeometryFor(diameter, 0, q).n), h = n / 2, fine = int32_t(cellGeometry.n);
    std::vector<float> cell(size_t(fine) * size_t(fine));
    for (int32_t i = 0; i < fine; ++i)
        for (int32_t j = 0; j < fine; ++j)
            cell[size_t(i) * size_t(fine) + size_t(j)] = DotCellEntry(cellGeometry, i, j);
    // The dots of a walk over the patch and a margin around it.
    const int32_t margin = int32_t(std::ceil(std::max(double(h), period))) + 2, extent = side + 2 * margin;
    double startX = imageWalk.startX + margin, startY = imageWalk.startY + margin;
    FindStartPoint(lattice, &startX, &startY);
    DotList* list = CreateDotList(256);
    if (list == nullptr || !PlaceDots(lattice, startX, startY, extent, extent, list)) {
        if (list != nullptr) FreeDotList(list);
        throw std::bad_alloc();
    }
    // Footprint sample (i, j) of a dot is pixel (x - h + j, y - h + i).
    const auto eachFootprintPixel = [&](const DotRecord& dot, const auto& visit) {
        for (int32_t i = 0; i < 2 * h; ++i) {
            const int32_t row = dot.y - h + i - margin;
            if (row < 0 || row >= side) continue;
            for (int32_t j = 0; j < 2 * h; ++j) {
                const int32_t column = dot.x - h + j - margin;
                if (column >= 0 && column < side) visit(size_t(row) * size_t(side) + size_t(column), i, j);
            }
        }
    };
    // The dots over each pixel.
    std::vector<uint32_t> first(size_t(side) * size_t(side) + 1, 0);
    for (int32_t d = 0; d <= list->last; ++d)
        eachFootprintPixel(list->records[d], [&](size_t pixel, int32_t, int32_t) { ++first[pixel + 1]; });
    for (size_t pixel = 0; pixel + 1 < first.size(); ++pixel) first[pixel + 1] += first[pixel];
    std::vector<uint32_t> over(first.back());
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (int32_t d = 0; d <= list->last; ++d)
        eachFootprintPixel(list->records[d],
                           [&](size_t pixel, int32_t, int32_t) { over[next[pixel]++] = uint32_t(d); });
    const size_t subSamples = size_t(q) * size_t(q);
    std::vector<float> thresholds;
    thresholds.reserve(size_t(side) * size_t(side) * subSamples);
    std::vector<float> values;
    for (int32_t row = 0; row < side; ++row)
        for (int32_t column = 0; column < side; ++column) {
            const size_t pixel = size_t(row) * size_t(side) + size_t(column);
            values.clear();
            for (uint32_t k = first[pixel]; k < first[pixel + 1]; ++k) {
                const DotRecord& dot = list->records[over[k]];
                const int32_t i = row + margin - (dot.y - h), j = column + margin - (dot.x - h);
                for (int32_t s = 0; s < q; ++s)
                    for (int32_t t = 0; t < q; ++t)
                        values.push_back(cell[size_t(i * q + s) * size_t(fine) + size_t(j * q + t)]);
            }
            // A pixel no footprint holds stays above every tone.
            values.resize(std::max(values.size(), subSamples), 2.0f);
            std::nth_element(values.begin(), values.begin() + ptrdiff_t(subSamples - 1), values.end());
            thresholds.insert(thresholds.end(), values.begin(), values.begin() + ptrdiff_t(subSamples));
        }

    // Points on a grid would meet the circles of a regular lattice at a few
    // distances only, each shared by many points, and leave gaps in the
    // radii they tell apart: each point is moved within its square of the
    // grid by the plastic number's additive sequence, which repeats nowhere.
    const auto CirclePoint = [](int32_t c, int32_t r, double* x, double* y) {
        const double u = double(c) * 0.7548776662466927 + double(r) * 0.5698402909980532;
        const double v = double(c) * 0.5698402909980532 + double(r) * 0.7548776662466927;
        *x = c + (u - std::floor(u));
        *y = r + (v - std::floor(v));
    };
    // Points per pixel along each axis where the circles' cover is measured:
    // as many as the patch's values allow.
    const int32_t perPixel = std::max(1, int32_t(std::sqrt(kPatchValues)) / side);
    const int32_t points = side * perPixel;
    std::vector<float> reach(size_t(points) * size_t(points), INFINITY);
    // A point's nearest centre lies within the Voronoi cell's circumradius,
    // and a truncated centre a pixel further.
    const double span = (period * 0.75 + 1.5) * perPixel;
    // The raster cell's centre lies 0.2928933 after the dot's own pixel's corner.
    const double centreOffset = 0.5 - 0.2071067;
    for (int32_t d = 0; d <= list->last; ++d) {
        const DotRecord& dot = list->records[d];
        const double cx = (dot.x + centreOffset - margin) * perPixel;
        const double cy = (dot.y + centreOffset - margin) * perPixel;
        const int32_t r0 = std::max(0, int32_t(std::floor(cy - span))),
                      r1 = std::min(points, int32_t(std::ceil(cy + span)));
        const int32_t c0 = std::max(0, int32_t(std::floor(cx - span))),
                      c1 = std::min(points, int32_t(std::ceil(cx + span)));
        for (int32_t r = r0; r < r1; ++r)
            for (int32_t c = c0; c < c1; ++c) {
                double dx, dy;
                CirclePoint(c, r, &dx, &dy);
                dx = (dx - cx) / perPixel;
                dy = (dy - cy) / perPixel;
                float& nearest = reach[size_t(r) * size_t(points) + size_t(c)];
                nearest = std::min(nearest, float(std::sqrt(dx * dx + dy * dy)));
            }
    }
    FreeDotList(list);
    std::sort(thresholds.begin(), thresholds.end());
    std::sort(reach.begin(), reach.end());
    plane->coverage = std::move(thresholds);
    plane->reach = std::move(reach);
    return true;
}
// The spot screen of plane `channel`: its lattice (steps whole as the
// raster's), its levels, and whether its cells rank their sub-samples.
void PlanSpotCells(const ScreenSettings& settings, int channel, VectorPlane* plane) {
    plane->spot = true;
    plane->spotLattice = SpotPlaneLattice(settings, channel, 0, 0);
    plane->lattice = plane->spotLattice.geometry;
    SpotLevels levels{};
    if (!BuildSpotLevels(settings.shape, settings.shapeRatio, &levels)) throw std::bad_alloc();
    plane->levels.assign(levels.byShare, levels.byShare + levels.count);
    FreeSpotLevels(&levels);
    const int32_t q = settings.antialias ? settings.aaQuality : 1;
    plane->rankedSamples = SpotCellsRanked(plane->spotLattice, q) ? WholeCellSamples(plane->spotLattice, q) : 0;
}

int64_t Floor(double x) { return int64_t(std::floor(x)); }

// A cell of a band: its lattice coordinates, centre and measured dot.
struct BandCell {
    int64_t i, j;
    double x, y;
};

// The spot cells whose centres (rounded, as their tone windows) lie in the
// band's rows (rows above the image count as its first band's, below as its
// last's) and which reach the image, each with its dot at its centre.
void SpotBandCells(const VectorDots& dots, const VectorPlane& p, int32_t first, int32_t end,
                   std::vector<BandCell>* cells) {
    const Image& image = *dots.image;
    const SpotLattice& l = p.spotLattice;
    const ScreenGeometry& g = l.geometry;
    double lowI = 0, highI = 0, lowJ = 0, highJ = 0;
    const double corners[4][2] = {{0, 0}, {double(image.width), 0}, {0, double(image.height)},
                                  {double(image.width), double(image.height)}};
    for (int c = 0; c < 4; ++c) {
        const double dx = corners[c][0] - l.originX, dy = corners[c][1] - l.originY;
        const double i = l.iX * dx + l.iY * dy, j = l.jX * dx + l.jY * dy;
        lowI = c == 0 ? i : std::min(lowI, i), highI = c == 0 ? i : std::max(highI, i);
        lowJ = c == 0 ? j : std::min(lowJ, j), highJ = c == 0 ? j : std::max(highJ, j);
    }
    // The rows first - 1 .. end + 1 hold the band's centres; the first and
    // last bands reach out beyond the image.
    const double yLow = first == 0 ? -INFINITY : first - 1.0;
    const double yHigh = end == image.height ? INFINITY : end + 1.0;
    const int32_t band = first / p.bandRows;
    cells->clear();
    for (int64_t i = Floor(lowI) - 1; i <= Floor(highI) + 2; ++i) {
        int64_t j0 = Floor(lowJ) - 1, j1 = Floor(highJ) + 2;
        if (std::fabs(g.vy) > 1e-9) {
            const double a = (yLow - l.originY - double(i) * g.uy) / g.vy;
            const double b = (yHigh - l.originY - double(i) * g.uy) / g.vy;
            const double low = std::min(a, b), high = std::max(a, b);
            if (std::isfinite(low)) j0 = std::max(j0, Floor(low) - 1);
            if (std::isfinite(high)) j1 = std::min(j1, Floor(high) + 2);
        }
        for (int64_t j = j0; j <= j1; ++j) {
            double x, y;
            SpotCellCentre(l, i, j, &x, &y);
            if (x + l.reach < 0 || y + l.reach < 0 || x - l.reach > image.width || y - l.reach > image.height)
                continue;
            const int64_t row = std::min<int64_t>(std::max<int64_t>(Floor(y + 0.5), 0), image.height - 1);
            if (row / p.bandRows != band) continue;
            cells->push_back(BandCell{i, j, x, y});
        }
    }
}

// The outlines of the spot cells of band `band`: a path per cell, or for a
// line screen a path per run of cells along a line.
bool SpotBandShapes(const VectorDots& dots, int plane, int32_t band, DotBandWork* work,
                    std::vector<VectorShape>* shapes) {
    const Image& image = *dots.image;
    const VectorPlane& p = dots.planes[size_t(plane)];
    const SpotLattice& l = p.spotLattice;
    const ScreenGeometry& g = l.geometry;
    const ScreenSettings& settings = dots.settings;
    const int32_t first = band * p.bandRows;
    const int32_t end = std::min(image.height, first + p.bandRows);
    std::vector<BandCell> cells;
    SpotBandCells(dots, p, first, end, &cells);
    if (settings.shape == DotShape::Line)
        std::sort(cells.begin(), cells.end(),
                  [](const BandCell& a, const BandCell& b) { return a.j != b.j ? a.j < b.j : a.i < b.i; });
    // Each cell's tone, measured as the raster measures it.
    int32_t top = 0, bottom = 0;
    Type0ToneRows(g, first, end, image.height, &top, &bottom);
    work->tones.resize(size_t(bottom - top) * size_t(image.width));
    FillPlaneTones(image, plane, top, bottom, work->tones.data());
    if (p.toneCurve) CorrectTones(*p.toneCurve, work->tones.data(), work->tones.size());
    DotList* list = CreateDotList(256);
    if (list == nullptr) return false;
    for (const BandCell& cell : cells)
        if (!AppendDot(list, int32_t(Floor(cell.x + 0.5)), int32_t(Floor(cell.y + 0.5)), 0.0)) {
            FreeDotList(list);
            return false;
        }
    MeasureType0Dots(g, ToneRows{work->tones.data(), top, bottom, image.width, image.height}, list, 1,
                     kUnwatchedRender);
    const SpotLevels levels{const_cast<double*>(p.levels.data()), int32_t(p.levels.size())};
    std::vector<double> cellLevels(cells.size());
    for (size_t k = 0; k < cells.size(); ++k) {
        double share = SpotShare(settings, list->records[k].mean);
        if (p.rankedSamples > 0) share = WholeCellShare(p.rankedSamples, share);
        cellLevels[k] = SpotLevelForShare(levels, share);
    }
    FreeDotList(list);
    // Cell coordinates (u, v) about the centre (x, y) into the image's.
    const auto shapeFrom = [&](const std::vector<PathPoint>& outline, double x, double y, double reach) {
        VectorShape shape{ShapeKind::Path, x, y, reach, {}};
        shape.path.reserve(outline.size());
        for (const PathPoint& point : outline)
            shape.path.push_back(PathPoint{x + point.x * g.ux + point.y * g.vx, y + point.x * g.uy + point.y * g.vy,
                                           point.step});
        return shape;
    };
    shapes->clear();
    std::vector<PathPoint> outline;
    if (settings.shape != DotShape::Line) {
        for (size_t k = 0; k < cells.size(); ++k) {
            SpotCellOutline(settings.shape, settings.shapeRatio, cellLevels[k], &outline);
            if (!outline.empty()) shapes->push_back(shapeFrom(outline, cells[k].x, cells[k].y, l.reach));
        }
        return true;
    }
    // Runs of neighbouring inked cells on one line, a path each.
    const size_t longestRun = kMaxPathPoints / 4;
    std::vector<double> widths;
    for (size_t k = 0; k < cells.size();) {
        const auto width = [&](size_t c) { return std::min(std::max(cellLevels[c], 0.0), 0.5); };
        if (!(width(k) > 0.0)) {
            ++k;
            continue;
        }
        widths.clear();
        size_t next = k;
        while (next < cells.size() && widths.size() < longestRun && width(next) > 0.0 &&
               cells[next].j == cells[k].j && cells[next].i == cells[k].i + int64_t(widths.size())) {
            widths.push_back(width(next));
            ++next;
        }
        SpotBandOutline(widths.data(), int(widths.size()), &outline);
        shapes->push_back(shapeFrom(outline, cells[k].x, cells[k].y, l.reach * double(widths.size())));
        k = next;
    }
    return true;
}
}  // namespace

bool VectorOutputAvailable() {
#ifdef DOTWISE_HAVE_VECTORS
    return true;
#else
    return false;
#endif
}

bool IsVectorFormatName(const std::string& name) { return ChooseVectorKind("", name) != VectorKind::None; }

VectorKind ChooseVectorKind(const std::string& output, const std::string& format) {
    // A given format wins over the file name: "a.svg" with format "png" yields None.
    std::string name = format.empty() ? Extension(output) : format;
    if (!name.empty() && name[0] == '.') name = name.substr(1);
    if (strcasecmp(name.c_str(), "svg") == 0) return VectorKind::Svg;
    if (strcasecmp(name.c_str(), "pdf") == 0) return VectorKind::Pdf;
    return VectorKind::None;
}

double DotRadiusForShare(double share, double side) {
    const double diameter = side * 1.4142135623730951;
    if (!(share > 0.0)) return 0.0;
    if (share >= 1.0) return diameter * 0.5;
    // Up to the cell's sides the share is the disc's area over the cell's.
    const DotCellGeometry geometry = DotCellGeometryFor(diameter, 0, 1);
    const double disc = std::sqrt(share * geometry.r2 / 3.141592653589793);
    if (disc <= geometry.hr) return disc;
    // Beyond them it rises strictly with the radius: halve the bracket until
    // it is below a millionth of a pixel.
    double low = geometry.hr, high = diameter * 0.5;
    while (high - low > 1e-7) {
        const double middle = (low + high) * 0.5;
        (DotAreaShare(middle, diameter) < share ? low : high) = middle;
    }
    return (low + high) * 0.5;
}

double DotRadiusForTone(double tone, double cell) {
    return DotRadiusForShare(tone > kSolidTone ? 1.0 : tone, cell);
}

double RasterDotShare(const VectorPlane& plane, double tone) {
    if (plane.coverage.empty()) return tone > kSolidTone ? 1.0 : tone > 0.0 ? tone : 0.0;
    // RasterizeDot inks a pixel whose threshold lies below the tone, and
    // every pixel of the footprint above the solid limit.
    const double t = tone > kSolidTone ? 1.1 : tone;
    const auto below = std::lower_bound(plane.coverage.begin(), plane.coverage.end(), t,
                                        [](float threshold, double value) { return double(threshold) < value; });
    return double(below - plane.coverage.begin()) / double(plane.coverage.size());
}

double VectorDotRadius(const VectorPlane& plane, double tone) {
    if (plane.coverage.empty()) return DotRadiusForTone(tone, plane.lattice.cell);
    // The radius between the distances of the last point it is to cover and
    // the first it is not.
    const size_t points = plane.reach.size();
    const size_t covered = size_t(std::llround(RasterDotShare(plane, tone) * double(points)));
    if (covered == 0) return 0.0;
    if (covered >= points) return double(plane.reach.back()) + 0.5;
    return 0.5 * (double(plane.reach[covered - 1]) + double(plane.reach[covered]));
}

VectorDots PlanVectorDots(const Image& image, const ScreenSettings& settings, const Rgb8 (&inks)[4]) {
    VectorDots dots{&image, settings, {}, 1};
    double threadBytes = 0.0;
    ToneCurves curves{};
    for (int channel = 0; channel < image.colourChannels; ++channel) {
        VectorPlane plane{PlaneInk(image, channel, inks), Type0Lattice(settings, channel), {}, 1, 1, 0.0, {}, {}, {},
                          false, {}, {}, 0};
        if (settings.trueTone) {
            // The raster screen's curve: the circles then cover what its corrected dots ink.
            OSErr result = noErr;
            const ToneCurve* curve = ToneCurveFor(&curves, settings, channel, ScreenRendererFor, kUnwatchedRender, &result);
            if (curve == nullptr) {
                FreeToneCurves(&curves);
                throw std::bad_alloc();
            }
            plane.toneCurve = std::make_shared<const ToneCurve>(*curve);
        }
        if (settings.shape != DotShape::Round) PlanSpotCells(settings, channel, &plane);
        const ScreenGeometry& g = plane.lattice;
        plane.walk = Type0Walk(settings, g, 0, 0, image.width, image.height);
        plane.period = std::sqrt(g.ux * g.ux + g.uy * g.uy);
        if (!plane.spot) MeasureRasterPatch(settings, g, plane.walk, plane.period, &plane);
        const double cellArea = std::fabs(g.ux * g.vy - g.uy * g.vx);
        const double rows = std::min(kDotsPerBand * cellArea, kSamplesPerBand) / image.width;
        plane.bandRows = int32_t(std::max(1.0, std::min(rows, double(image.height))));
        plane.bands = (image.height + plane.bandRows - 1) / plane.bandRows;
        // A thread holds a band's tones, its shapes and a few chunks of the
        // file.
        const double toneRows = std::min(double(plane.bandRows) + 2.0 * g.halfWidth, double(image.height));
        const double bandDots = double(plane.bandRows) * image.width / cellArea + 1.0;
        threadBytes = std::max(threadBytes, toneRows * image.width * sizeof(float) + bandDots * 256.0);
        dots.planes.push_back(std::move(plane));
    }
    FreeToneCurves(&curves);
    // The image's size, and at least what a process needs anyway.
    const double budget = std::max(double(image.pixels.size()), double(kMinimumBudget));
    dots.threads = int(std::max(1.0, std::min(double(RenderThreadCount()), budget / std::max(threadBytes, 1.0))));
    return dots;
}

DotList* BandDots(const VectorDots& dots, int plane, int32_t band, DotBandWork* work) {
    const Image& image = *dots.image;
    const VectorPlane& p = dots.planes[size_t(plane)];
    const int32_t first = band * p.bandRows;
    const int32_t end = std::min(image.height, first + p.bandRows);
    int32_t top = 0, bottom = 0;
    Type0ToneRows(p.lattice, first, end, image.height, &top, &bottom);
    work->tones.resize(size_t(bottom - top) * size_t(image.width));
    FillPlaneTones(image, plane, top, bottom, work->tones.data());
    if (p.toneCurve) CorrectTones(*p.toneCurve, work->tones.data(), work->tones.size());
    DotList* list = CreateDotList(256);
    if (list == nullptr) return nullptr;
    // The dots near the band's rows, as the whole plane's walk places them;
    // those whose row is the band's are kept, in plane coordinates.
    const Rect rows{int16_t(first), 0, int16_t(end), int16_t(image.width)};
    if (!PlaceDotsNear(p.lattice, p.walk.startX, p.walk.startY, image.width, image.height, rows, list)) {
        FreeDotList(list);
        return nullptr;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i <= list->last; ++i) {
        DotRecord dot = list->records[i];
        dot.y += first;
        if ((dot.y < first && first > 0) || (dot.y >= end && end < image.height)) continue;
        list->records[kept++] = dot;
    }
    list->last = kept - 1;
    // On one thread: the bands themselves go side by side.
    MeasureType0Dots(p.lattice, ToneRows{work->tones.data(), top, bottom, image.width, image.height}, list, 1,
                     kUnwatchedRender);
    return list;
}

bool DotBandShapes(const VectorDots& dots, int plane, int32_t band, DotBandWork* work,
                   std::vector<VectorShape>* shapes) {
    if (dots.planes[size_t(plane)].spot) return SpotBandShapes(dots, plane, band, work, shapes);
    DotList* list = BandDots(dots, plane, band, work);
    if (list == nullptr) return false;
    const VectorPlane& p = dots.planes[size_t(plane)];
    const double density = dots.settings.density * 0.01;
    // The raster cell's centre lies 0.7071067 samples before the middle of
    // its odd side, that is 0.2928933 after the dot's own sample's corner.
    const double centreOffset = 0.5 - 0.2071067;
    shapes->clear();
    for (int32_t i = 0; i <= list->last; ++i) {
        const DotRecord& dot = list->records[i];
        const double radius = VectorDotRadius(p, 1.0 - (density + dot.mean));
        if (radius > 0.0)
            shapes->push_back(VectorShape{ShapeKind::Circle, dot.x + centreOffset, dot.y + centreOffset, radius, {}});
    }
    FreeDotList(list);
    return true;
}

std::string VectorRefusal(const ScreenSettings& settings) {
    if (settings.kind != ScreenKind::RotatedDots)
        return "vector outputs draw the dots of screen type dot1 only; give --type dot1";
    if (settings.invert)
        return "vector outputs draw ink dots on bare paper; --invert (light dots on ink) is raster only";
    return "";
}

VectorResult WriteVectorDots(const std::string& path, VectorKind kind, const VectorDots& dots, double xDpi,
                             double yDpi, std::string* error, bool (*mayFinish)()) {
#ifdef DOTWISE_HAVE_VECTORS
    ShapeSource source;
    for (const VectorPlane& plane : dots.planes) {
        source.inks.push_back(plane.ink);
        source.bands.push_back(plane.bands);
    }
    source.threads = dots.threads;
    std::vector<DotBandWork> work(size_t(dots.threads));
    source.bandShapes = [&](int plane, int32_t band, int slot, std::vector<VectorShape>* shapes) {
        return DotBandShapes(dots, plane, band, &work[size_t(slot)], shapes);
    };
    const VectorPage page{dots.image->width, dots.image->height, xDpi, yDpi};
    return WriteVectorFile(path, kind, page, source, error, mayFinish);
#else
    (void)path, (void)kind, (void)dots, (void)xDpi, (void)yDpi, (void)mayFinish;
    *error = "SVG and PDF outputs are written by the Linux build only";
    return VectorResult::Failed;
#endif
}
