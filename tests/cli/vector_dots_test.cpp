// Vector outputs: the raster screen's dots as circles, sized by the dot-area
// function of the raster cell, and what a rasteriser makes of them.
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Dotwise.h"
#include "cli/VectorDots.h"
#include "core/Memory.h"
#include "screens/DotCell.h"
#include "screens/Type0Screen.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using VectorOutput = CliTest;

FilterParameters Settings(int lines) {
    FilterParameters parameters;
    SetDefaultParameters(&parameters, Fixed(150) << 16);
    parameters.lines = int16_t(lines);
    return parameters;
}

std::string Text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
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
    const double cell = 5.0;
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

TEST(VectorDotSizes, AFlatGreyGivesEqualCirclesOnTheLattice) {
    for (bool accurate : {false, true}) {
        Image image = MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8, 80, 64);
        std::fill(image.pixels.begin(), image.pixels.end(), uint8_t(128));
        FilterParameters parameters = Settings(30);
        parameters.accurateDensity = accurate;
        std::vector<VectorPlane> planes;
        ASSERT_TRUE(VectorDotPlanes(image, parameters, 150.0, kProcessInks, &planes));
        ASSERT_EQ(planes.size(), 1u);
        EXPECT_EQ(planes[0].ink.r + planes[0].ink.g + planes[0].ink.b, 0);
        ScreenGeometry lattice = ScreenCellGeometry(150.0, 30, 0);
        SetLatticeVectors(&lattice, 45.0, accurate);
        EXPECT_EQ(planes[0].cell, 5.0);
        const double expected = DotRadiusForTone(1.0 - double(float(128 / 255.0)), 5.0);
        const std::vector<VectorDot>& dots = planes[0].dots;
        ASSERT_GT(dots.size(), size_t(80 * 64 / 32));  // the rounded lattice's cell is 32 pixels
        const double det = lattice.ux * lattice.vy - lattice.uy * lattice.vx;
        for (const VectorDot& dot : dots) {
            EXPECT_DOUBLE_EQ(dot.radius, expected);
            // Each centre is the first one plus whole steps of U and V (to the
            // whole pixel the raster places each dot at).
            const double dx = dot.x - dots[0].x, dy = dot.y - dots[0].y;
            const double i = (dx * lattice.vy - dy * lattice.vx) / det, j = (lattice.ux * dy - lattice.uy * dx) / det;
            const double tolerance = accurate ? 0.5 : 1e-9;
            EXPECT_NEAR(i, std::round(i), tolerance) << dot.x << "," << dot.y;
            EXPECT_NEAR(j, std::round(j), tolerance) << dot.x << "," << dot.y;
        }
    }
}

TEST(VectorDotSizes, SixteenBitAndInkPlanesReadAsTheHostHandsThemOver) {
    Image deep = MakeImage(FileFormat::Png, ColourModel::Gray, 1, 16, 40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) SetSample(&deep, x, y, 0, 0x3000);
    Image ink = MakeImage(FileFormat::Tiff, ColourModel::Cmyk, 4, 8, 40, 40);
    const uint8_t amounts[4] = {0, 64, 128, 255};  // file samples are ink amounts
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            for (int k = 0; k < 4; ++k) SetSample(&ink, x, y, k, amounts[k]);
    std::vector<VectorPlane> planes;
    ASSERT_TRUE(VectorDotPlanes(deep, Settings(30), 150.0, kProcessInks, &planes));
    const double deepTone = 1.0 - double(float(FileToHost16(0x3000) / 32768.0));
    for (const VectorDot& dot : planes[0].dots) ASSERT_DOUBLE_EQ(dot.radius, DotRadiusForTone(deepTone, 5.0));
    ASSERT_TRUE(VectorDotPlanes(ink, Settings(30), 150.0, kProcessInks, &planes));
    ASSERT_EQ(planes.size(), 4u);
    EXPECT_TRUE(planes[0].dots.empty());  // no cyan ink: no dot at all
    for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(planes[k].ink.r, kProcessInks[k].r);
        const double tone = 1.0 - double(float((255 - amounts[k]) / 255.0));
        ASSERT_FALSE(planes[k].dots.empty());
        for (const VectorDot& dot : planes[k].dots) ASSERT_DOUBLE_EQ(dot.radius, DotRadiusForTone(tone, 5.0)) << k;
    }
}

// The SVG drawn by librsvg at the image's own resolution, over white paper,
// as gray samples 0..1.
std::vector<double> RasteriseSvg(const std::string& path, int width, int height) {
    GError* failure = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &failure);
    EXPECT_NE(handle, nullptr);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const RsvgRectangle viewport = {0, 0, double(width), double(height)};
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &failure));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::vector<double> gray(size_t(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) gray[size_t(y) * width + x] = data[y * stride + x * 4 + 1] / 255.0;  // green
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return gray;
}

struct Agreement {
    double meanDifference;   // whole image, vector minus raster
    double blockDifference;  // largest |difference| of the means of 10 × 10 blocks
    double pixelDifference;  // mean |difference| per pixel
};

Agreement Compare(const std::vector<double>& vector, const Image& raster) {
    Agreement result{0, 0, 0};
    const int w = raster.width, h = raster.height, block = 10;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double difference = vector[size_t(y) * w + x] - Sample(raster, x, y, 0) / 255.0;
            result.meanDifference += difference;
            result.pixelDifference += std::fabs(difference);
        }
    result.meanDifference /= double(w) * h;
    result.pixelDifference /= double(w) * h;
    for (int by = 0; by + block <= h; by += block)
        for (int bx = 0; bx + block <= w; bx += block) {
            double sum = 0.0;
            for (int y = by; y < by + block; ++y)
                for (int x = bx; x < bx + block; ++x)
                    sum += vector[size_t(y) * w + x] - Sample(raster, x, y, 0) / 255.0;
            result.blockDifference = std::max(result.blockDifference, std::fabs(sum / (block * block)));
        }
    return result;
}

// Measured on a 300 × 100 ramp at 150 dpi and 30 lines (librsvg 2.54): the
// rasterised circles are lighter than the raster by 0.003 (defaults), 0.004
// (--accurate-density) and 0.007 (with --antialias, whose overlapping dots add
// up where circles only overlap) over the image; the worst 10 × 10 block
// differs by 0.049, 0.073 and 0.033, a pixel on average by 0.084, 0.090 and
// 0.057 (dot edges: whole pixels against exact circles). The bounds leave a
// margin over those.
TEST_F(VectorOutput, RasterisedSvgAgreesWithTheRasterOutput) {
    SaveImage(File("ramp.png"), MakeImage(FileFormat::Png, ColourModel::Gray, 1, 8, 300, 100));
    struct Case {
        std::vector<std::string> options;
        Agreement bound;
    };
    const std::vector<Case> cases = {
        {{}, {0.015, 0.07, 0.11}},
        {{"--accurate-density"}, {0.015, 0.10, 0.12}},
        {{"--accurate-density", "--antialias", "--aa-quality", "8"}, {0.015, 0.06, 0.08}},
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

TEST_F(VectorOutput, PhysicalSizeOnePathPerPlaneAndPdf) {
    Image image = MakeImage(FileFormat::Png, ColourModel::Rgb, 3, 8, 300, 150);
    image.hasResolution = true;
    image.xDpi = image.yDpi = 150.0;
    image.pngHasPhys = true;
    image.pngPhysX = image.pngPhysY = 5906;  // 150 dpi in pixels per metre
    image.pngPhysUnit = 1;
    SaveImage(File("in.png"), image);
    ASSERT_EQ(RunTool({"--quiet", "--lines", "20", "--resolution", "150", File("in.png"), File("rgb.svg")}).code, kExitOk);
    const std::string rgb = Text(File("rgb.svg"));
    EXPECT_NE(rgb.find("width=\"144pt\" height=\"72pt\""), std::string::npos) << rgb.substr(0, 300);
    EXPECT_EQ(Count(rgb, "<path "), 3u);
    // One path per plane in its ink, a closed circle ("M ... Z") per dot.
    for (const char* ink : {"fill:rgb(0%,100%,100%)", "fill:rgb(100%,0%,100%)", "fill:rgb(100%,100%,0%)"})
        EXPECT_EQ(Count(rgb, ink), 1u) << ink;
    EXPECT_GT(Count(rgb, "Z M"), 300u);

    ASSERT_EQ(RunTool({"--quiet", "--print", "--lines", "20", File("in.png"), File("print.svg")}).code, kExitOk);
    const std::string print = Text(File("print.svg"));
    EXPECT_EQ(Count(print, "<path "), 4u);
    EXPECT_EQ(Count(print, "fill:rgb(13.72549%,12.156863%,12.54902%)"), 1u);  // the K ink, 231F20

    ASSERT_EQ(RunTool({"--quiet", "--format", "pdf", File("in.png"), File("dots")}).code, kExitOk);
    const std::string pdf = Text(File("dots"));
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_EQ(pdf.find("/Image"), std::string::npos);  // vectors, no fallback pixels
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
}  // namespace
