#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/PixelPlanes.h"
#include "screens/Screens.h"
#include "tests/TestHost.h"

namespace {

struct PackCase {
    float tone;
    uint16_t eightBit;
    uint16_t sixteenBit;
};

TEST(PixelPlanes, PackRoundsHalfAwayAndClamps) {
    const PackCase cases[] = {
        {0.5f, 128, 16384}, {1.2f, 255, 32768}, {-0.3f, 0, 0}, {1.0f, 255, 32768},
        {0.0f, 0, 0},       {-0.001f, 0, 0},    {0.999f, 255, 32735},
    };
    for (const PackCase& c : cases) {
        for (int16_t mode : {plugInModeGrayScale, plugInModeGray16}) {
            TestHost host(mode, 1, 1, 1);
            FillColumnBytes(&host.record);
            float value = c.tone;
            float* planes[] = {&value};
            PackPlanes(&host.record, host.instance.processRect, host.depth(), 1, planes);
            EXPECT_EQ(host.Out(0, 0, 0), mode == plugInModeGrayScale ? c.eightBit : c.sixteenBit)
                << "tone " << c.tone << " mode " << mode;
        }
    }
}

// Rows longer than the runs the packing works in, of tones at and beside the
// half steps, out of range and of both signs: every sample as the rule gives
// it, whatever its place in a run.
TEST(PixelPlanes, PackGivesEveryToneTheRulesSample) {
    for (int16_t mode : {plugInModeRGBColor, plugInModeRGB48}) {
        const double maximum = mode == plugInModeRGB48 ? 32768.0 : 255.0;
        const int width = 1301;
        TestHost host(mode, 3, width, 2);
        FillColumnBytes(&host.record);
        std::vector<float> planes[3];
        for (int l = 0; l < 3; ++l)
            for (int i = 0; i < width * 2; ++i) {
                const double step = (double(i % 700) - 100.0) * (maximum < 256.0 ? 1.0 : 97.0) + 0.5;
                const float tone = float(step / maximum);
                const int nudge = (i / 700 + l) % 3;  // on the half step, or a float either side of it
                planes[l].push_back(nudge == 0 ? tone : std::nextafter(tone, nudge == 1 ? 2.0f : -2.0f));
            }
        const float* pointers[] = {planes[0].data(), planes[1].data(), planes[2].data()};
        PackPlanes(&host.record, host.instance.processRect, host.depth(), 3, pointers);
        int wrong = 0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < width; ++x)
                for (int l = 0; l < 3; ++l) {
                    const double scaled = double(planes[l][size_t(y * width + x)]) * maximum;
                    const double rounded = std::trunc(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
                    const int expected = int(rounded < 0.0 ? 0.0 : rounded > maximum ? maximum : rounded);
                    wrong += host.Out(x, y, l) != expected;
                }
        EXPECT_EQ(wrong, 0) << "mode " << mode;
    }
}

TEST(PixelPlanes, UnpackScalesSamples) {
    TestHost eight(plugInModeGrayScale, 1, 3, 1);
    eight.SetIn(0, 0, 0, 0);
    eight.SetIn(1, 0, 0, 128);
    eight.SetIn(2, 0, 0, 255);
    FillColumnBytes(&eight.record);
    std::vector<float> plane(3);
    float* planes[] = {plane.data()};
    UnpackPlanes(&eight.record, eight.instance.processRect, 1, 1, planes);
    EXPECT_EQ(plane[0], 0.0f);
    EXPECT_EQ(plane[1], float(128.0 * (1.0 / 255.0)));
    EXPECT_EQ(plane[2], 1.0f);

    TestHost sixteen(plugInModeGray16, 1, 2, 1);
    sixteen.SetIn(0, 0, 0, 32768);
    sixteen.SetIn(1, 0, 0, 16384);
    FillColumnBytes(&sixteen.record);
    UnpackPlanes(&sixteen.record, sixteen.instance.processRect, 2, 1, planes);
    EXPECT_EQ(plane[0], 1.0f);
    EXPECT_EQ(plane[1], 0.5f);
}

// Every 8-bit and every 16-bit sample value comes back bit-identical.
TEST(PixelPlanes, UnchangedPlanesRoundTripExactly) {
    for (int16_t mode : {plugInModeGrayScale, plugInModeGray16}) {
        const int maximum = mode == plugInModeGrayScale ? 255 : 32768;
        const int width = 256;
        const int height = (maximum + width) / width;
        TestHost host(mode, 1, width, height);
        for (int i = 0; i < width * height; ++i) host.SetIn(i % width, i / width, 0, uint16_t(i % (maximum + 1)));
        FillColumnBytes(&host.record);
        std::vector<float> plane(size_t(width) * size_t(height));
        float* planes[] = {plane.data()};
        UnpackPlanes(&host.record, host.instance.processRect, host.depth(), 1, planes);
        host.output.assign(host.output.size(), 0xAB);
        PackPlanes(&host.record, host.instance.processRect, host.depth(), 1, planes);
        EXPECT_EQ(host.output, host.input) << "mode " << mode;
    }
}

TEST(PixelPlanes, ColumnBytesFilledOnlyWhenNotPositive) {
    TestHost host(plugInModeRGB48, 3, 2, 2);
    host.record.inColumnBytes = 0;
    host.record.outColumnBytes = -4;
    FillColumnBytes(&host.record);
    EXPECT_EQ(host.record.inColumnBytes, 6);
    EXPECT_EQ(host.record.outColumnBytes, 6);
    host.record.inColumnBytes = 10;
    FillColumnBytes(&host.record);
    EXPECT_EQ(host.record.inColumnBytes, 10);
}

TEST(PixelPlanes, BytesPerSampleByMode) {
    // Every 16-bit mode has 2-byte samples, CMYK64 and Lab48 included: read
    // byte by byte they would be halftoned as twice as many 8-bit samples.
    for (int16_t mode : {plugInModeGray16, plugInModeRGB48, plugInModeLab48, plugInModeCMYK64,
                         plugInModeDeepMultichannel, plugInModeDuotone16})
        EXPECT_EQ(BytesPerSample(mode), 2) << mode;
    for (int16_t mode : {plugInModeGrayScale, plugInModeIndexedColor, plugInModeRGBColor, plugInModeCMYKColor,
                         plugInModeMultichannel, plugInModeDuotone, plugInModeLabColor})
        EXPECT_EQ(BytesPerSample(mode), 1) << mode;
}

struct LayoutCase {
    int16_t mode;
    int16_t planes;
    int layoutClass;
};

TEST(PixelPlanes, ClassifiesModeAndExtraChannels) {
    const LayoutCase cases[] = {
        {plugInModeRGBColor, 3, 1},  {plugInModeRGBColor, 4, 2},     {plugInModeGrayScale, 1, 3},
        {plugInModeGrayScale, 2, 4}, {plugInModeCMYKColor, 4, 5},    {plugInModeCMYKColor, 6, 6},
        {plugInModeLabColor, 3, 7},  {plugInModeLabColor, 4, 8},     {plugInModeRGB48, 3, 9},
        {plugInModeRGB48, 5, 10},    {plugInModeGray16, 1, 11},      {plugInModeGray16, 2, 12},
        {plugInModeCMYK64, 4, 13},   {plugInModeCMYK64, 5, 14},      {plugInModeLab48, 3, 15},
        {plugInModeLab48, 4, 16},    {plugInModeMultichannel, 6, 0}, {plugInModeIndexedColor, 1, 0},
        {plugInModeDuotone, 1, 0},
    };
    for (const LayoutCase& c : cases) {
        FilterRecord record{};
        record.imageMode = c.mode;
        record.planes = c.planes;
        EXPECT_EQ(ClassifyImageLayout(&record), c.layoutClass) << "mode " << c.mode << " planes " << c.planes;
    }
}

// Ten channels: only the first eight are touched, but the pixel stride stays ten.
TEST(PixelPlanes, TenPlanesTouchEightAndKeepStride) {
    TestHost host(plugInModeMultichannel, 10, 3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 10; ++c) host.SetIn(x, y, c, uint16_t(10 * c + x + 3 * y));
    FillColumnBytes(&host.record);
    std::vector<std::vector<float>> storage(8, std::vector<float>(6));
    float* planes[8];
    for (int l = 0; l < 8; ++l) planes[l] = storage[size_t(l)].data();
    UnpackPlanes(&host.record, host.instance.processRect, 1, 8, planes);
    for (int l = 0; l < 8; ++l) EXPECT_EQ(storage[size_t(l)][4], float(double(10 * l + 4) * (1.0 / 255.0)));
    for (auto& plane : storage) plane.assign(6, 1.0f);
    PackPlanes(&host.record, host.instance.processRect, 1, 8, planes);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            for (int c = 0; c < 8; ++c) EXPECT_EQ(host.Out(x, y, c), 255);
            EXPECT_EQ(host.Out(x, y, 8), 80 + x + 3 * y);
            EXPECT_EQ(host.Out(x, y, 9), 90 + x + 3 * y);
        }
}

// A processing rectangle inside the buffers touches only its own pixels.
TEST(PixelPlanes, SubRectangleUsesRowAndColumnOffsets) {
    TestHost host(plugInModeRGBColor, 3, 4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) host.SetIn(x, y, 1, uint16_t(x + 10 * y));
    FillColumnBytes(&host.record);
    const Rect rect{1, 2, 3, 4};
    std::vector<float> storage[3] = {std::vector<float>(4), std::vector<float>(4), std::vector<float>(4)};
    float* planes[] = {storage[0].data(), storage[1].data(), storage[2].data()};
    UnpackPlanes(&host.record, rect, 1, 3, planes);
    EXPECT_EQ(storage[1][0], float(12.0 * (1.0 / 255.0)));
    EXPECT_EQ(storage[1][3], float(23.0 * (1.0 / 255.0)));
    for (auto& plane : storage) plane.assign(4, 1.0f);
    PackPlanes(&host.record, rect, 1, 3, planes);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inside = y >= 1 && x >= 2;
            EXPECT_EQ(host.Out(x, y, 0), inside ? 255 : 0) << x << "," << y;
        }
}

// A host may space its pixels wider than their samples (RGB in 4 bytes, RGB48
// in 8). The halftone of such a buffer is the one of the same image packed
// tightly, and the padding bytes are left as the host had them.
TEST(PixelPlanes, PaddedPixelsRenderLikePackedOnes) {
    struct PaddedCase {
        int16_t mode;
        int16_t type;
        int16_t antialias;
    };
    const PaddedCase cases[] = {
        {plugInModeRGBColor, 0, 0}, {plugInModeRGBColor, 1, 1}, {plugInModeRGB48, 0, 1}, {plugInModeRGB48, 1, 0}};
    constexpr int kWidth = 60;
    constexpr int kHeight = 20;
    constexpr uint8_t kPadding = 0x5A;
    for (const PaddedCase& c : cases) {
        TestHost packed(c.mode, 3, kWidth, kHeight, 300);
        // The padded host's buffers hold four channels per pixel, of which the
        // image uses three.
        TestHost padded(c.mode, 4, kWidth, kHeight, 300);
        const int depth = packed.depth();
        const int maximum = depth == 1 ? 255 : 32768;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const uint16_t value = uint16_t((x * 37 + y * 101 + ch * 59) * 7 % (maximum + 1));
                    if (ch < 3) packed.SetIn(x, y, ch, value);
                    padded.SetIn(x, y, ch, ch < 3 ? value : uint16_t(kPadding));
                }
        padded.record.planes = 3;
        padded.record.inColumnBytes = 4 * depth;
        padded.record.outColumnBytes = 4 * depth;
        for (TestHost* host : {&packed, &padded}) {
            host->parameters.type = c.type;
            host->parameters.lines = 30;
            host->parameters.antialias = c.antialias;
            host->parameters.aaQuality = 3;
        }
        RunHalftone(&packed.instance);
        RunHalftone(&padded.instance);
        ASSERT_EQ(packed.result, noErr);
        ASSERT_EQ(padded.result, noErr);
        int differing = 0;
        int paddingChanged = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t pixel = size_t(y) * size_t(padded.record.outRowBytes) + size_t(x) * 4 * depth;
                for (int ch = 0; ch < 3; ++ch) {
                    uint16_t value = padded.output[pixel + ch * depth];
                    if (depth == 2) std::memcpy(&value, &padded.output[pixel + ch * depth], 2);
                    if (value != packed.Out(x, y, ch)) ++differing;
                }
                for (int b = 0; b < depth; ++b)
                    if (padded.output[pixel + 3 * depth + b] != (b == 0 ? kPadding : 0)) ++paddingChanged;
            }
        EXPECT_EQ(differing, 0) << "mode " << c.mode << " type " << c.type;
        EXPECT_EQ(paddingChanged, 0) << "mode " << c.mode << " type " << c.type;
    }
}

}  // namespace
