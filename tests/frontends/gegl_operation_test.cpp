// The operation dotwise:halftone inside GEGL (GEGL_PATH names the build's
// module): any part asked for is that part of the whole image's halftone, and
// every format it takes comes back in kind, alpha untouched.
#include <gtest/gtest.h>

#include <gegl.h>

#include <cstring>
#include <vector>

#include "gegl/HalftoneEngine.h"
#include "gegl/WorkingFormat.h"
#include "tests/frontends/ChartLayouts.h"

namespace {
class GeglOperation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gegl_init(nullptr, nullptr); }

    void SetUp() override {
        ASSERT_TRUE(gegl_has_operation("dotwise:halftone")) << "GEGL_PATH must name the module's folder";
    }

    // The chart in `format`, from its 16-bit RGBA version.
    GeglBuffer* Source(const char* format) {
        Image chart;
        EXPECT_TRUE(ChartInLayout("rgba16", 301, 203, false, &chart));
        const GeglRectangle whole{0, 0, chart.width, chart.height};
        GeglBuffer* buffer = gegl_buffer_new(&whole, babl_format(format));
        gegl_buffer_set(buffer, &whole, 0, babl_format("R'G'B'A u16"), chart.pixels.data(), GEGL_AUTO_ROWSTRIDE);
        return buffer;
    }

    // `part` of the halftone of `source`, in `format`; with `upstream`, of
    // the source inverted first by an operation that computes only what is
    // asked of it.
    std::vector<guchar> Render(GeglBuffer* source, const GeglRectangle& part, const Babl* format,
                               bool upstream = false) {
        GeglNode* graph = gegl_node_new();
        GeglNode* input = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", source, nullptr);
        if (upstream) {
            GeglNode* invert = gegl_node_new_child(graph, "operation", "gegl:invert-gamma", nullptr);
            gegl_node_link(input, invert);
            input = invert;
        }
        GeglNode* halftone = gegl_node_new_child(graph, "operation", "dotwise:halftone", "lines", 25.0, "resolution",
                                                 150.0, "antialias", TRUE, "accurate-density", TRUE, "scale", 20,
                                                 "offset-x", 7, nullptr);
        gegl_node_link(input, halftone);
        std::vector<guchar> pixels(size_t(part.width) * size_t(part.height) * babl_format_get_bytes_per_pixel(format));
        gegl_node_blit(halftone, 1.0, &part, format, pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_DEFAULT);
        g_object_unref(graph);
        return pixels;
    }
};

TEST_F(GeglOperation, APartAskedForIsThatPartOfTheWhole) {
    GeglBuffer* source = Source("R'G'B' u8");
    const Babl* format = babl_format("R'G'B' u8");
    const GeglRectangle whole{0, 0, 301, 203};
    const std::vector<guchar> all = Render(source, whole, format, true);
    for (const GeglRectangle& part : {GeglRectangle{0, 0, 64, 64}, GeglRectangle{130, 70, 57, 91},
                                      GeglRectangle{250, 150, 51, 53}}) {
        const std::vector<guchar> pixels = Render(source, part, format, true);
        for (int y = 0; y < part.height; ++y)
            ASSERT_EQ(std::memcmp(&pixels[size_t(y) * part.width * 3],
                                  &all[(size_t(part.y + y) * whole.width + part.x) * 3], size_t(part.width) * 3),
                      0)
                << "part at " << part.x << "," << part.y << ", row " << y;
    }
    g_object_unref(source);
}

// Gray and RGB, 8 and 16 bits and float, linear ones too: each is screened
// in its own kind (what the engine gives for the same samples on the
// non-linear scale), and alpha passes through to the bit.
TEST_F(GeglOperation, TakesEveryFormatAndPassesAlpha) {
    const GeglRectangle whole{0, 0, 301, 203};
    for (const char* name : {"R'G'B'A u8", "Y' u16", "Y'A float", "RGBA float", "R'G'B'A u16"}) {
        GeglBuffer* source = Source(name);
        const WorkingFormat working = WorkingFormatFor(babl_format(name));
        const size_t bytes = size_t(babl_format_get_bytes_per_pixel(working.format));
        std::vector<guchar> expected(size_t(whole.width) * size_t(whole.height) * bytes);
        gegl_buffer_get(source, &whole, 1.0, working.format, expected.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
        const std::vector<guchar> before = expected;
        HalftoneSettings settings = DefaultHalftoneSettings();
        settings.resolution = 150.0;
        SetRuling(&settings, 25.0);
        settings.parameters.antialias = settings.parameters.accurateDensity = 1;
        settings.parameters.scale = 20;
        settings.parameters.offsetX = 7;
        ASSERT_EQ(HalftoneInPlace(settings, BufferInFormat(working, expected.data(), whole, 0, 0)),
                  HalftoneResult::Done);
        const std::vector<guchar> pixels = Render(source, whole, working.format);
        EXPECT_EQ(pixels, expected) << name;
        EXPECT_NE(pixels, before) << name;
        if (working.hasAlpha) {
            const size_t sample = bytes / size_t(working.colourChannels + 1);
            for (size_t at = bytes - sample; at < pixels.size(); at += bytes)
                ASSERT_EQ(std::memcmp(&pixels[at], &before[at], sample), 0) << name;
        }
        g_object_unref(source);
    }
}
// Decimal rulings and angles and true tone, set as properties, are what the
// engine screens with: the operation gives the engine call's pixels for the
// same settings, and reads them back as they were set.
TEST_F(GeglOperation, TakesDecimalRulingsAndAnglesAndTrueTone) {
    GeglBuffer* source = Source("R'G'B' u8");
    const GeglRectangle whole{0, 0, 301, 203};
    const WorkingFormat working = WorkingFormatFor(babl_format("R'G'B' u8"));
    GeglNode* graph = gegl_node_new();
    GeglNode* input = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", source, nullptr);
    GeglNode* halftone = gegl_node_new_child(graph, "operation", "dotwise:halftone", "resolution", 600.0, "lines",
                                             133.5, "angle1", 22.5, "angle2", 52.5, "angle3", 7.5, "antialias", TRUE,
                                             "true-tone", TRUE, nullptr);
    gegl_node_link(input, halftone);
    std::vector<guchar> pixels(size_t(whole.width) * size_t(whole.height) * 3);
    gegl_node_blit(halftone, 1.0, &whole, working.format, pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_DEFAULT);
    gdouble lines = 0.0, angle3 = 0.0;
    gboolean trueTone = FALSE;
    gegl_node_get(halftone, "lines", &lines, "angle3", &angle3, "true-tone", &trueTone, nullptr);
    g_object_unref(graph);
    EXPECT_EQ(lines, 133.5);
    EXPECT_EQ(angle3, 7.5);
    EXPECT_TRUE(trueTone);

    HalftoneSettings settings = DefaultHalftoneSettings();
    settings.resolution = 600.0;
    SetRuling(&settings, 133.5);
    const double angles[3] = {22.5, 52.5, 7.5};
    for (int plane = 0; plane < 3; ++plane) SetAngle(&settings, plane, angles[plane]);
    settings.parameters.antialias = 1;
    std::vector<guchar> original(pixels.size());
    gegl_buffer_get(source, &whole, 1.0, working.format, original.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(source);
    for (const bool corrected : {true, false}) {
        settings.trueTone = corrected;
        std::vector<guchar> expected = original;
        ASSERT_EQ(HalftoneInPlace(settings, BufferInFormat(working, expected.data(), whole, 0, 0)),
                  HalftoneResult::Done);
        EXPECT_EQ(pixels == expected, corrected) << (corrected ? "with" : "without") << " true tone";
    }
}
}  // namespace
