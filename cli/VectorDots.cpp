/*
 * Turns an image's tones into circles and writes them as an SVG or PDF page. VectorDotPlanes takes
 * one colour channel at a time, lets the type-0 screen place and measure its dots, and has
 * DotRadiusForTone turn each dot's coverage into a radius. WriteVectorDots then draws the planes
 * through cairo into memory and delivers the bytes to standard output or a file. Neither step
 * consults VectorRefusal or ChooseVectorKind, so the caller has to do that first. Without cairo
 * the planes can still be computed, but writing fails.
 */
#include "cli/VectorDots.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#ifdef DOTWISE_HAVE_LOOKS
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#endif

#include "cli/Dotwise.h"
#include "screens/DotCell.h"
#include "screens/Type0Screen.h"

namespace {
// Above this tone the raster draws the dot solid over its whole footprint.
constexpr double kSolidTone = 0.996;

// The plane's tones as the host hands them to the plug-in: 8-bit v / 255,
// 16-bit samples on the host's 0..32768 scale, CMYK inks inverted.
std::vector<float> PlaneTones(const Image& image, int channel) {
    const size_t pixels = size_t(image.width) * size_t(image.height);
    std::vector<float> plane(pixels);
    const bool ink = image.model == ColourModel::Cmyk;
    for (size_t p = 0; p < pixels; ++p) {
        // Steps by all channels, extras included, so alpha samples are passed over.
        const size_t index = p * image.channels + channel;
        if (image.bitsPerSample == 16) {
            uint16_t value;
            // The pixels are a byte buffer, so the 2-byte sample is copied out instead of being
            // read through a cast pointer.
            std::memcpy(&value, &image.pixels[2 * index], 2);
            plane[p] = float(double(FileToHost16(value)) / 32768.0);
        } else {
            // CMYK stores ink, while the screen expects light: an ink value of 200 becomes 55, a
            // tone of about 0.216.
            const uint8_t value = ink ? uint8_t(255 - image.pixels[index]) : image.pixels[index];
            plane[p] = float(double(value) * (1.0 / 255.0));
        }
    }
    return plane;
}

// Angles are clamped to their declared parameter range. A plane index past 3 uses the fourth
// angle.
int16_t PlaneAngle(const FilterParameters& parameters, int plane) {
    const int16_t angles[4] = {ClampToRange(parameters.angle1, DW_PARAMETER(angle1)),
                               ClampToRange(parameters.angle2, DW_PARAMETER(angle2)),
                               ClampToRange(parameters.angle3, DW_PARAMETER(angle3)),
                               ClampToRange(parameters.angle4, DW_PARAMETER(angle4))};
    return angles[plane < 4 ? plane : 3];
}

// An RGB channel is printed with the ink that absorbs it, so a dark red channel gives large cyan
// dots. The index is not checked: it must stay below 3 for RGB and 4 for CMYK.
Rgb8 PlaneInk(const Image& image, int plane, const Rgb8 (&inks)[4]) {
    static const Rgb8 kComplements[3] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    if (image.model == ColourModel::Cmyk) return inks[plane];
    if (image.model == ColourModel::Rgb) return kComplements[plane];
    return Rgb8{0, 0, 0};
}

#ifdef DOTWISE_HAVE_LOOKS
// cairo calls this repeatedly with pieces of the document, the last of them while the surface is
// finished. The closure is the string that collects them.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

bool WriteAll(int fd, const std::string& bytes, std::string* reason) {
    // write may accept only part of the data, so the loop goes on from what is done. A call
    // interrupted by a signal is simply repeated.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            *reason = std::strerror(errno);
            return false;
        }
        done += size_t(written);
    }
    return true;
}
#endif
}  // namespace

bool VectorOutputAvailable() {
#ifdef DOTWISE_HAVE_LOOKS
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

double DotRadiusForTone(double tone, double cell) {
    // The footprint is as wide as the cell's diagonal, so the largest circle reaches the corners.
    // A cell of 10 gives a diameter of 14.142 and a radius of at most 7.071.
    const double diameter = cell * 1.4142135623730951;
    // Written as a negation so that NaN also gives no dot.
    if (!(tone > 0.0)) return 0.0;
    if (tone > kSolidTone) return diameter * 0.5;
    // The share rises strictly with the radius: halve the bracket until it
    // is below a millionth of a pixel.
    double low = 0.0, high = diameter * 0.5;
    // Each pass halves the bracket, so the work depends only on the cell's size: a cell of 10
    // takes 27 passes.
    while (high - low > 1e-7) {
        const double middle = (low + high) * 0.5;
        (DotAreaShare(middle, diameter) < tone ? low : high) = middle;
    }
    return (low + high) * 0.5;
}

// Replaces the contents of *planes. On failure the planes finished before it remain there, so the
// result is usable only when this returns true.
bool VectorDotPlanes(const Image& image, const FilterParameters& parameters, double resolution, const Rgb8 (&inks)[4],
                     std::vector<VectorPlane>* planes) {
    planes->clear();
    // The density setting is a percentage; here it becomes an offset on the 0..1 tone scale.
    const double density = ClampToRange(parameters.density, DW_PARAMETER(density)) * 0.01;
    // Only colour channels are screened; extra channels leave no dots.
    for (int channel = 0; channel < image.colourChannels; ++channel) {
        const std::vector<float> tones = PlaneTones(image, channel);
        ScreenGeometry geometry{};
        DotList* list = ListType0Dots(parameters, resolution, PlaneAngle(parameters, channel), 0, 0, image.width,
                                      image.height, tones.data(), &geometry);
        if (list == nullptr) return false;
        VectorPlane plane;
        plane.ink = PlaneInk(image, channel, inks);
        plane.cell = geometry.cell;
        // The raster cell's centre lies 0.7071067 samples before the middle
        // of its odd side, that is 0.2928933 after the dot's own sample's
        // corner.
        const double centreOffset = 0.5 - 0.2071067;
        // `last` is the index of the final record, not a count, hence the <=.
        for (int32_t i = 0; i <= list->last; ++i) {
            const DotRecord& dot = list->records[i];
            // The mean is light and the radius needs ink, so the sum is inverted. A mean of 0.25
            // with a density term of 0.1 leaves 0.65 of the cell inked. Sums of 1 or more give
            // radius 0, and such dots are left out.
            const double radius = DotRadiusForTone(1.0 - (density + dot.mean), geometry.cell);
            if (radius > 0.0) plane.dots.push_back(VectorDot{dot.x + centreOffset, dot.y + centreOffset, radius});
        }
        // The list is ours to free, and its records are no longer needed once the circles are
        // stored.
        FreeDotList(list);
        planes->push_back(std::move(plane));
    }
    return true;
}

std::string VectorRefusal(const FilterParameters& parameters) {
    // The screen type is tested first, so settings wrong on both counts are reported for the type.
    if (parameters.type != 0) return "vector outputs draw the dots of screen type dot1 only; give --type dot1";
    if (parameters.invert != 0)
        return "vector outputs draw ink dots on bare paper; --invert (light dots on ink) is raster only";
    return "";
}

// Any kind other than Pdf is drawn as SVG. The output path is touched only after drawing has
// succeeded.
WriteOutcome WriteVectorDots(const std::string& path, VectorKind kind, const Image& image,
                             const std::vector<VectorPlane>& planes, double xDpi, double yDpi, std::string* error,
                             bool (*mayFinish)()) {
#ifdef DOTWISE_HAVE_LOOKS
    std::string bytes;
    // Page sizes are in points, 72 to the inch: 1200 pixels at 150 dpi make 576 points.
    const double widthPoints = image.width / xDpi * 72.0, heightPoints = image.height / yDpi * 72.0;
    cairo_surface_t* surface =
        kind == VectorKind::Pdf
            ? cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, widthPoints, heightPoints)
            : cairo_svg_surface_create_for_stream(AppendBytes, &bytes, widthPoints, heightPoints);
    cairo_t* cr = cairo_create(surface);
    // The axes scale separately, so with unequal resolutions the circles become ellipses on the
    // page, matching the shape of the pixels.
    cairo_scale(cr, 72.0 / xDpi, 72.0 / yDpi);  // draw in image pixels
    // PDF lays the inks over each other like ink; cairo's SVG has no blend
    // modes without falling back to pixels, so there the planes stack.
    cairo_set_operator(cr, kind == VectorKind::Pdf ? CAIRO_OPERATOR_MULTIPLY : CAIRO_OPERATOR_OVER);
    for (const VectorPlane& plane : planes) {
        // Each plane is one path in its ink whose closed sub-paths are its
        // circles: one object per plane (no group to unlink in an editor, and
        // none of the recording surfaces that cairo 1.16 leaks for groups),
        // its colour stated once.
        cairo_set_source_rgb(cr, plane.ink.r / 255.0, plane.ink.g / 255.0, plane.ink.b / 255.0);
        cairo_new_path(cr);
        for (const VectorDot& dot : plane.dots) {
            // Without a new sub-path cairo would join the previous circle to the start of this arc
            // with a line.
            cairo_new_sub_path(cr);
            cairo_arc(cr, dot.x, dot.y, dot.radius, 0.0, 2.0 * 3.141592653589793);
            cairo_close_path(cr);
        }
        // One fill for the whole plane: where dots of the same ink overlap, the colour is laid
        // down once and PDF's multiply does not darken it.
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    // Finishing emits the rest of the document into `bytes`, so it must come before the status is
    // read and the bytes are used.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = path + ": cannot draw: " + cairo_status_to_string(status);
        return WriteOutcome::Failed;
    }
    if (path == "-") {
        // Asked at the last moment before output, so an abandoned run leaves nothing on standard
        // output. A null callback means go ahead.
        if (mayFinish != nullptr && !mayFinish()) return WriteOutcome::Abandoned;
        // The flush brings out errors that buffering would otherwise hide until exit.
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
            *error = "standard output: cannot write: " + std::string(std::strerror(errno));
            return WriteOutcome::Failed;
        }
        return WriteOutcome::Written;
    }
    // The complete document is already in memory, so the callback only copies it to the descriptor
    // it is given. Here mayFinish is passed on instead of being called.
    return WriteFileAtomically(
        path, [&bytes](int fd, std::string* reason) { return WriteAll(fd, bytes, reason); }, error, mayFinish);
#else
    (void)path, (void)kind, (void)image, (void)planes, (void)xDpi, (void)yDpi, (void)mayFinish;
    *error = "SVG and PDF outputs need cairo, which this build lacks";
    return WriteOutcome::Failed;
#endif
}
