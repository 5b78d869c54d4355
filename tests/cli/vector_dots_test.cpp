// Vector outputs: the raster screen's dots as circles, sized by the dot-area
// function of the raster cell, made a band at a time; what rasterisers and
// viewers make of the documents.
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Dotwise.h"
#include "cli/VectorDots.h"
#include "core/Memory.h"
#include "plugin/PluginMain.h"
#include "core/Rect.h"
#include "screens/DotCell.h"
#include "screens/Type0Screen.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using VectorOutput = CliTest;

// The defaults at 150 dpi and `lines`.
ScreenSettings Settings(int lines, double resolution = 150.0) {
    FilterParameters parameters;
    SetDefaultParameters(&parameters, Fixed(150) << 16);
    parameters.lines = int16_t(lines);
    return ScreenSettingsFromParameters(parameters, resolution);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Every shape of one plane, band after band.
std::vector<VectorShape> PlaneShapes(const VectorDots& dots, int plane) {
    DotBandWork work;
    std::vector<VectorShape> all, band;
    for (int32_t b = 0; b < dots.planes[size_t(plane)].bands; ++b) {
        EXPECT_TRUE(DotBandShapes(dots, plane, b, &work, &band));
        all.insert(all.end(), band.begin(), band.end());
    }
    return all;
}

// Whether every number of path data has at most two decimals, no trailing
// zero and no leading zero before its point.
bool CompactNumbers(const std::string& data) {
    for (size_t at = 0; at < data.size();) {
        const size_t start = data.find_first_of("-.0123456789", at);
        if (start == std::string::npos) return true;
        size_t end = data.find_first_not_of(".0123456789", start + 1);
        if (end == std::string::npos) end = data.size();
        const std::string number = data.substr(data[start] == '-' ? start + 1 : start, end - start - (data[start] == '-'));
        const size_t point = number.find('.');
        if (point != std::string::npos &&
            (number.size() - point > 3 || number.back() == '0' || number.compare(0, 2, "0.") == 0))
            return false;
        at = end;
    }
    return true;
}

// The exit code of a shell command line.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
bool HasProgram(const std::string& name) { return Shell("command -v " + name + " >/dev/null 2>&1") == 0; }

// An RGB image with colour everywhere: red across, green down, blue in
// rings, and a little noise, so that every plane has dots of every size.
Image Photograph(int width, int height) {
    Image image = MakeImage(FileFormat::Pnm, ColourModel::Rgb, 3, 8, width, height);
    uint32_t seed = 7u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            const double rings = 0.5 + 0.5 * std::cos(std::hypot(x - width * 0.3, y - height * 0.6) * 0.02);
            const int values[3] = {255 * x / (width - 1), 255 * y / (height - 1), int(255 * rings)};
            for (int c = 0; c < 3; ++c) SetSample(&image, x, y, c, uint32_t(std::clamp(values[c] + noise, 0, 255)));
        }
    return image;
}

// The mean of each colour channel (0..1) over white paper.
std::array<double, 3> MeanColour(const Image& image) {
    std::array<double, 3> sum{0, 0, 0};
    const bool alpha = image.channels == 4 || image.channels == 2;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double a = alpha ? Sample(image, x, y, image.channels - 1) / 255.0 : 1.0;
            for (int c = 0; c < 3; ++c) {
                const double v = Sample(image, x, y, image.colourChannels == 1 ? 0 : c) / 255.0;
                sum[c] += v * a + (1.0 - a);
            }
        }
    for (double& s : sum) s /= double(image.width) * image.height;
    return sum;
}

// The SVG drawn by librsvg at width × height pixels over white paper.
Image RasteriseSvg(const std::string& path, int width, int height) {
    GError* failure = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &failure);
    EXPECT_NE(handle, nullptr) << (failure != nullptr ? failure->message : "");
    Image image = MakeImage(FileFormat::Pnm, ColourModel::Rgb, 3, 8, width, height);
    if (handle == nullptr) return image;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const RsvgRectangle viewport = {0, 0, double(width), double(height)};
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &failure));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) SetSample(&image, x, y, c, data[y * stride + x * 4 + 2 - c]);  // BGRX
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return image;
}

TEST(VectorDotSizes, TheDotAreaFunctionIsTheRasterCells) {
    for (double diameter : {4.242640687119286, 7.0710678118654755, 12.3}) {
        int n = 0;
        float* cell = BuildDotCell(diameter, 0, 1, &n);
        ASSERT_NE(cell, nullptr);
        const double m = n * 0.5 - 0.7071067;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                ASSERT_EQ(cell[i * n + j], float(DotAreaShare(std::hypot(j - m, i - m), diameter))) << i << "," << j;
        FreeBlock(cell);
    }
}

TEST(VectorDotSizes, TheRadiusGrowsWithToneAndCoversIt) {
    for (double cell : {3.0, 5.0, 17.5}) {
        EXPECT_EQ(DotRadiusForTone(0.0, cell), 0.0);
        EXPECT_EQ(DotRadiusForTone(-0.3, cell), 0.0);
        EXPECT_DOUBLE_EQ(DotRadiusForTone(0.9961, cell), cell * std::sqrt(0.5));  // solid: the whole cell
        EXPECT_DOUBLE_EQ(DotRadiusForTone(1.5, cell), cell * std::sqrt(0.5));
        double previous = 0.0;
        for (int step = 1; step <= 996; ++step) {
            const double tone = step / 1000.0;
            const double radius = DotRadiusForTone(tone, cell);
            EXPECT_GT(radius, previous) << tone;
            EXPECT_NEAR(DotAreaShare(radius, cell * std::sqrt(2.0)), tone, 1e-6) << tone;
            previous = radius;
        }
        EXPECT_NEAR(DotRadiusForTone(M_PI / 4, cell), cell / 2, 1e-6);  // touching the cell's sides
    }
}

// Bands of any height give the dots that the renderer places on the whole
// plane, each once, with the mean it measures there.
TEST(VectorDotBands, BandsGiveTheWholePlanesDotsOnce) {
    const int32_t width = 97, height = 83;
    Image image = MakeImage(FileFormat::Pnm, ColourModel::Gray, 1, 8, width, height);
    std::vector<float> plane(size_t(width) * height);
    uint32_t seed = 11u;
    for (size_t i = 0; i < plane.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        image.pixels[i] = uint8_t(seed >> 24);
        plane[i] = float(double(image.pixels[i]) * (1.0 / 255.0));  // as the host hands it over
    }
    const auto key = [](const DotRecord& d) { return std::make_tuple(d.y, d.x, d.mean); };
    for (int angle : {0, 15, 45, 75}) {
        for (int accurate : {0, 1}) {
            ScreenSettings settings = Settings(accurate ? 23 : 30);
            settings.accurateDensity = accurate != 0;
            settings.offsetX = 3 * accurate - 1;
            settings.offsetY = 5;
            for (double& a : settings.angles) a = angle;
            VectorDots dots = PlanVectorDots(image, settings, kProcessInks);
            const ScreenGeometry& lattice = dots.planes[0].lattice;
            // The renderer's own placement and measurement over the whole
            // plane, on one thread and on several.
            std::vector<std::tuple<int32_t, int32_t, double>> expected;
            for (int threads : {1, 4}) {
                DotList* list = CreateDotList(256);
                const DotWalk walk = Type0Walk(settings, lattice, 0, 0, width, height);
                ASSERT_TRUE(PlaceDots(lattice, walk.startX, walk.startY, width, height, list));
                ASSERT_EQ(MeasureType0Dots(lattice, ToneRows{plane.data(), 0, height, width, height}, list, threads,
                                           kUnwatchedRender),
                          noErr);
                std::vector<std::tuple<int32_t, int32_t, double>> measured;
                for (int32_t i = 0; i <= list->last; ++i) measured.push_back(key(list->records[i]));
                FreeDotList(list);
                std::sort(measured.begin(), measured.end());
                if (threads > 1) EXPECT_EQ(measured, expected) << "threads " << threads;
                expected = measured;
            }
            for (int32_t rows : {1, 7, 20, height}) {
                dots.planes[0].bandRows = rows;
                dots.planes[0].bands = (height + rows - 1) / rows;
                std::vector<std::tuple<int32_t, int32_t, double>> banded;
                DotBandWork work;
                for (int32_t b = 0; b < dots.planes[0].bands; ++b) {
                    DotList* band = BandDots(dots, 0, b, &work);
                    ASSERT_NE(band, nullptr);
                    for (int32_t i = 0; i <= band->last; ++i) banded.push_back(key(band->records[i]));
                    FreeDotList(band);
                }
                std::sort(banded.begin(), banded.end());
                EXPECT_EQ(banded, expected) << "angle " << angle << ", accurate " << accurate << ", rows " << rows;
            }
        }
    }
}

// One descriptor gives one screen: its ruling of 65596 is the plug-in's 60
// in the raster and in the vector dots alike, and the circles sit on the
// raster's dots, every ink pixel beside a circle.
TEST(VectorDotBands, OneDescriptorGivesTheRasterAndTheVectorOneLattice) {
    const Descriptor descriptor = {{FourCC("Linm"), typeInteger, 65596, 0}};
    const int32_t width = 120, height = 90;
    Image image = MakeImage(FileFormat::Pnm, ColourModel::Gray, 1, 8, width, height);
    std::fill(image.pixels.begin(), image.pixels.end(), uint8_t(200));
    const Image source = image;
    PluginRun run{};
    run.image = &image;
    run.filterRect = Rect{0, 0, int16_t(height), int16_t(width)};
    run.horizontalResolution = run.verticalResolution = Fixed(600) << 16;
    run.playback = &descriptor;
    ASSERT_EQ(RunPlugin(PluginMain, &run), noErr);
    const ScreenSettings settings =
        ScreenSettingsFromParameters(ParametersFromSettings(descriptor, run.horizontalResolution), 600.0);
    EXPECT_EQ(settings.lines[0], 60.0);
    const std::vector<VectorShape> circles = PlaneShapes(PlanVectorDots(source, settings, kProcessInks), 0);
    ASSERT_GT(circles.size(), size_t(width * height / 100));
    for (const VectorShape& circle : circles)
        if (circle.x >= 0 && circle.y >= 0 && circle.x < width && circle.y < height)
            EXPECT_EQ(Sample(image, int(circle.x), int(circle.y), 0), 0u) << circle.x << "," << circle.y;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (Sample(image, x, y, 0) != 0) continue;
            const bool beside = std::any_of(circles.begin(), circles.end(), [&](const VectorShape& c) {
                return std::hypot(x + 0.5 - c.x, y + 0.5 - c.y) < c.radius + 1.0;
            });
            EXPECT_TRUE(beside) << x << "," << y;
        }
}

TEST(VectorDotBands, AFlatGreyGivesEqualCirclesOnTheLattice) {
    for (bool accurate : {false, true}) {
        Image image = MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8, 80, 64);
        std::fill(image.pixels.begin(), image.pixels.end(), uint8_t(128));
        ScreenSettings settings = Settings(30);
        settings.accurateDensity = accurate;
        const VectorDots dots = PlanVectorDots(image, settings, kProcessInks);
        ASSERT_EQ(dots.planes.size(), 1u);
        EXPECT_EQ(dots.planes[0].ink.r + dots.planes[0].ink.g + dots.planes[0].ink.b, 0);
        EXPECT_EQ(dots.planes[0].lattice.cell, 5.0);
        ScreenGeometry lattice = ScreenCellGeometry(150.0, 30, 0);
        SetLatticeVectors(&lattice, 45.0, accurate);
        const double expected = VectorDotRadius(dots.planes[0], 1.0 - double(float(128 / 255.0)));
        EXPECT_GT(expected, 0.0);
        const std::vector<VectorShape> shapes = PlaneShapes(dots, 0);
        ASSERT_GT(shapes.size(), size_t(80 * 64 / 32));  // the rounded lattice's cell is 32 pixels
        const double det = lattice.ux * lattice.vy - lattice.uy * lattice.vx;
        for (const VectorShape& shape : shapes) {
            EXPECT_DOUBLE_EQ(shape.radius, expected);
            // Each centre is the first one plus whole steps of U and V (to the
            // whole pixel the raster places each dot at).
            const double dx = shape.x - shapes[0].x, dy = shape.y - shapes[0].y;
            const double i = (dx * lattice.vy - dy * lattice.vx) / det, j = (lattice.ux * dy - lattice.uy * dx) / det;
            const double tolerance = accurate ? 0.5 : 1e-9;
            EXPECT_NEAR(i, std::round(i), tolerance) << shape.x << "," << shape.y;
            EXPECT_NEAR(j, std::round(j), tolerance) << shape.x << "," << shape.y;
        }
    }
}

// The share of the interior of a width × height image (`margin` pixels in
// from its edges) that some circle covers, from 6 × 6 points a pixel, each
// moved off its grid by a sequence that repeats nowhere.
double CirclesCover(const std::vector<VectorShape>& shapes, int32_t width, int32_t height, int32_t margin) {
    constexpr int kPoints = 6;
    const int32_t columns = (width - 2 * margin) * kPoints, rows = (height - 2 * margin) * kPoints;
    std::vector<bool> covered(size_t(columns) * size_t(rows), false);
    for (const VectorShape& shape : shapes) {
        const auto first = [&](double centre) {
            return std::max(0, int(std::floor((centre - shape.radius - margin) * kPoints)) - 1);
        };
        const auto last = [&](double centre, int32_t count) {
            return std::min(count - 1, int(std::ceil((centre + shape.radius - margin) * kPoints)));
        };
        for (int32_t r = first(shape.y); r <= last(shape.y, rows); ++r)
            for (int32_t c = first(shape.x); c <= last(shape.x, columns); ++c) {
                const double u = c * 0.1234567891 + r * 0.7548776662, v = c * 0.5698402910 + r * 0.3141592654;
                const double x = (c + u - std::floor(u)) / kPoints + margin,
                             y = (r + v - std::floor(v)) / kPoints + margin;
                if (std::hypot(x - shape.x, y - shape.y) < shape.radius)
                    covered[size_t(r) * size_t(columns) + size_t(c)] = true;
            }
    }
    return double(std::count(covered.begin(), covered.end(), true)) / double(covered.size());
}

// On flat greys the circles cover what the raster dots of the same settings
// ink, at the smallest cells (where the pixels quantise a dot most) and at
// every angle, a decimal one too, with the exact or the rounded lattice,
// with and without anti-aliasing: the engine renders the plane, and the
// circles of the same grey are measured over the same pixels.
TEST(VectorDotSizes, CirclesCoverWhatTheRasterDotsInk) {
    const int32_t width = 150, height = 120, margin = 15;
    double worst = 0.0;
    for (const auto& [resolution, lines] : {std::pair<double, int>{72.0, 60}, {150.0, 30}, {300.0, 30}}) {
        for (double angle : {0.0, 15.0, 22.5, 45.0}) {
            for (int variant = 0; variant < 4; ++variant) {
                ScreenSettings settings = Settings(lines, resolution);
                settings.accurateDensity = (variant & 1) != 0;
                settings.antialias = (variant & 2) != 0;
                settings.aaQuality = 3;
                for (double& a : settings.angles) a = angle;
                Image image = MakeImage(FileFormat::Pnm, ColourModel::Gray, 1, 8, width, height);
                const VectorDots dots = PlanVectorDots(image, settings, kProcessInks);
                for (int grey : {20, 60, 100, 140, 180, 220, 250}) {
                    std::fill(image.pixels.begin(), image.pixels.end(), uint8_t(grey));
                    std::vector<float> samples(size_t(width) * height, float(double(grey) * (1.0 / 255.0)));
                    ASSERT_EQ(RenderType0Screen(settings, WholeScreenPlane(samples.data(), width, height, 0),
                                                kUnwatchedRender, nullptr),
                              noErr);
                    double ink = 0.0;
                    for (int32_t y = margin; y < height - margin; ++y)
                        for (int32_t x = margin; x < width - margin; ++x)
                            ink += 1.0 - std::clamp(double(samples[size_t(y) * width + x]), 0.0, 1.0);
                    ink /= double(width - 2 * margin) * (height - 2 * margin);
                    const double circles = CirclesCover(PlaneShapes(dots, 0), width, height, margin);
                    worst = std::max(worst, std::fabs(circles - ink));
                    EXPECT_NEAR(circles, ink, 0.01) << resolution << " dpi, " << lines << " lines, " << angle
                                                      << " degrees, variant " << variant << ", grey " << grey;
                }
            }
        }
    }
    std::printf("largest difference of the circles' cover from the raster's ink: %.4f\n", worst);
}

TEST(VectorDotBands, SixteenBitAndInkPlanesReadAsTheHostHandsThemOver) {
    Image deep = MakeImage(FileFormat::Png, ColourModel::Gray, 1, 16, 40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) SetSample(&deep, x, y, 0, 0x3000);
    Image ink = MakeImage(FileFormat::Tiff, ColourModel::Cmyk, 4, 8, 40, 40);
    const uint8_t amounts[4] = {0, 64, 128, 255};  // file samples are ink amounts
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            for (int k = 0; k < 4; ++k) SetSample(&ink, x, y, k, amounts[k]);
    const double deepTone = 1.0 - double(float(FileToHost16(0x3000) / 32768.0));
    const VectorDots deepDots = PlanVectorDots(deep, Settings(30), kProcessInks);
    for (const VectorShape& shape : PlaneShapes(deepDots, 0))
        ASSERT_DOUBLE_EQ(shape.radius, VectorDotRadius(deepDots.planes[0], deepTone));
    const VectorDots dots = PlanVectorDots(ink, Settings(30), kProcessInks);
    ASSERT_EQ(dots.planes.size(), 4u);
    EXPECT_TRUE(PlaneShapes(dots, 0).empty());  // no cyan ink: no dot at all
    for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(dots.planes[size_t(k)].ink.r, kProcessInks[k].r);
        const double tone = 1.0 - double(float((255 - amounts[k]) / 255.0));
        const std::vector<VectorShape> shapes = PlaneShapes(dots, k);
        ASSERT_FALSE(shapes.empty());
        for (const VectorShape& shape : shapes)
            ASSERT_DOUBLE_EQ(shape.radius, VectorDotRadius(dots.planes[size_t(k)], tone)) << k;
    }
}

struct Agreement {
    double meanDifference;   // whole image, vector minus raster
    double blockDifference;  // largest |difference| of the means of 10 × 10 blocks
    double pixelDifference;  // mean |difference| per pixel
};

Agreement Compare(const Image& vector, const Image& raster) {
    Agreement result{0, 0, 0};
    const int w = raster.width, h = raster.height, block = 10;
    const auto difference = [&](int x, int y) { return (double(Sample(vector, x, y, 1)) - Sample(raster, x, y, 0)) / 255.0; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            result.meanDifference += difference(x, y);
            result.pixelDifference += std::fabs(difference(x, y));
        }
    result.meanDifference /= double(w) * h;
    result.pixelDifference /= double(w) * h;
    for (int by = 0; by + block <= h; by += block)
        for (int bx = 0; bx + block <= w; bx += block) {
            double sum = 0.0;
            for (int y = by; y < by + block; ++y)
                for (int x = bx; x < bx + block; ++x) sum += difference(x, y);
            result.blockDifference = std::max(result.blockDifference, std::fabs(sum / (block * block)));
        }
    return result;
}

// Measured on a 300 × 100 ramp at 150 dpi and 30 lines, drawn by librsvg 2.54
// at the image's own pixels: the circles are lighter than the raster by 0.010
// (defaults), 0.011 (--accurate-density) and 0.011 (with --antialias) over the
// image, nearly all of it the drawing's own: it flattens each circle to
// chords within a tenth of its pixels, which takes that much from dots of two
// pixels' radius (drawn at four times the size the difference is below 0.004,
// see the next test). The worst 10 × 10 block differs by 0.037, 0.049 and
// 0.037, a pixel on average by 0.082, 0.089 and 0.057 (dot edges: whole
// pixels against exact circles). The bounds leave a margin over those.
TEST_F(VectorOutput, RasterisedSvgAgreesWithTheRasterOutput) {
    SaveImage(File("ramp.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8, 300, 100));
    struct Case {
        std::vector<std::string> options;
        Agreement bound;
    };
    const std::vector<Case> cases = {
        {{}, {0.015, 0.05, 0.11}},
        {{"--accurate-density"}, {0.015, 0.065, 0.12}},
        {{"--accurate-density", "--antialias", "--aa-quality", "8"}, {0.015, 0.05, 0.08}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> common = {"--quiet", "--resolution", "150", "--lines", "30"};
        common.insert(common.end(), c.options.begin(), c.options.end());
        std::vector<std::string> raster = common, vector = common;
        raster.insert(raster.end(), {File("ramp.png"), File("raster.png")});
        vector.insert(vector.end(), {File("ramp.png"), File("dots.svg")});
        ASSERT_EQ(RunTool(raster).code, kExitOk);
        const RunResult run = RunTool(vector);
        ASSERT_EQ(run.code, kExitOk) << run.errors;
        const Agreement agreement = Compare(RasteriseSvg(File("dots.svg"), 300, 100), LoadImage(File("raster.png")));
        std::printf("options%s: mean %+.4f, worst 10x10 block %.4f, per pixel %.4f\n",
                    c.options.empty() ? " (defaults)" : (" " + c.options[0] + (c.options.size() > 1 ? " --antialias" : "")).c_str(),
                    agreement.meanDifference, agreement.blockDifference, agreement.pixelDifference);
        EXPECT_LT(std::fabs(agreement.meanDifference), c.bound.meanDifference);
        EXPECT_LT(agreement.blockDifference, c.bound.blockDifference);
        EXPECT_LT(agreement.pixelDifference, c.bound.pixelDifference);
    }
}

// The planes lie over each other like inks: each format's mean colour is the
// raster output's within 0.01, for RGB and the print look (at its own four
// angles), at the smallest cell and a larger one. They are drawn at four
// times the image's resolution: a drawing flattens its circles to chords
// within a tenth of its own pixels, which at the image's resolution takes
// about 0.013 from dots of a pixel or two. The PDF is drawn by poppler's
// cairo backend; its Splash backend (pdftoppm) flattens each quarter circle
// to a chord or two, whatever the file's flatness, and draws dots of a few
// pixels visibly smaller.
TEST_F(VectorOutput, DrawnMeanColourIsTheRasterOutputs) {
    const bool pdf = HasProgram("pdftocairo");
    const Image photo = Photograph(360, 240);
    SaveImage(File("in.ppm"), photo);
    struct Case {
        std::vector<std::string> options;
        const char* name;
    };
    const Case cases[] = {{{"--resolution", "72"}, "RGB, 3-pixel cell"},
                          {{"--resolution", "150", "--lines", "30"}, "RGB, 5-pixel cell"},
                          {{"--print", "--resolution", "72"}, "print, 3-pixel cell"},
                          {{"--print", "--resolution", "150", "--lines", "30"}, "print, 5-pixel cell"}};
    for (const Case& c : cases) {
        const auto run = [&](const std::string& output) {
            std::vector<std::string> arguments = {"--quiet"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            arguments.insert(arguments.end(), {File("in.ppm"), File(output)});
            const RunResult result = RunTool(arguments);
            EXPECT_EQ(result.code, kExitOk) << result.errors;
        };
        run("raster.png");
        run("dots.svg");
        const std::array<double, 3> raster = MeanColour(LoadImage(File("raster.png")));
        std::vector<std::pair<const char*, Image>> drawn;
        drawn.emplace_back("SVG", RasteriseSvg(File("dots.svg"), 4 * photo.width, 4 * photo.height));
        if (pdf) {
            run("dots.pdf");
            ASSERT_EQ(Shell("pdftocairo -png -singlefile -scale-to-x " + std::to_string(4 * photo.width) + " -scale-to-y " +
                            std::to_string(4 * photo.height) + " '" + File("dots.pdf") + "' '" + File("pdf") + "'"),
                      0);
            drawn.emplace_back("PDF", LoadImage(File("pdf.png")));
        }
        for (const auto& [format, image] : drawn) {
            ASSERT_EQ(image.width, 4 * photo.width);
            const std::array<double, 3> vector = MeanColour(image);
            std::printf("%s, %s: raster %.4f %.4f %.4f, drawn %.4f %.4f %.4f\n", c.name, format, raster[0], raster[1],
                        raster[2], vector[0], vector[1], vector[2]);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(vector[size_t(k)], raster[size_t(k)], 0.01) << c.name << " " << format;
        }
    }
    if (!pdf) GTEST_SKIP() << "pdftocairo (poppler-utils) is missing: the PDF was not drawn";
}

// Document structure: the physical size, a group per plane in its ink
// multiplied over the others, paths with compact relative data cut below
// the limit; a PDF page of the same size with valid cross references.
TEST_F(VectorOutput, DocumentsHoldThePlanesAsInks) {
    Image image = Photograph(600, 300);
    image.format = FileFormat::Png;
    image.hasResolution = true;
    image.xDpi = image.yDpi = 150.0;
    image.pngHasPhys = true;
    image.pngPhysX = image.pngPhysY = 5906;  // 150 dpi in pixels per metre
    image.pngPhysUnit = 1;
    SaveImage(File("in.png"), image);
    ASSERT_EQ(RunTool({"--quiet", "--lines", "50", File("in.png"), File("rgb.svg")}).code, kExitOk);
    const std::string rgb = FileBytes(File("rgb.svg"));
    // 5906 pixels per metre: 150.0124 dpi.
    EXPECT_NE(rgb.find("width=\"287.9762pt\" height=\"143.9881pt\" viewBox=\"0 0 600 300\""), std::string::npos)
        << rgb.substr(0, 300);
    EXPECT_NE(rgb.find("style=\"isolation:isolate\""), std::string::npos);
    EXPECT_EQ(Count(rgb, "style=\"mix-blend-mode:multiply\""), 3u);
    for (const char* ink : {"<g fill=\"#00ffff\"", "<g fill=\"#ff00ff\"", "<g fill=\"#ffff00\""})
        EXPECT_EQ(Count(rgb, ink), 1u) << ink;
    // A plane of this size takes several paths; each starts absolutely and
    // goes on relatively, with numbers of at most two decimals and no
    // trailing zeros.
    size_t paths = 0;
    for (size_t at = rgb.find("<path d=\""); at != std::string::npos; at = rgb.find("<path d=\"", at + 1)) {
        const size_t start = at + 9, end = rgb.find('"', start);
        ASSERT_NE(end, std::string::npos);
        const std::string data = rgb.substr(start, end - start);
        ++paths;
        EXPECT_LE(data.size(), kMaxPathData);
        EXPECT_EQ(data[0], 'M');
        EXPECT_EQ(Count(data, "M"), 1u);
        EXPECT_TRUE(CompactNumbers(data)) << data.substr(0, 200);
    }
    EXPECT_GT(paths, 6u);
    EXPECT_GT(Count(rgb, "zm"), 3000u);

    ASSERT_EQ(RunTool({"--quiet", "--print", "--lines", "20", File("in.png"), File("print.svg")}).code, kExitOk);
    const std::string print = FileBytes(File("print.svg"));
    EXPECT_EQ(Count(print, "style=\"mix-blend-mode:multiply\""), 4u);
    EXPECT_EQ(Count(print, "<g fill=\"#231f20\""), 1u);  // the K ink

    ASSERT_EQ(RunTool({"--quiet", "--format", "pdf", File("in.png"), File("dots")}).code, kExitOk);
    const std::string pdf = FileBytes(File("dots"));
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.4\n");
    EXPECT_NE(pdf.find("/MediaBox[0 0 287.9762 143.9881]"), std::string::npos);
    EXPECT_NE(pdf.find("<</Type/ExtGState/BM/Multiply>>"), std::string::npos);
    EXPECT_EQ(pdf.find("/Image"), std::string::npos);  // vectors, no fallback pixels
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    if (HasProgram("qpdf")) EXPECT_EQ(Shell("qpdf --check '" + File("dots") + "' >/dev/null"), 0);

    // Standard output gets the same document.
    ASSERT_EQ(Shell(std::string("'") + DOTWISE_PROGRAM + "' --quiet --lines 50 --format svg '" + File("in.png") +
                    "' - > '" + File("piped.svg") + "'"),
              kExitOk);
    EXPECT_EQ(FileBytes(File("piped.svg")), rgb);
}

TEST_F(VectorOutput, SettingsWithoutVectorDotsAreRefused) {
    SaveImage(File("in.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8));
    ExpectRefused({
        {{"--type", "dot2", File("in.png"), File("o.svg")}, kExitBadArguments, "screen type dot1 only"},
        {{"--invert", File("in.png"), File("o.pdf")}, kExitBadArguments, "--invert"},
        {{"--rect", "0,0,5,5", File("in.png"), File("o.svg")}, kExitBadArguments,
         "--rect: vector outputs take the whole image"},
        {{"--save-preset", File("p.json"), File("in.png"), File("o.svg")}, kExitBadArguments, "--save-preset"},
    });
    EXPECT_EQ(Entries(), std::vector<std::string>{"in.png"});
}

// A stop asked for while the document is made, or memory that runs out,
// leaves nothing behind, whenever it comes; so does Ctrl+C on the real
// program.
std::string stopFolder;
uintmax_t stopAtBytes = 0;
// Stops once the files in stopFolder hold stopAtBytes.
bool StopOnceWritten() {
    uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(stopFolder)) bytes += entry.file_size();
    return bytes < stopAtBytes;
}

TEST_F(VectorOutput, AStopOrAShortageLeavesNoFile) {
    const Image image = Photograph(900, 700);
    const VectorDots dots = PlanVectorDots(image, Settings(60, 72.0), kProcessInks);
    stopFolder = folder;
    for (const VectorKind kind : {VectorKind::Svg, VectorKind::Pdf}) {
        // At once, within the first bands, and half-way (the document is over 8 MB).
        for (uintmax_t bytes : {uintmax_t(0), uintmax_t(1), uintmax_t(4) << 20}) {
            stopAtBytes = bytes;
            std::string error;
            EXPECT_EQ(WriteVectorDots(File("out"), kind, dots, 72.0, 72.0, &error, StopOnceWritten),
                      VectorResult::Cancelled)
                << bytes;
            EXPECT_TRUE(Entries().empty());
        }
        const size_t blocks = LiveBlockCount();
        for (int successes : {0, 3, 200}) {
            FailAllocationAfter(successes);
            std::string error;
            EXPECT_EQ(WriteVectorDots(File("out"), kind, dots, 72.0, 72.0, &error, nullptr),
                      VectorResult::OutOfMemory)
                << successes;
            FailAllocationAfter(-1);
            EXPECT_TRUE(Entries().empty());
            EXPECT_EQ(LiveBlockCount(), blocks);
        }
        stopAtBytes = uintmax_t(1) << 40;
        std::string error;
        EXPECT_EQ(WriteVectorDots(File("out"), kind, dots, 72.0, 72.0, &error, StopOnceWritten),
                  VectorResult::Written);
        EXPECT_GT(std::filesystem::file_size(File("out")), uintmax_t(8) << 20);
        std::filesystem::remove(File("out"));
    }

    SaveImage(File("big.ppm"), Photograph(3000, 2000));
    for (const char* output : {"out.svg", "out.pdf"}) {
        const pid_t child = fork();
        if (child == 0) {
            execl(DOTWISE_PROGRAM, DOTWISE_PROGRAM, "--quiet", File("big.ppm").c_str(), File(output).c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Interrupted once its temporary file is there, or at once when the
        // run is over before it is seen.
        for (int wait = 0; wait < 5000 && Entries().size() < 2; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == kExitOk) {
            std::filesystem::remove(File(output));
            continue;  // finished before the signal: nothing to show
        }
        EXPECT_EQ(WEXITSTATUS(status), kExitCancelled) << output;
        EXPECT_EQ(Entries(), std::vector<std::string>{"big.ppm"}) << output;
    }
}

// A 12-megapixel photograph at 300 dpi and 60 lines (a 60 MB SVG of a million
// dots) opens in each viewer as the raster output looks. One test per viewer,
// each skipped when the viewer is missing.
class VectorViewers : public CliTest {
protected:
    static constexpr int kWidth = 4000, kHeight = 3000;
    void Make() {
        SaveImage(File("photo.ppm"), Photograph(kWidth, kHeight));
        for (const char* output : {"raster.png", "dots.svg"}) {
            const RunResult run = RunTool({"--quiet", "--resolution", "300", File("photo.ppm"), File(output)});
            ASSERT_EQ(run.code, kExitOk) << run.errors;
        }
        raster = MeanColour(LoadImage(File("raster.png")));
    }
    void ExpectLooksLikeTheRaster(const std::string& png, int width, int height) {
        const Image drawn = LoadImage(File(png));
        ASSERT_EQ(drawn.width, width);
        ASSERT_EQ(drawn.height, height);
        const std::array<double, 3> mean = MeanColour(drawn);
        std::printf("raster %.4f %.4f %.4f, drawn %.4f %.4f %.4f\n", raster[0], raster[1], raster[2], mean[0], mean[1],
                    mean[2]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean[size_t(k)], raster[size_t(k)], 0.02);
    }
    std::array<double, 3> raster{};
};

TEST_F(VectorViewers, LibrsvgWithoutUnlimited) {
    if (!HasProgram("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is missing";
    Make();
    ASSERT_EQ(Shell("rsvg-convert -b white -w 4000 -h 3000 -o '" + File("drawn.png") + "' '" + File("dots.svg") + "'"), 0);
    ExpectLooksLikeTheRaster("drawn.png", kWidth, kHeight);
}

TEST_F(VectorViewers, Inkscape) {
    if (!HasProgram("inkscape")) GTEST_SKIP() << "inkscape is missing";
    Make();
    ASSERT_EQ(Shell("HOME='" + folder + "' inkscape --export-type=png --export-width=4000 --export-background=white "
                    "--export-background-opacity=1 --export-filename='" + File("drawn.png") + "' '" + File("dots.svg") +
                    "' >/dev/null 2>&1"),
              0);
    ExpectLooksLikeTheRaster("drawn.png", kWidth, kHeight);
}

TEST_F(VectorViewers, Chromium) {
    if (!HasProgram("chromium")) GTEST_SKIP() << "chromium is missing";
    Make();
    std::filesystem::create_directory(File("profile"));
    // The page is 960 × 720 points, 1280 × 960 CSS pixels; the screenshot
    // takes it at the image's own pixels.
    const std::string command =
        std::string("timeout 300 chromium --headless --disable-gpu --no-first-run --disable-background-networking "
                    "--disable-component-update --disable-sync --hide-scrollbars ") +
        (geteuid() == 0 ? "--no-sandbox " : "") + "--user-data-dir='" + File("profile") +
        "' --window-size=1280,960 --force-device-scale-factor=3.125 --screenshot='" + File("drawn.png") + "' 'file://" +
        File("dots.svg") + "' >/dev/null 2>&1";
    ASSERT_EQ(Shell(command), 0);
    ExpectLooksLikeTheRaster("drawn.png", kWidth, kHeight);
}
}  // namespace
