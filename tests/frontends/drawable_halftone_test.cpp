// The GIMP filter's work on GEGL buffers, without GIMP: a selection's run
// and the dialog's preview of a part of it, and the procedure's arguments.
#include <gtest/gtest.h>

#include <vector>

#include "gegl/SettingsFields.h"
#include "gimp/DrawableHalftone.h"
#include "gimp/ProcedureArguments.h"
#include "tests/frontends/ChartLayouts.h"

namespace {
class DrawableHalftone : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gegl_init(nullptr, nullptr); }

    // The chart as a drawable of `format`, placed at (offsetX, offsetY) in the image.
    void MakeDrawable(const char* layout, const char* format, int offsetX = 0, int offsetY = 0) {
        Image chart;
        ASSERT_TRUE(ChartInLayout(layout, 160, 120, false, &chart));
        const GeglRectangle whole{0, 0, chart.width, chart.height};
        source = gegl_buffer_new(&whole, babl_format(format));
        gegl_buffer_set(source, &whole, 0, babl_format(format), chart.pixels.data(), GEGL_AUTO_ROWSTRIDE);
        target = FilterTarget{source, babl_format(format), chart.width, chart.height, whole, offsetX, offsetY};
    }
    void TearDown() override {
        if (source != nullptr) g_object_unref(source);
    }

    // What the run leaves in the drawable, as `format`.
    std::vector<guchar> Run(const GeglRectangle& area, const Babl* format) {
        FilterTarget run = target;
        run.area = area;
        GeglBuffer* shadow = gegl_buffer_dup(source);
        EXPECT_EQ(HalftoneArea(run, settings, shadow, {}), HalftoneResult::Done);
        std::vector<guchar> pixels(size_t(target.width) * size_t(target.height) * babl_format_get_bytes_per_pixel(format));
        gegl_buffer_get(shadow, nullptr, 1.0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
        g_object_unref(shadow);
        return pixels;
    }

    std::vector<guchar> Part(const std::vector<guchar>& whole, const GeglRectangle& part, const Babl* format) {
        const size_t bytes = size_t(babl_format_get_bytes_per_pixel(format));
        std::vector<guchar> pixels;
        for (int y = part.y; y < part.y + part.height; ++y) {
            const guchar* row = whole.data() + (size_t(y) * size_t(target.width) + size_t(part.x)) * bytes;
            pixels.insert(pixels.end(), row, row + size_t(part.width) * bytes);
        }
        return pixels;
    }

    GeglBuffer* source = nullptr;
    FilterTarget target{};
    HalftoneSettings settings = [] {
        HalftoneSettings s = DefaultHalftoneSettings();
        s.resolution = 150.0;
        SetRuling(&s, 25.0);
        s.parameters.scale = 20;
        s.parameters.offsetX = 7;
        s.parameters.offsetY = -3;
        s.parameters.antialias = 1;
        s.parameters.accurateDensity = 1;
        SetAngle(&s, 0, 15.0);
        return s;
    }();
};

// Inside a selection, away from its edge, the dots and tone of a run over the
// whole drawable; outside it, nothing changes.
TEST_F(DrawableHalftone, ASelectionHasTheWholeDrawablesDots) {
    for (const int offset : {0, 23}) {
        MakeDrawable("rgba8", "R'G'B'A u8", offset, offset / 2);
        const Babl* format = babl_format("R'G'B'A u8");
        const std::vector<guchar> whole = Run(target.area, format);
        const GeglRectangle selection{31, 17, 100, 80};
        const std::vector<guchar> selected = Run(selection, format);
        std::vector<guchar> original(whole.size());
        gegl_buffer_get(source, nullptr, 1.0, format, original.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
        const int inset = 22;  // three 7.2-pixel cells
        const GeglRectangle inner{selection.x + inset, selection.y + inset, selection.width - 2 * inset,
                                  selection.height - 2 * inset};
        EXPECT_EQ(Part(selected, inner, format), Part(whole, inner, format)) << offset;
        EXPECT_EQ(Part(selected, {0, 0, target.width, selection.y}, format),
                  Part(original, {0, 0, target.width, selection.y}, format));
        EXPECT_NE(Part(selected, selection, format), Part(original, selection, format));
    }
}

// The preview of a part shows what OK gives there, to the bit, on the
// preview's 8-bit scale; what lies outside the selection, as it is.
TEST_F(DrawableHalftone, ThePreviewShowsWhatTheRunGives) {
    for (const char* format : {"R'G'B' u8", "Y'A u16"}) {
        MakeDrawable(format[0] == 'Y' ? "graya16" : "rgb8", format, 5, 9);
        const GeglRectangle selection{20, 10, 120, 100};
        const Babl* display = PreviewFormat(target.format);
        const std::vector<guchar> final = Run(selection, display);
        target.area = selection;
        for (const GeglRectangle& visible : {GeglRectangle{45, 30, 50, 40}, GeglRectangle{0, 0, 70, 60}}) {
            std::vector<guchar> preview;
            ASSERT_EQ(PreviewArea(target, settings, visible, display, &preview, {}), HalftoneResult::Done);
            EXPECT_EQ(preview, Part(final, visible, display)) << format << " at " << visible.x << "," << visible.y;
        }
    }
}

TEST(ProcedureArguments, TakeTheSettingsInRangeAndTheImagesResolution) {
    const std::vector<SettingsField>& fields = SettingsFields();
    std::vector<double> defaults;
    for (const SettingsField& field : fields)
        defaults.push_back(field.slot == FieldSlot::Resolution ? 0.0 : field.defaultValue);
    const auto with = [&](std::initializer_list<std::pair<const char*, double>> changes) {
        std::vector<double> values = defaults;
        for (const auto& [name, value] : changes)
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i].name == name) values[i] = value;
        return values;
    };
    HalftoneSettings settings;
    std::string problem;
    ASSERT_TRUE(SettingsFromArguments(defaults, 300.0, &settings, &problem)) << problem;
    EXPECT_EQ(settings.resolution, 300.0);
    EXPECT_EQ(settings.lines, 60.0);
    EXPECT_FALSE(settings.trueTone);

    // Decimals where the record takes them, the block's whole values nearest.
    ASSERT_TRUE(SettingsFromArguments(with({{"lines", 133.5}, {"angle1", 22.5}, {"true-tone", 1}}), 300.0, &settings,
                                      &problem))
        << problem;
    EXPECT_EQ(settings.lines, 133.5);
    EXPECT_EQ(settings.angles[0], 22.5);
    EXPECT_EQ(settings.parameters.lines, 120);
    EXPECT_EQ(settings.parameters.angle1, 23);
    EXPECT_TRUE(settings.trueTone);

    const std::pair<std::vector<double>, const char*> refused[] = {
        {with({{"lines", 50000}}), "lines is 50000, outside 1..32767"},
        {with({{"angle1", 180}}), "angle1 is 180, outside 0 to below 180"},
        {with({{"angle2", -0.5}}), "angle2 is -0.5, outside 0 to below 180"},
        {with({{"resolution", 40000}}), "resolution is 40000, outside 0.01..32767"},
    };
    for (const auto& [values, reason] : refused) {
        EXPECT_FALSE(SettingsFromArguments(values, 300.0, &settings, &problem));
        EXPECT_EQ(problem, reason);
    }
    std::vector<double> short_ = defaults;
    short_.pop_back();
    EXPECT_FALSE(SettingsFromArguments(short_, 300.0, &settings, &problem));
}
}  // namespace
