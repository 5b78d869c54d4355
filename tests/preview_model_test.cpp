#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "core/Memory.h"
#include "core/Rect.h"
#include "screens/Screens.h"
#include "tests/PluginTestHost.h"
#include "tests/PreviewTestHost.h"
#include "ui/PreviewModel.h"

namespace {

InstanceData InstanceAt(FilterRecord* record, int16_t* result, int16_t zoom, int paneWidth, int paneHeight) {
    InstanceData instance{};
    instance.resultSlot = result;
    instance.filterRecord = record;
    instance.previewRect = Rect{5, 7, int16_t(5 + paneHeight), int16_t(7 + paneWidth)};
    instance.zoomLevel = zoom;
    return instance;
}

// A pane over an image of width x height at level z, centred on (y, x).
struct PaneView {
    FilterRecord record{};
    int16_t result = 0;
    InstanceData instance{};
    PaneView(int width, int height, int16_t z, int paneWidth, int paneHeight, double centreY, double centreX) {
        record.imageSize = Point{int16_t(height), int16_t(width)};
        instance = InstanceAt(&record, &result, z, paneWidth, paneHeight);
        instance.previewCentreY = centreY;
        instance.previewCentreX = centreX;
    }
    PaneView(const PaneView&) = delete;
    PaneView& operator=(const PaneView&) = delete;
};

TEST(PreviewZoom, FactorAndLabelFromTheLevel) {
    struct Case {
        int16_t z;
        double f;
        int percent;
    };
    const Case cases[] = {{-10, 1.0 / 12, 1200}, {-9, 1.0 / 11, 1100}, {-1, 1.0 / 3, 300}, {0, 0.5, 200},
                          {1, 1, 100},           {2, 2, 50},           {3, 3, 33},         {4, 4, 25},
                          {5, 5, 20},            {6, 6, 17},           {7, 7, 14},         {8, 8, 13},
                          {9, 9, 11},            {10, 10, 10},         {40, 40, 3}};
    FilterRecord record{};
    int16_t result = 0;
    for (const Case& c : cases) {
        const InstanceData instance = InstanceAt(&record, &result, c.z, 100, 100);
        EXPECT_EQ(ZoomFactor(&instance), c.f) << "z " << c.z;
        EXPECT_EQ(ZoomPercent(&instance), c.percent) << "z " << c.z;
    }
}

// Zooming out stops at the first level at which the whole image fits the
// pane, and never goes so far that the region would reach 32768 pixels.
TEST(PreviewZoom, HighestLevelIsTheFirstWhereTheWholeImageFits) {
    struct Case {
        int imageWidth, imageHeight, paneWidth, paneHeight;
        int16_t expected;
    };
    const Case cases[] = {
        {1000, 800, 100, 100, 10},     // the width decides
        {800, 1000, 100, 100, 10},     // the height
        {1001, 800, 100, 100, 11},     // a column more needs a level more
        {60, 40, 100, 100, 1},         // fits at 100 %
        {100, 100, 100, 100, 1},       // exactly
        {32767, 32767, 100, 100, 327}, // 328 would make the region 32800 pixels
        {32767, 10, 32000, 10, 1},
        {500, 400, 0, 0, 500},         // no pane: one pixel each way
    };
    FilterRecord record{};
    int16_t result = 0;
    for (const Case& c : cases) {
        record.imageSize = Point{int16_t(c.imageHeight), int16_t(c.imageWidth)};
        InstanceData instance = InstanceAt(&record, &result, 1, c.paneWidth, c.paneHeight);
        const int16_t z = MaxZoomLevel(&instance);
        EXPECT_EQ(z, c.expected) << c.imageWidth << " x " << c.imageHeight << " in " << c.paneWidth << " x "
                                 << c.paneHeight;
        instance.zoomLevel = z;
        Rect region;
        ComputePreviewRegion(&instance, &region);
        EXPECT_LE(region.bottom - region.top, 32767);
        EXPECT_LE(region.right - region.left, 32767);
    }
}

struct RegionCase {
    const char* name;
    int imageWidth, imageHeight, paneWidth, paneHeight;
    int16_t z;
    double centreY, centreX;
    Rect expected;
};
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class PreviewRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(PreviewRegion, FromPaneZoomAndCentre) {
    const RegionCase& c = GetParam();
    PaneView view(c.imageWidth, c.imageHeight, c.z, c.paneWidth, c.paneHeight, c.centreY, c.centreX);
    Rect region;
    ComputePreviewRegion(&view.instance, &region);
    EXPECT_EQ(region, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewRegion,
    ::testing::Values(RegionCase{"Centred100", 1000, 800, 100, 100, 1, 400, 500, {350, 450, 450, 550}},
                      RegionCase{"Centred25", 1000, 800, 100, 100, 4, 400, 500, {200, 300, 600, 700}},
                      RegionCase{"TopLeftClamped", 1000, 800, 100, 100, 1, 10, 20, {0, 0, 100, 100}},
                      RegionCase{"BottomRightClamped", 1000, 800, 100, 100, 4, 790, 995, {400, 600, 800, 1000}},
                      RegionCase{"SmallImageCentred", 50, 40, 100, 100, 1, 20, 25, {-30, -25, 70, 75}},
                      RegionCase{"Enlarged400", 1000, 800, 100, 100, -2, 400, 500, {388, 488, 413, 513}},
                      RegionCase{"FractionalCentreRoundsHalfAway", 1000, 800, 100, 100, -2, 400.5, 500.25,
                                 {389, 488, 414, 513}},
                      RegionCase{"EnlargedRoundsSizeUp", 1000, 800, 100, 100, -1, 400, 500, {383, 483, 417, 517}}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

TEST(PreviewPan, CentreFollowsTheDragAndStaysInside) {
    struct Case {
        const char* name;
        int imageWidth, imageHeight, paneWidth, paneHeight;
        int16_t z;
        double startY, startX;
        int dx, dy;
        double expectedY, expectedX;
    };
    const Case cases[] = {
        {"ten right at 50%", 1000, 800, 100, 100, 2, 400, 500, 10, 0, 400, 480},
        {"down at 50%", 1000, 800, 100, 100, 2, 400, 500, 0, -7, 414, 500},
        {"four at 400%", 1000, 800, 100, 100, -2, 400, 500, 4, 4, 399, 499},
        {"one at 400% stays fractional", 1000, 800, 100, 100, -2, 400, 500, 1, -1, 400.25, 499.75},
        {"left edge", 1000, 800, 100, 100, 1, 400, 60, 100, 0, 400, 50},
        {"right edge", 1000, 800, 100, 100, 1, 400, 940, -100, 0, 400, 950},
        {"odd pane truncates", 1000, 800, 101, 101, 1, 400, 500, -1000, 1000, 50, 949},
        {"small image held at its middle", 51, 41, 100, 100, 1, 3, 7, 30, -30, 20, 25},
    };
    for (const Case& c : cases) {
        PaneView view(c.imageWidth, c.imageHeight, c.z, c.paneWidth, c.paneHeight, c.startY, c.startX);
        PanPreview(&view.instance, c.dx, c.dy);
        EXPECT_EQ(view.instance.previewCentreY, c.expectedY) << c.name;
        EXPECT_EQ(view.instance.previewCentreX, c.expectedX) << c.name;
    }
}

// The whole image in one request, centred on the filter rectangle at 100 %.
TEST(PreviewInit, RequestsTheWholeImageCentredOnTheFilterRectangle) {
    PluginHost host(plugInModeRGBColor, 3, 60, 40);
    host.record.filterRect = Rect{10, 20, 31, 41};
    int16_t result = 1;
    InstanceData instance = InstanceAt(&host.record, &result, 5, 30, 20);
    instance.previewCentreY = instance.previewCentreX = -7;
    InitPreview(&instance);

    EXPECT_EQ(result, noErr);
    EXPECT_EQ(instance.zoomLevel, 1);
    EXPECT_EQ(instance.previewCentreY, 20.0);
    EXPECT_EQ(instance.previewCentreX, 30.0);
    ASSERT_EQ(host.requests.size(), 1u);
    ExpectFullPlaneRequest(host.requests[0], Rect{0, 0, 40, 60}, 3);
}

// The dialog's start over an image with a transparency plane.
InstanceData StartWithTransparency(PluginHost& host, int16_t* result) {
    InstanceData instance = InstanceAt(&host.record, result, 1, 10, 10);
    instance.hasTransparency = 1;
    EXPECT_TRUE(AllocPreviewBuffers(&instance));
    InitPreview(&instance);
    return instance;
}

// With a transparency plane the first request takes it behind the colour
// planes and its samples become the transparency bytes (16-bit: 255 from
// 32768 on, else shifted right by 7); the second takes the colour planes.
TEST(PreviewInit, ReadsTheTransparencyPlaneFirst) {
    struct Case {
        int16_t mode;
        int colourPlanes;
    };
    const uint16_t deepSamples[] = {0, 127, 128, 255, 32767, 32768, 40000, 16384};
    for (const Case& c : {Case{plugInModeGrayScale, 1}, Case{plugInModeRGBColor, 3}, Case{plugInModeGray16, 1},
                          Case{plugInModeRGB48, 3}}) {
        const int width = 4, height = 2;
        PluginHost host(c.mode, c.colourPlanes + 1, width, height);
        host.record.planes = int16_t(c.colourPlanes);
        std::vector<uint8_t> expected;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t at = host.Offset(x, y, c.colourPlanes);
                if (host.depth == 1) {
                    host.image[at] = uint8_t(x * 60 + y * 7);
                    expected.push_back(uint8_t(x * 60 + y * 7));
                } else {
                    const uint16_t sample = deepSamples[y * width + x];
                    std::memcpy(&host.image[at], &sample, 2);
                    expected.push_back(sample >= 32768 ? 255 : uint8_t(sample >> 7));
                }
            }
        int16_t result = 1;
        InstanceData instance = StartWithTransparency(host, &result);

        EXPECT_EQ(result, noErr);
        EXPECT_EQ(host.record.planes, c.colourPlanes);
        ASSERT_EQ(host.requests.size(), 2u);
        EXPECT_EQ(host.requests[0].inHiPlane, c.colourPlanes);
        EXPECT_EQ(host.requests[0].outHiPlane, c.colourPlanes - 1);
        ExpectFullPlaneRequest(host.requests[1], Rect{0, 0, int16_t(height), int16_t(width)}, c.colourPlanes);
        EXPECT_EQ(std::vector<uint8_t>(instance.transparency, instance.transparency + width * height), expected)
            << "mode " << c.mode;
        FreePreviewBuffers(&instance);
    }
}

// A request that fails leaves its result and the transparency opaque.
TEST(PreviewInit, FailedRequestKeepsTheTransparencyOpaque) {
    PluginHost host(plugInModeGrayScale, 2, 4, 3);
    host.record.planes = 1;
    host.advanceResult = memFullErr;
    int16_t result = 0;
    InstanceData instance = StartWithTransparency(host, &result);
    EXPECT_EQ(result, memFullErr);
    EXPECT_EQ(host.record.planes, 1);
    EXPECT_EQ(std::vector<uint8_t>(instance.transparency, instance.transparency + 12), std::vector<uint8_t>(12, 255));
    FreePreviewBuffers(&instance);
}

// Where each pane row and column shows the image: the first image row and
// column shown, the margins, how many rows and columns show the image, and
// the sampling (every `step`-th pixel, or each pixel `enlargement` times).
struct PlacementCase {
    const char* name;
    int imageWidth, imageHeight, paneWidth, paneHeight;
    int16_t z;
    double centreY, centreX;
    int firstRow, firstCol, offY, offX, rows, cols, step, enlargement;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PreviewComposition : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PreviewComposition, QuickPassSamplesTheInputWithZeroMargins) {
    const PlacementCase& c = GetParam();
    PreviewHost host(plugInModeRGBColor, 3, c.imageWidth, c.imageHeight, c.paneWidth, c.paneHeight);
    host.instance.zoomLevel = c.z;
    host.instance.previewCentreY = c.centreY;
    host.instance.previewCentreX = c.centreX;
    ASSERT_TRUE(AllocPreviewBuffers(&host.instance));
    std::memset(host.instance.previewPixels, 0xEE, size_t(c.paneWidth) * c.paneHeight * 3);
    std::memset(host.instance.previewMask, 0xEE, size_t(c.paneWidth) * c.paneHeight);
    ComposePreview(&host.instance, false);

    int wrong = 0;
    for (int row = 0; row < c.paneHeight; ++row)
        for (int col = 0; col < c.paneWidth; ++col) {
            const int i = row - c.offY, j = col - c.offX;
            const bool shown = i >= 0 && i < c.rows && j >= 0 && j < c.cols;
            const int y = c.firstRow + (c.enlargement > 1 ? i / c.enlargement : i * c.step);
            const int x = c.firstCol + (c.enlargement > 1 ? j / c.enlargement : j * c.step);
            for (int k = 0; k < 3; ++k) wrong += host.Pixel(row, col, k) != (shown ? host.In(x, y, k) : 0);
            wrong += host.MaskAt(row, col) != (shown ? 1 : 0);
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewComposition,
    ::testing::Values(PlacementCase{"At100", 1000, 800, 100, 100, 1, 400, 500, 350, 450, 0, 0, 100, 100, 1, 1},
                      PlacementCase{"At50EveryOtherRow", 1000, 800, 100, 100, 2, 400, 500, 300, 400, 0, 0, 100, 100, 2, 1},
                      PlacementCase{"At25Clamped", 1000, 800, 100, 100, 4, 790, 995, 400, 600, 0, 0, 100, 100, 4, 1},
                      PlacementCase{"At300Blocks", 1000, 800, 99, 99, -1, 400, 500, 384, 484, 0, 0, 99, 99, 1, 3},
                      PlacementCase{"SmallImageAt100", 50, 40, 100, 100, 1, 20, 25, 0, 0, 30, 25, 40, 50, 1, 1},
                      PlacementCase{"SmallImageAt300", 20, 10, 100, 100, -1, 5, 10, 0, 0, 35, 20, 30, 60, 1, 3},
                      PlacementCase{"SmallImageAt50", 75, 51, 100, 100, 2, 25, 37, 0, 0, 37, 31, 26, 38, 2, 1}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// A full pass halftones the visible part of the filter rectangle exactly as
// the driver does over that rectangle of the image; the rest of the region
// shows the output buffer as it is. (The threshold screen: the round-dot one
// renders a margin around it, below.)
TEST(PreviewFullPass, EqualsTheDriverOverTheVisibleRegion) {
    for (const Rect filter : {Rect{0, 0, 150, 200}, Rect{50, 70, 150, 200}}) {
        PreviewHost host(plugInModeGrayScale, 1, 200, 150, 80, 60, 300);
        host.parameters.type = 1;
        host.record.filterRect = filter;
        host.instance.previewCentreY = 75;
        host.instance.previewCentreX = 100;
        ASSERT_TRUE(AllocPreviewBuffers(&host.instance));
        ComposePreview(&host.instance, true);
        ASSERT_EQ(host.result, noErr);

        const Rect region = {45, 60, 105, 140};
        EXPECT_EQ(host.instance.processRect, IntersectRect(region, filter));
        PreviewHost reference(plugInModeGrayScale, 1, 200, 150, 80, 60, 300);
        reference.parameters.type = 1;
        reference.instance.processRect = IntersectRect(region, filter);
        RunHalftone(&reference.instance);
        ASSERT_EQ(reference.result, noErr);

        int wrong = 0, halftoned = 0;
        for (int row = 0; row < 60; ++row)
            for (int col = 0; col < 80; ++col) {
                const uint16_t expected = reference.Out(60 + col, 45 + row, 0);
                wrong += host.Pixel(row, col, 0) != expected;
                halftoned += expected == 0 || expected == 255;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(halftoned, 60 * 80 / 2);
    }
}

// The run after OK renders the whole filter rectangle; at 100 % it gives the
// visible region the pixels the preview showed, for both screens. The
// round-dot screen's dots near the region's edges take their tone from beyond
// it, so its preview renders a margin around the region.
TEST(PreviewFullPass, FinalRenderMatchesThePreviewAt100) {
    struct Case {
        int16_t mode;
        int planes;
        int16_t type, antialias, aaQuality, offsetX, offsetY, angle, lines, scale, accurate;
    };
    const Case cases[] = {
        {plugInModeGrayScale, 1, 0, 0, 2, 0, 0, 45, 45, 0, 0},  {plugInModeRGBColor, 3, 0, 1, 4, 7, -3, 30, 45, 0, 0},
        {plugInModeGray16, 1, 0, 1, 3, -5, 9, 15, 60, 20, 1},   {plugInModeGrayScale, 1, 0, 1, 5, 2, 2, 75, 12, 100, 0},
        {plugInModeRGBColor, 3, 0, 0, 2, 0, 0, 0, 120, 0, 1},   {plugInModeGrayScale, 1, 1, 0, 2, 0, 0, 45, 45, 0, 0},
        {plugInModeRGB48, 3, 1, 1, 4, 4, 11, 60, 45, 0, 0},
    };
    for (const Case& c : cases) {
        auto setUp = [&](PreviewHost& h) {
            h.record.filterRect = Rect{13, 17, 140, 190};
            h.parameters.type = c.type;
            h.parameters.antialias = c.antialias;
            h.parameters.aaQuality = c.aaQuality;
            h.parameters.offsetX = c.offsetX;
            h.parameters.offsetY = c.offsetY;
            h.parameters.angle1 = h.parameters.angle2 = c.angle;
            h.parameters.lines = c.lines;
            h.parameters.scale = c.scale;
            h.parameters.accurateDensity = c.accurate;
        };
        PreviewHost preview(c.mode, c.planes, 200, 150, 70, 50, 300);
        setUp(preview);
        preview.instance.previewCentreY = 61;
        preview.instance.previewCentreX = 93;
        ASSERT_TRUE(AllocPreviewBuffers(&preview.instance));
        ComposePreview(&preview.instance, true);
        ASSERT_EQ(preview.result, noErr);
        const std::vector<uint8_t> shown = preview.Pixels();

        PreviewHost run(c.mode, c.planes, 200, 150, 70, 50, 300);
        setUp(run);
        run.instance.processRect = run.record.filterRect;
        RunHalftone(&run.instance);
        ASSERT_EQ(run.result, noErr);
        // The region is rows 36..86, columns 58..128; the final output seen
        // through an unfiltered composition of it.
        run.input = run.output;
        ASSERT_TRUE(AllocPreviewBuffers(&run.instance));
        run.instance.previewCentreY = 61;
        run.instance.previewCentreX = 93;
        ComposePreview(&run.instance, false);
        EXPECT_EQ(run.Pixels(), shown) << "mode " << c.mode << ", type " << c.type << ", lines " << c.lines;
    }
}

// The same agreement over random settings, images, filter rectangles and
// panes, on one thread and on several. A dot centre that is a whole pixel in
// real numbers (the anchor at the offset point, and at 0, 45, 90 and 135
// degrees rows of lattice points through it) comes out of the walk's sums a
// little below or above it, and a preview that summed its way there from
// another start than the run's would draw such a dot a pixel off.
TEST(PreviewFullPass, FinalRenderMatchesThePreviewOverRandomSettings) {
    std::mt19937 random(20261222);
    auto draw = [&](int low, int high) { return low + int(random() % uint32_t(high - low + 1)); };
    const int16_t modes[][2] = {{plugInModeGrayScale, 1}, {plugInModeGrayScale, 1}, {plugInModeRGBColor, 3},
                                {plugInModeGray16, 1}};
    const int resolutions[] = {72, 72, 150, 300};
    const int cases = 800;
    int mismatches = 0, halftoned = 0;
    for (int n = 0; n < cases; ++n) {
        const auto& mode = modes[draw(0, 3)];
        const int width = draw(40, 160), height = draw(30, 120);
        // Half the cases put the anchor inside the filter rectangle and
        // centre the pane on it; half the angles are the four above.
        const bool atAnchor = draw(0, 1) != 0;
        const int offsetX = atAnchor ? draw(0, std::min(100, width - 1)) : draw(-100, 100);
        const int offsetY = atAnchor ? draw(0, std::min(100, height - 1)) : draw(-100, 100);
        const int top = draw(0, atAnchor ? std::min(offsetY, height - 10) : height - 10);
        const int left = draw(0, atAnchor ? std::min(offsetX, width - 10) : width - 10);
        const int bottom = draw(std::max(top + 10, atAnchor ? offsetY + 1 : 0), height);
        const int right = draw(std::max(left + 10, atAnchor ? offsetX + 1 : 0), width);
        const Rect filter{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
        const int paneWidth = draw(20, 120), paneHeight = draw(20, 100);
        const double centreY = atAnchor ? offsetY : draw(0, height - 1);
        const double centreX = atAnchor ? offsetX : draw(0, width - 1);
        const int dpi = resolutions[draw(0, 3)];
        FilterParameters p{};
        p.type = int16_t(draw(0, 2) == 2 ? 1 : 0);
        p.lines = int16_t(draw(5, 120));
        p.angle1 = p.angle2 = p.angle3 = int16_t(draw(0, 1) ? 45 * draw(0, 3) : draw(0, 179));
        p.offsetX = int16_t(offsetX);
        p.offsetY = int16_t(offsetY);
        p.scale = int16_t(draw(0, 100));
        p.density = int16_t(draw(-50, 50));
        p.aaQuality = int16_t(draw(2, 6));
        p.invert = int16_t(draw(0, 1));
        p.antialias = int16_t(draw(0, 1));
        p.accurateDensity = int16_t(draw(0, 1));
        ScopedRenderThreads threads(draw(0, 1) ? 1 : 4);

        auto setUp = [&](PreviewHost& h) {
            h.record.filterRect = filter;
            const int16_t dpiField = h.parameters.dpi;
            h.parameters = p;
            h.parameters.dpi = dpiField;
            h.instance.previewCentreY = centreY;
            h.instance.previewCentreX = centreX;
        };
        PreviewHost preview(mode[0], mode[1], width, height, paneWidth, paneHeight, dpi);
        setUp(preview);
        ASSERT_TRUE(AllocPreviewBuffers(&preview.instance));
        ComposePreview(&preview.instance, true);
        ASSERT_EQ(preview.result, noErr) << "case " << n;
        const std::vector<uint8_t> shown = preview.Pixels();
        ComposePreview(&preview.instance, false);
        halftoned += preview.Pixels() != shown;

        PreviewHost run(mode[0], mode[1], width, height, paneWidth, paneHeight, dpi);
        setUp(run);
        run.instance.processRect = filter;
        RunHalftone(&run.instance);
        ASSERT_EQ(run.result, noErr) << "case " << n;
        run.input = run.output;
        ASSERT_TRUE(AllocPreviewBuffers(&run.instance));
        ComposePreview(&run.instance, false);
        if (run.Pixels() != shown && ++mismatches <= 5)
            ADD_FAILURE() << "case " << n << ": " << width << "x" << height << " filter " << filter.top << ","
                          << filter.left << "," << filter.bottom << "," << filter.right << " pane " << paneWidth
                          << "x" << paneHeight << " at " << centreY << "," << centreX << " dpi " << dpi << " type "
                          << p.type << " lines " << p.lines << " angle " << p.angle1 << " offset " << p.offsetX
                          << "," << p.offsetY << " scale " << p.scale << " aa " << p.antialias << " accurate "
                          << p.accurateDensity;
    }
    EXPECT_EQ(mismatches, 0) << "of " << cases;
    EXPECT_GT(halftoned, cases / 2);
}

TEST(PreviewFullPass, RegionOutsideTheFilterRectangleShowsTheOutputBuffer) {
    PreviewHost host(plugInModeGrayScale, 1, 300, 200, 50, 40, 300);
    host.record.filterRect = Rect{0, 0, 100, 100};
    host.instance.previewCentreY = 150;
    host.instance.previewCentreX = 200;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) host.SetOut(x, y, 0, 77);
    ASSERT_TRUE(AllocPreviewBuffers(&host.instance));
    ComposePreview(&host.instance, true);
    EXPECT_EQ(host.result, noErr);
    EXPECT_EQ(RectWidth(host.instance.processRect), 0);
    EXPECT_EQ(host.Pixels(), std::vector<uint8_t>(50 * 40, 77));
    EXPECT_TRUE(host.progress.empty());
}

// One pixel through every blending rule: the filter rectangle lies outside
// the pane's region, so the full pass shows the output buffer set by hand.
TEST(PreviewFullPass, BlendsWithTheMaskAsTheModeSays) {
    struct Case {
        const char* name;
        bool deep, haveMask, autoMask;
        uint8_t m;
        uint16_t in, out;
        uint8_t expected;
    };
    const Case cases[] = {
        {"8-bit without mask", false, false, false, 0, 200, 40, 40},
        {"8-bit mask, no autoMask: unblended", false, true, false, 128, 200, 40, 40},
        {"8-bit autoMask, mask 0", false, true, true, 0, 200, 40, 200},
        {"8-bit autoMask, mask 255", false, true, true, 255, 200, 40, 40},
        {"8-bit autoMask, mask 128", false, true, true, 128, 200, 40, 119},
        {"8-bit blend truncates", false, true, true, 128, 10, 11, 10},
        {"16-bit 32768", true, false, false, 0, 0, 32768, 255},
        {"16-bit 32767", true, false, false, 0, 0, 32767, 255},
        {"16-bit 128", true, false, false, 0, 0, 128, 1},
        {"16-bit 127", true, false, false, 0, 0, 127, 0},
        {"16-bit mask blends without autoMask", true, true, false, 128, 25600, 5120, 120},
        {"16-bit blend rounds", true, true, true, 128, 1280, 1408, 11},
        {"16-bit blend held at 255", true, true, false, 255, 0, 32768, 255},
        {"16-bit mask 0 shows the input", true, true, false, 0, 25600, 5120, 200},
    };
    for (const Case& c : cases) {
        PreviewHost host(c.deep ? plugInModeGray16 : plugInModeGrayScale, 1, 20, 1, 3, 1);
        host.record.filterRect = Rect{0, 10, 1, 20};
        host.instance.previewCentreY = 0;
        host.instance.previewCentreX = 1;
        host.SetIn(1, 0, 0, c.in);
        host.SetOut(1, 0, 0, c.out);
        if (c.haveMask) host.SetMask(c.m);
        host.record.autoMask = c.autoMask;
        ASSERT_TRUE(AllocPreviewBuffers(&host.instance));
        ComposePreview(&host.instance, true);
        EXPECT_EQ(host.Pixel(0, 1, 0), c.expected) << c.name;
        EXPECT_EQ(host.MaskAt(0, 1), c.haveMask ? c.m : 1) << c.name;
    }
}

TEST(PreviewComposition, TransparencyByteFollowsTheColourPlanes) {
    PreviewHost host(plugInModeRGBColor, 3, 6, 4, 6, 4);
    host.instance.hasTransparency = 1;
    host.instance.zoomLevel = 0;  // 200 %: the top-left 3 x 2 pixels, twice each way
    host.instance.previewCentreY = 0;
    host.instance.previewCentreX = 0;
    ASSERT_TRUE(AllocPreviewBuffers(&host.instance));
    for (int i = 0; i < 24; ++i) host.instance.transparency[i] = uint8_t(100 + i);
    ComposePreview(&host.instance, false);
    ASSERT_EQ(PreviewPixelBytes(&host.instance), 4);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col) {
            EXPECT_EQ(host.Pixel(row, col, 2), host.In(col / 2, row / 2, 2));
            EXPECT_EQ(host.Pixel(row, col, 3), 100 + (row / 2) * 6 + col / 2) << row << ", " << col;
        }
}

// Less than the whole image from the host: without the input the pane stays
// empty, without the output a full pass shows the unfiltered region, a mask
// that does not cover the image counts as none. Never a read past a buffer.
TEST(PreviewComposition, PartialDeliveryIsNeverReadPast) {
    enum Shows { Empty, Unfiltered, Unmasked };
    struct Case {
        const char* name;
        void (*damage)(FilterRecord&);
        Shows shows;
    };
    const Case cases[] = {
        {"no input", [](FilterRecord& r) { r.inData = nullptr; }, Empty},
        {"input rows short", [](FilterRecord& r) { r.inRect.bottom -= 1; }, Empty},
        {"input from the second column", [](FilterRecord& r) { r.inRect.left = 1; }, Empty},
        {"input planes short", [](FilterRecord& r) { r.inHiPlane -= 1; }, Empty},
        {"input row bytes short", [](FilterRecord& r) { r.inRowBytes -= 1; }, Empty},
        {"no output", [](FilterRecord& r) { r.outData = nullptr; }, Unfiltered},
        {"output columns short", [](FilterRecord& r) { r.outRect.right -= 1; }, Unfiltered},
        {"mask rows short", [](FilterRecord& r) { r.maskRect.bottom -= 1; }, Unmasked},
        {"no mask data", [](FilterRecord& r) { r.maskData = nullptr; }, Unmasked},
    };
    for (const Case& c : cases) {
        PreviewHost host(plugInModeRGBColor, 3, 40, 30, 20, 10, 300);
        ASSERT_TRUE(AllocPreviewBuffers(&host.instance));
        std::vector<uint8_t> expected(600, 0);
        if (c.shows != Empty) {
            ComposePreview(&host.instance, c.shows == Unmasked);
            expected = host.Pixels();
        }
        // A mask of 0 would show the input; counted as none, the halftone shows.
        host.SetMask(0);
        host.record.autoMask = 1;
        std::memset(host.instance.previewPixels, 0xEE, 600);
        c.damage(host.record);
        ComposePreview(&host.instance, true);
        EXPECT_EQ(host.Pixels(), expected) << c.name;
        EXPECT_EQ(host.MaskAt(5, 10), c.shows == Empty ? 0 : c.shows == Unmasked ? 1 : 0) << c.name;
    }
}

// Without all its buffers nothing is touched, and nothing crashes.
TEST(PreviewComposition, MissingBufferLeavesThePaneAlone) {
    PreviewHost host(plugInModeGrayScale, 1, 40, 30, 20, 10);
    ASSERT_TRUE(AllocPreviewBuffers(&host.instance));
    FreeBlock(host.instance.previewMask);
    host.instance.previewMask = nullptr;
    std::memset(host.instance.previewPixels, 0xEE, 200);
    ComposePreview(&host.instance, true);
    EXPECT_EQ(host.Pixels(), std::vector<uint8_t>(200, 0xEE));
    EXPECT_TRUE(host.progress.empty());
}

// Every allocation of the buffers and of the full pass failing in turn: the
// buffers that were had stay with the instance (and go with the rest), a
// missing one leaves the pane untouched, a failing render the unfiltered
// region, a later attempt gets them all, and no block is left behind.
TEST(PreviewBuffers, AnyAllocationFailingLeavesThePreviewUsable) {
    bool completed = false;
    int renderFailures = 0;
    for (int successes = 0; successes < 200 && !completed; ++successes) {
        PreviewHost host(plugInModeRGBColor, 3, 40, 30, 20, 16, 300);
        host.instance.hasTransparency = 1;
        const size_t liveBefore = LiveBlockCount();
        FailAllocationAfter(successes);
        const bool allocated = AllocPreviewBuffers(&host.instance);
        if (allocated) ComposePreview(&host.instance, true);
        FailAllocationAfter(-1);

        const int held = (host.instance.previewPixels != nullptr) + (host.instance.previewMask != nullptr) +
                         (host.instance.transparency != nullptr);
        if (!allocated) {
            EXPECT_EQ(held, 2) << successes;
            EXPECT_FALSE(PreviewBuffersReady(&host.instance));
            ComposePreview(&host.instance, true);
            EXPECT_EQ(LiveBlockCount(), liveBefore + 2) << successes;
            EXPECT_TRUE(AllocPreviewBuffers(&host.instance));
            FreePreviewBuffers(&host.instance);
            EXPECT_EQ(LiveBlockCount(), liveBefore) << successes;
            continue;
        }
        EXPECT_EQ(held, 3);
        const std::vector<uint8_t> shown = host.Pixels();
        const OSErr renderResult = host.result;
        ComposePreview(&host.instance, false);
        if (renderResult == noErr) {
            completed = true;
            EXPECT_NE(shown, host.Pixels());
        } else {
            ++renderFailures;
            EXPECT_EQ(renderResult, memFullErr) << successes;
            EXPECT_EQ(shown, host.Pixels()) << successes;
        }
        EXPECT_EQ(LiveBlockCount(), liveBefore + 3) << successes;  // the render freed all it took
        FreePreviewBuffers(&host.instance);
        EXPECT_EQ(LiveBlockCount(), liveBefore) << successes;
        EXPECT_EQ(host.instance.previewPixels, nullptr);
        EXPECT_EQ(host.instance.previewMask, nullptr);
        EXPECT_EQ(host.instance.transparency, nullptr);
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(renderFailures, 0);
    RecordProperty("render_failure_points", renderFailures);
}

}  // namespace
