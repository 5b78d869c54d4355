#include "cli/VectorDots.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cli/Dotwise.h"
#include "core/RenderThreads.h"
#include "screens/DotCell.h"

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

int16_t PlaneAngle(const FilterParameters& parameters, int plane) {
    const int16_t angles[4] = {ClampToRange(parameters.angle1, DW_PARAMETER(angle1)),
                               ClampToRange(parameters.angle2, DW_PARAMETER(angle2)),
                               ClampToRange(parameters.angle3, DW_PARAMETER(angle3)),
                               ClampToRange(parameters.angle4, DW_PARAMETER(angle4))};
    return angles[plane < 4 ? plane : 3];
}

Rgb8 PlaneInk(const Image& image, int plane, const Rgb8 (&inks)[4]) {
    static const Rgb8 kComplements[3] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    if (image.model == ColourModel::Cmyk) return inks[plane];
    if (image.model == ColourModel::Rgb) return kComplements[plane];
    return Rgb8{0, 0, 0};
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
    std::string name = format.empty() ? Extension(output) : format;
    if (!name.empty() && name[0] == '.') name = name.substr(1);
    if (strcasecmp(name.c_str(), "svg") == 0) return VectorKind::Svg;
    if (strcasecmp(name.c_str(), "pdf") == 0) return VectorKind::Pdf;
    return VectorKind::None;
}

double DotRadiusForTone(double tone, double cell) {
    const double diameter = cell * 1.4142135623730951;
    if (!(tone > 0.0)) return 0.0;
    if (tone > kSolidTone) return diameter * 0.5;
    // Up to the cell's sides the share is the disc's area over the cell's.
    const DotCellGeometry geometry = DotCellGeometryFor(diameter, 0, 1);
    const double disc = std::sqrt(tone * geometry.r2 / 3.141592653589793);
    if (disc <= geometry.hr) return disc;
    // Beyond them it rises strictly with the radius: halve the bracket until
    // it is below a millionth of a pixel.
    double low = geometry.hr, high = diameter * 0.5;
    while (high - low > 1e-7) {
        const double middle = (low + high) * 0.5;
        (DotAreaShare(middle, diameter) < tone ? low : high) = middle;
    }
    return (low + high) * 0.5;
}

VectorDots PlanVectorDots(const Image& image, const FilterParameters& parameters, double resolution,
                          const Rgb8 (&inks)[4]) {
    VectorDots dots{&image, parameters, {}, 1};
    double threadBytes = 0.0;
    for (int channel = 0; channel < image.colourChannels; ++channel) {
        VectorPlane plane{PlaneInk(image, channel, inks),
                          Type0DotLattice(parameters, resolution, PlaneAngle(parameters, channel)), 1, 1};
        const ScreenGeometry& g = plane.lattice;
        const double cellArea = std::fabs(g.ux * g.vy - g.uy * g.vx);
        const double rows = std::min(kDotsPerBand * cellArea, kSamplesPerBand) / image.width;
        plane.bandRows = int32_t(std::max(1.0, std::min(rows, double(image.height))));
        plane.bands = (image.height + plane.bandRows - 1) / plane.bandRows;
        // A thread holds a band's tones, its shapes and a few chunks of the
        // file.
        const double toneRows = std::min(double(plane.bandRows) + 2.0 * g.halfWidth, double(image.height));
        const double bandDots = double(plane.bandRows) * image.width / cellArea + 1.0;
        threadBytes = std::max(threadBytes, toneRows * image.width * sizeof(float) + bandDots * 256.0);
        dots.planes.push_back(plane);
    }
    // The image's size, and at least what a process needs anyway.
    const double budget = std::max(double(image.pixels.size()), double(kMinimumBudget));
    dots.threads = int(std::max(1.0, std::min(double(RenderThreadCount()), budget / std::max(threadBytes, 1.0))));
    return dots;
}

bool DotBandShapes(const VectorDots& dots, int plane, int32_t band, DotBandWork* work,
                   std::vector<VectorShape>* shapes) {
    const Image& image = *dots.image;
    const VectorPlane& p = dots.planes[size_t(plane)];
    const int32_t first = band * p.bandRows;
    const int32_t end = std::min(image.height, first + p.bandRows);
    int32_t top = 0, bottom = 0;
    Type0DotToneRows(p.lattice, first, end, image.height, &top, &bottom);
    work->tones.resize(size_t(bottom - top) * size_t(image.width));
    FillPlaneTones(image, plane, top, bottom, work->tones.data());
    DotList* list = ListType0Dots(dots.parameters, p.lattice, 0, 0, image.width, image.height, first, end,
                                  work->tones.data(), top);
    if (list == nullptr) return false;
    const double density = ClampToRange(dots.parameters.density, DW_PARAMETER(density)) * 0.01;
    // The raster cell's centre lies 0.7071067 samples before the middle of
    // its odd side, that is 0.2928933 after the dot's own sample's corner.
    const double centreOffset = 0.5 - 0.2071067;
    shapes->clear();
    for (int32_t i = 0; i <= list->last; ++i) {
        const DotRecord& dot = list->records[i];
        const double radius = DotRadiusForTone(1.0 - (density + dot.mean), p.lattice.cell);
        if (radius > 0.0)
            shapes->push_back(VectorShape{ShapeKind::Circle, dot.x + centreOffset, dot.y + centreOffset, radius});
    }
    FreeDotList(list);
    return true;
}

std::string VectorRefusal(const FilterParameters& parameters) {
    if (parameters.type != 0) return "vector outputs draw the dots of screen type dot1 only; give --type dot1";
    if (parameters.invert != 0)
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
