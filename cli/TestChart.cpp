#include "cli/TestChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/CommandLine.h"
#include "core/Numeric.h"
#include "core/PortableMath.h"

namespace {
struct Colour {
    double r, g, b;  // 0..1
};

struct Canvas {
    Image* image;
    int width;
    int height;
};

double Clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

Colour Mix(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Paints `colour` over the pixel with coverage `alpha` (0..1).
void Paint(Canvas& canvas, int x, int y, const Colour& colour, double alpha = 1.0) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || alpha <= 0.0) return;
    uint8_t* pixel = canvas.image->pixels.data() + (size_t(y) * size_t(canvas.width) + size_t(x)) * 3;
    const double channels[3] = {colour.r, colour.g, colour.b};
    alpha = Clamp01(alpha);
    for (int c = 0; c < 3; ++c) {
        const double old = pixel[c] / 255.0;
        pixel[c] = uint8_t(RoundHalfAway(Clamp01(old + (channels[c] - old) * alpha) * 255.0));
    }
}

void FillRect(Canvas& canvas, int x0, int y0, int x1, int y1, const Colour& colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) Paint(canvas, x, y, colour);
}

// Coverage of a pixel whose centre lies `inside` pixels within an edge.
double EdgeCoverage(double inside) { return Clamp01(inside + 0.5); }

// A soft vertical wash behind everything.
void DrawBackground(Canvas& canvas) {
    const Colour top = {0.80, 0.84, 0.88}, bottom = {0.93, 0.90, 0.84};
    for (int y = 0; y < canvas.height; ++y) {
        const Colour row = Mix(top, bottom, double(y) / double(canvas.height - 1));
        for (int x = 0; x < canvas.width; ++x) Paint(canvas, x, y, row);
    }
}

// A continuous gray ramp above an eleven-step wedge.
void DrawGrayRamp(Canvas& canvas, int y0, int y1) {
    const int middle = (y0 + y1) / 2;
    for (int x = 0; x < canvas.width; ++x) {
        const double t = double(x) / double(canvas.width - 1);
        const double step = double(TruncateToInt(t * 10.999)) / 10.0;
        for (int y = y0; y < middle; ++y) Paint(canvas, x, y, {t, t, t});
        for (int y = middle; y < y1; ++y) Paint(canvas, x, y, {step, step, step});
    }
}

// Six hues, each from white through the full colour to black.
void DrawColourRamps(Canvas& canvas, int y0, int y1) {
    static const Colour kHues[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    const Colour white = {1, 1, 1}, black = {0, 0, 0};
    for (int band = 0; band < 6; ++band) {
        const int top = y0 + (y1 - y0) * band / 6, bottom = y0 + (y1 - y0) * (band + 1) / 6;
        for (int x = 0; x < canvas.width; ++x) {
            const double t = double(x) / double(canvas.width - 1);
            const Colour c = t < 0.5 ? Mix(white, kHues[band], t * 2.0) : Mix(kHues[band], black, t * 2.0 - 1.0);
            for (int y = top; y < bottom; ++y) Paint(canvas, x, y, c);
        }
    }
}

// Hue around the centre, saturation growing outwards from white.
void DrawColourWheel(Canvas& canvas, double cx, double cy, double radius) {
    const double s3 = std::sqrt(3.0) / 2.0;
    for (int y = int(cy - radius) - 1; y <= int(cy + radius) + 1; ++y) {
        for (int x = int(cx - radius) - 1; x <= int(cx + radius) + 1; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double distance = std::sqrt(dx * dx + dy * dy);
            const double coverage = EdgeCoverage(radius - distance);
            if (coverage <= 0.0) continue;
            Colour hue = {1, 1, 1};
            if (distance > 0.0) {
                // Three cosines 120 degrees apart, stretched to full saturation.
                const double c = dx / distance, s = dy / distance;
                const double r = c, g = -0.5 * c + s3 * s, b = -0.5 * c - s3 * s;
                const double lo = std::min(r, std::min(g, b)), hi = std::max(r, std::max(g, b));
                hue = {(r - lo) / (hi - lo), (g - lo) / (hi - lo), (b - lo) / (hi - lo)};
            }
            Paint(canvas, x, y, Mix({1, 1, 1}, hue, Clamp01(distance / radius)), coverage);
        }
    }
}

struct Oval {
    double cx, cy, rx, ry;
};

// A filled ellipse with an anti-aliased edge; `shade` gives the colour at the
// normalised position (u, v) with u² + v² < 1.
template <typename Shade>
void DrawOval(Canvas& canvas, const Oval& oval, Shade shade) {
    for (int y = int(oval.cy - oval.ry) - 1; y <= int(oval.cy + oval.ry) + 1; ++y) {
        for (int x = int(oval.cx - oval.rx) - 1; x <= int(oval.cx + oval.rx) + 1; ++x) {
            const double u = (x - oval.cx) / oval.rx, v = (y - oval.cy) / oval.ry;
            const double d = std::sqrt(u * u + v * v);
            const double coverage = EdgeCoverage((1.0 - d) * std::min(oval.rx, oval.ry));
            if (coverage > 0.0) Paint(canvas, x, y, shade(u, v, std::min(d, 1.0)), coverage);
        }
    }
}

// A face lit from the upper left: the oval is shaded as a half ellipsoid.
void DrawFace(Canvas& canvas, const Oval& face, const Colour& skin) {
    const double lx = -0.45, ly = -0.55, lz = 0.70;
    const double lightLength = std::sqrt(lx * lx + ly * ly + lz * lz);
    DrawOval(canvas, {face.cx + face.rx * 0.12, face.cy + face.ry * 0.10, face.rx, face.ry},
             [](double, double, double d) { return Colour{0.35 + 0.3 * d, 0.33 + 0.3 * d, 0.32 + 0.3 * d}; });
    DrawOval(canvas, face, [&](double u, double v, double d) {
        const double z = std::sqrt(std::max(0.0, 1.0 - d * d));
        const double lambert = std::max(0.0, (u * lx + v * ly + z * lz) / lightLength);
        double highlight = lambert * lambert;
        highlight *= highlight;
        highlight *= highlight;
        const double shade = 0.45 + 0.55 * lambert;
        return Mix({skin.r * shade, skin.g * shade, skin.b * shade}, {1, 1, 1}, 0.25 * highlight);
    });
    const Colour iris = {0.22, 0.15, 0.10}, lips = {0.70, 0.33, 0.32}, cheek = {0.90, 0.45, 0.45};
    for (int side = -1; side <= 1; side += 2) {
        const Oval eye = {face.cx + side * face.rx * 0.36, face.cy - face.ry * 0.18, face.rx * 0.14, face.ry * 0.07};
        DrawOval(canvas, eye, [&](double, double, double d) { return d < 0.55 ? iris : Colour{0.95, 0.95, 0.92}; });
        const Oval blush = {face.cx + side * face.rx * 0.48, face.cy + face.ry * 0.18, face.rx * 0.2, face.ry * 0.12};
        for (int y = int(blush.cy - blush.ry); y <= int(blush.cy + blush.ry); ++y)
            for (int x = int(blush.cx - blush.rx); x <= int(blush.cx + blush.rx); ++x) {
                const double u = (x - blush.cx) / blush.rx, v = (y - blush.cy) / blush.ry;
                Paint(canvas, x, y, cheek, 0.25 * Clamp01(1.0 - (u * u + v * v)));
            }
    }
    DrawOval(canvas, {face.cx, face.cy + face.ry * 0.50, face.rx * 0.30, face.ry * 0.07},
             [&](double, double v, double) { return Mix(lips, {0.45, 0.2, 0.2}, Clamp01(0.5 - v)); });
}

// Concentric rings whose frequency rises to the pixel limit at the edge.
void DrawZonePlate(Canvas& canvas, double cx, double cy, double radius) {
    const double k = kPi / (2.0 * radius);
    for (int y = int(cy - radius); y < int(cy + radius); ++y)
        for (int x = int(cx - radius); x < int(cx + radius); ++x) {
            const double dx = x - cx, dy = y - cy;
            const double coverage = EdgeCoverage(radius - std::sqrt(dx * dx + dy * dy));
            const double g = 0.5 + 0.5 * PortableCos(k * (dx * dx + dy * dy));
            Paint(canvas, x, y, {g, g, g}, coverage);
        }
}

// Black and white line pairs of 1, 2, 3, 4, 6 and 8 pixels, upright and level.
void DrawLinePairs(Canvas& canvas, int x0, int y0, int x1, int y1) {
    static const int kWidths[6] = {1, 2, 3, 4, 6, 8};
    const int columnWidth = (x1 - x0) / 6;
    const int middle = (y0 + y1) / 2;
    for (int group = 0; group < 6; ++group) {
        const int w = kWidths[group];
        const int left = x0 + group * columnWidth + 2, right = x0 + (group + 1) * columnWidth - 2;
        for (int y = y0; y < y1; ++y)
            for (int x = left; x < right; ++x) {
                const int phase = y < middle ? (x - left) / w : (y - y0) / w;
                const double g = phase % 2 == 0 ? 0.0 : 1.0;
                Paint(canvas, x, y, {g, g, g});
            }
    }
}

// Lines of pseudo-text: glyphs built from a random choice of the seven strokes
// of a segment display, in words of two to seven glyphs, at four sizes.
void DrawTextLines(Canvas& canvas, int x0, int y0, int x1, int y1) {
    uint32_t seed = 12345u;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFFu;
    };
    static const double kSizes[4] = {7.0, 10.0, 14.0, 20.0};
    const Colour ink = {0.1, 0.1, 0.12};
    int baseline = y0;
    for (int line = 0; line < 8; ++line) {
        const double size = kSizes[line / 2];
        const int glyphWidth = int(size * 0.6), stroke = std::max(1, int(size / 7.0));
        if (baseline + int(size) > y1) break;
        int x = x0;
        while (x + glyphWidth < x1) {
            const int glyphs = 2 + int(next() % 6);
            for (int g = 0; g < glyphs && x + glyphWidth < x1; ++g, x += glyphWidth + stroke + 1) {
                unsigned segments = next() % 127 + 1;
                if ((segments & (segments - 1)) == 0) segments |= 0x48;  // at least two strokes
                const int half = int(size) / 2;
                const int top = baseline, mid = baseline + half, bottom = baseline + int(size) - stroke;
                if (segments & 1) FillRect(canvas, x, top, x + glyphWidth, top + stroke, ink);
                if (segments & 2) FillRect(canvas, x, mid, x + glyphWidth, mid + stroke, ink);
                if (segments & 4) FillRect(canvas, x, bottom, x + glyphWidth, bottom + stroke, ink);
                if (segments & 8) FillRect(canvas, x, top, x + stroke, mid + stroke, ink);
                if (segments & 16) FillRect(canvas, x, mid, x + stroke, bottom + stroke, ink);
                if (segments & 32) FillRect(canvas, x + glyphWidth - stroke, top, x + glyphWidth, mid + stroke, ink);
                if (segments & 64)
                    FillRect(canvas, x + glyphWidth - stroke, mid, x + glyphWidth, bottom + stroke, ink);
            }
            x += glyphWidth;  // the space between words
        }
        baseline += int(size * 1.6);
    }
}
}  // namespace

void DrawTestChart(int width, int height, Image* image) {
    *image = Image();
    image->format = FileFormat::Png;
    image->model = ColourModel::Rgb;
    image->width = width;
    image->height = height;
    image->channels = 3;
    image->colourChannels = 3;
    image->bitsPerSample = 8;
    image->pixels.assign(size_t(width) * size_t(height) * 3, 0);
    // 150 dpi as pixels per metre.
    image->hasResolution = true;
    image->xDpi = image->yDpi = 150.0;
    image->pngHasPhys = true;
    image->pngPhysX = image->pngPhysY = 5906;
    image->pngPhysUnit = 1;

    Canvas canvas = {image, width, height};
    const double w = width, h = height;
    DrawBackground(canvas);
    DrawGrayRamp(canvas, 0, int(h * 0.08));
    DrawColourRamps(canvas, int(h * 0.09), int(h * 0.21));

    const double middleTop = h * 0.23, middleBottom = h * 0.72, middleY = (middleTop + middleBottom) / 2;
    const double wheelRadius = std::min(w * 0.15, (middleBottom - middleTop) * 0.47);
    DrawColourWheel(canvas, w * 0.17, middleY, wheelRadius);

    const double faceHeight = (middleBottom - middleTop) * 0.36;
    const double faceWidth = std::min(faceHeight * 0.75, w * 0.075);
    DrawFace(canvas, {w * 0.42, middleY - faceHeight * 0.25, faceWidth, faceHeight}, {0.96, 0.80, 0.69});
    DrawFace(canvas, {w * 0.58, middleY - faceHeight * 0.20, faceWidth, faceHeight}, {0.55, 0.37, 0.26});
    DrawFace(canvas, {w * 0.50, middleY + faceHeight * 0.35, faceWidth * 0.9, faceHeight * 0.9},
             {0.84, 0.62, 0.47});

    const double plateRadius = std::min(w * 0.14, (middleBottom - middleTop) * 0.47);
    DrawZonePlate(canvas, w * 0.83, middleY, plateRadius);

    const int bottomTop = int(h * 0.75), bottomEnd = int(h * 0.97);
    DrawLinePairs(canvas, int(w * 0.02), bottomTop, int(w * 0.48), bottomEnd);
    DrawTextLines(canvas, int(w * 0.52), bottomTop, int(w * 0.98), bottomEnd);
}

int RunTestChart(int argc, char** argv) {
    const char* usage = "usage: dotwise-testchart OUTPUT.png|OUTPUT.pam [WIDTH HEIGHT]\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return kExitOk;
    }
    // A name that looks like an option is a mistyped option, not a file to write.
    if ((argc != 2 && argc != 4) || argv[1][0] == '-') {
        std::fputs(usage, stderr);
        return kExitBadArguments;
    }
    int sides[2] = {kChartDefaultWidth, kChartDefaultHeight};
    for (int k = 0; argc == 4 && k < 2; ++k) {
        char* end = nullptr;
        const long value = std::strtol(argv[2 + k], &end, 10);
        if (end == argv[2 + k] || *end != '\0' || value < kChartMinimumSide || value > kMaxImageSide) {
            std::fprintf(stderr, "dotwise-testchart: %s: width and height must be whole numbers in %d..%d\n",
                         argv[2 + k], kChartMinimumSide, kMaxImageSide);
            return kExitBadArguments;
        }
        sides[k] = int(value);
    }
    Image image;
    DrawTestChart(sides[0], sides[1], &image);
    const std::string output = argv[1];
    const bool pam = output.size() >= 4 && (output.compare(output.size() - 4, 4, ".pam") == 0 ||
                                            output.compare(output.size() - 4, 4, ".PAM") == 0);
    if (pam) {
        image.format = FileFormat::Pam;
        image.pamTupleType = "RGB";
    }
#ifndef DOTWISE_HAVE_PNG_TIFF
    if (!pam) {
        std::fputs("dotwise-testchart: this build writes PAM only; give OUTPUT a .pam name\n", stderr);
        return kExitBadArguments;
    }
#endif
    std::string error;
    if (WriteImageAtomically(argv[1], image, &error) != WriteOutcome::Written) {
        std::fprintf(stderr, "dotwise-testchart: %s\n", error.c_str());
        return kExitBadOutput;
    }
    return kExitOk;
}
