// True tone: the curve measured on flat patches of a screen makes that
// screen's output tone the input's, whatever the screen's settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/RenderThreads.h"
#include "core/ScreenSettings.h"
#include "core/HalftoneImage.h"
#include "screens/Screens.h"
#include "screens/TrueTone.h"

namespace {

// The defaults, with a cell of `cell` pixels at every plane's angle `angle`.
ScreenSettings Settings(ScreenKind kind, double cell, double angle, bool accurate) {
    FilterParameters block;
    SetDefaultParameters(&block, 72 << 16);
    ScreenSettings s = ScreenSettingsFromParameters(block, 72.0);
    s.kind = kind;
    s.resolution = cell * s.lines[0];
    for (int plane = 0; plane < kScreenPlanes; ++plane) s.angles[plane] = angle;
    s.antialias = true;
    s.accurateDensity = accurate;
    s.trueTone = true;
    return s;
}

std::unique_ptr<ToneCurve> Measure(const ScreenSettings& s, OSErr* result = nullptr,
                                   const RenderMonitor& monitor = kUnwatchedRender) {
    auto curve = std::make_unique<ToneCurve>();
    const OSErr r = MeasureToneCurve(s, 0, ScreenRendererFor, monitor, curve.get());
    if (result != nullptr) *result = r;
    return curve;
}

// A flat plane of `tone` somewhere else in the image than the patches, at
// least 360 samples wide, corrected by `curve` (unless null) and screened; the
// mean of its square inside a margin (the screen's own edges left out).
double ScreenedFlatTone(const ScreenSettings& s, double tone, const ToneCurve* curve) {
    const TonePatch patch = TonePatchFor(s, 0);
    // Whole patches, so that a screen that repeats is measured exactly here too.
    const int32_t inside = patch.side * ((360 + patch.side - 1) / patch.side), side = inside + 2 * patch.margin;
    std::vector<float> samples(size_t(side) * size_t(side), float(tone));
    if (curve != nullptr) CorrectTones(*curve, samples.data(), samples.size());
    ScreenPlane plane = WholeScreenPlane(samples.data(), side, side, 0);
    plane.left = 37;
    plane.top = 11;
    EXPECT_EQ(ScreenRendererFor(s)(s, plane, kUnwatchedRender, nullptr), noErr);
    double sum = 0.0;
    for (int32_t y = patch.margin; y < patch.margin + inside; ++y)
        for (int32_t x = patch.margin; x < patch.margin + inside; ++x) {
            const double value = samples[size_t(y) * size_t(side) + size_t(x)];
            sum += value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
        }
    return sum / (double(inside) * double(inside));
}

struct ToneCase {
    ScreenKind kind;
    double cell;
    double angle;
    bool accurate;
    int32_t aaQuality;
    DotShape shape = DotShape::Round;
};

std::string Describe(const ToneCase& c) {
    return std::string(c.kind == ScreenKind::RotatedDots ? "dot1" : "dot2") + " " + DotShapeName(c.shape) +
           " cell " + std::to_string(c.cell) +
           " angle " + std::to_string(c.angle) + (c.accurate ? " accurate" : "") + " quality " +
           std::to_string(c.aaQuality);
}

// Flat greys 0, 0.05, ..., 1 come out within 0.01 of themselves.
void ExpectFlatGreysKept(const std::vector<ToneCase>& cases) {
    for (const ToneCase& c : cases) {
        ScreenSettings s = Settings(c.kind, c.cell, c.angle, c.accurate);
        s.aaQuality = c.aaQuality;
        s.shape = c.shape;
        const auto curve = Measure(s);
        double worst = 0.0, worstGrey = 0.0;
        for (int k = 0; k <= 20; ++k) {
            const double grey = k / 20.0;
            const double error = std::fabs(ScreenedFlatTone(s, grey, curve.get()) - grey);
            if (error > worst) worst = error, worstGrey = grey;
        }
        EXPECT_LE(worst, 0.01) << Describe(c) << " at grey " << worstGrey;
    }
}

TEST(TrueTone, FlatGreysComeOutAsTheyWentIn) {
    std::vector<ToneCase> cases;
    for (const ScreenKind kind : {ScreenKind::RotatedDots, ScreenKind::ThresholdTiles})
        for (const bool accurate : {false, true})
            for (const double cell : {4.0, 5.0, 10.0, 20.0})
                for (const double angle : {0.0, 15.0, 45.0, 75.0}) {
                    // At two sub-samples per axis a 4- or 5-pixel round dot
                    // grows by 4 to 8 sub-samples at a time (its cell is
                    // symmetric about the diagonal), steps of up to 0.03 in
                    // tone, so that no input gives the greys between: such
                    // cells are held to 0.01 from four sub-samples on.
                    cases.push_back({kind, cell, angle, accurate, cell < 10.0 ? 4 : 2});
                }
    ExpectFlatGreysKept(cases);
}

// The dot shapes too, on both lattices.
TEST(TrueTone, EveryShapeKeepsFlatGreys) {
    std::vector<ToneCase> cases;
    for (const DotShape shape : {DotShape::Ellipse, DotShape::Square, DotShape::Diamond, DotShape::Line, DotShape::Cross})
        for (const bool accurate : {false, true})
            for (const double cell : {4.0, 5.0, 10.0, 20.0})
                for (const double angle : {0.0, 22.5, 45.0})
                    cases.push_back({ScreenKind::RotatedDots, cell, angle, accurate, cell < 10.0 ? 4 : 2, shape});
    ExpectFlatGreysKept(cases);
}

// Without the curve the same screens are far off: the table above tests the
// correction, not a screen that needed none.
TEST(TrueTone, TheDefaultsNeedIt) {
    const ScreenSettings s = Settings(ScreenKind::RotatedDots, 5.0, 45.0, false);
    EXPECT_GT(ScreenedFlatTone(s, 0.25, nullptr) - 0.25, 0.1);
    const auto curve = Measure(s);
    EXPECT_NEAR(ScreenedFlatTone(s, 0.25, curve.get()), 0.25, 0.01);
}

// The density still moves the tone by its percent points, and the curve
// rises, from black to white.
TEST(TrueTone, DensityShiftsTheTargetAndTheCurveRises) {
    ScreenSettings s = Settings(ScreenKind::ThresholdTiles, 10.0, 15.0, false);
    s.density = 10;
    const auto curve = Measure(s);
    for (const double grey : {0.1, 0.4, 0.8}) EXPECT_NEAR(ScreenedFlatTone(s, grey, curve.get()), grey + 0.1, 0.01);
    EXPECT_NEAR(ScreenedFlatTone(s, 0.95, curve.get()), 1.0, 0.01);
    for (int32_t k = 1; k <= kToneCurveSteps; ++k) ASSERT_LE(curve->tones[k - 1], curve->tones[k]) << k;
    EXPECT_EQ(CorrectedTone(*curve, -1.0f), curve->tones[0]);
    EXPECT_EQ(CorrectedTone(*curve, 2.0f), curve->tones[kToneCurveSteps]);
}

// The curve's bits as a number, FNV-1a over its floats' bytes.
uint64_t CurveHash(const ToneCurve& curve) {
    uint64_t hash = 14695981039346656037ull;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(curve.tones);
    for (size_t k = 0; k < sizeof curve.tones; ++k) hash = (hash ^ bytes[k]) * 1099511628211ull;
    return hash;
}

// The same curve, bit for bit, on one thread or several, and in every build
// (the hashes are the native build's).
TEST(TrueTone, TheCurveDoesNotDependOnTheThreadsOrTheBuild) {
    const uint64_t hashes[2] = {10784338907569475548ull, 11094845515327010542ull};
    for (const ScreenKind kind : {ScreenKind::RotatedDots, ScreenKind::ThresholdTiles}) {
        ScreenSettings s = Settings(kind, 6.0, 30.0, true);
        s.invert = true;
        SetRenderThreadCount(1);
        const auto one = Measure(s);
        SetRenderThreadCount(5);
        const auto five = Measure(s);
        SetRenderThreadCount(0);
        EXPECT_EQ(std::memcmp(one->tones, five->tones, sizeof one->tones), 0);
        EXPECT_EQ(CurveHash(*one), hashes[kind == ScreenKind::ThresholdTiles]);
    }
}

TEST(TrueTone, AStopEndsTheMeasurement) {
    int asked = 0;
    const RenderMonitor stopAtOnce{[](void* context) { return ++*static_cast<int*>(context) > 0; }, nullptr, &asked};
    OSErr result = noErr;
    Measure(Settings(ScreenKind::RotatedDots, 10.0, 15.0, false), &result, stopAtOnce);
    EXPECT_EQ(result, userCanceledErr);
    EXPECT_GT(asked, 0);
}

// Planes whose screens are the same share one curve; another angle gets its own.
TEST(TrueTone, PlanesWithOneScreenShareACurve) {
    ScreenSettings s = Settings(ScreenKind::RotatedDots, 5.0, 45.0, false);
    s.angles[2] = 15.0;
    ToneCurves curves{};
    OSErr result = noErr;
    const ToneCurve* first = ToneCurveFor(&curves, s, 0, ScreenRendererFor, kUnwatchedRender, &result);
    const ToneCurve* second = ToneCurveFor(&curves, s, 1, ScreenRendererFor, kUnwatchedRender, &result);
    const ToneCurve* third = ToneCurveFor(&curves, s, 2, ScreenRendererFor, kUnwatchedRender, &result);
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, third);
    EXPECT_EQ(curves.count, 2);
    FreeToneCurves(&curves);
    // A kind that screens nothing passes every tone as it is.
    s.kind = ScreenKind::None;
    const auto identity = Measure(s);
    EXPECT_EQ(CorrectedTone(*identity, 0.3f), 0.3f);
}

// The engine's own call corrects each plane by its screen's curve: an RGB
// image of flat greys, 8 and 16 bits, with an alpha channel left alone,
// comes out with each plane's mean grey its own; without the flag the bytes
// are the plain screen's.
TEST(TrueTone, TheEngineCorrectsEachPlaneByItsScreen) {
    constexpr int32_t kSide = 200;
    const double greys[3] = {0.1, 0.25, 0.6};
    for (const int depth : {1, 2}) {
        ScreenSettings s = Settings(ScreenKind::RotatedDots, 6.0, 0.0, false);
        s.angles[0] = 15.0;
        s.angles[1] = 75.0;
        s.angles[2] = 45.0;
        const auto makeImage = [&]() {
            std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4 * depth);
            for (size_t p = 0; p < size_t(kSide) * kSide; ++p)
                for (int c = 0; c < 4; ++c) {
                    const double tone = c < 3 ? greys[c] : 0.5;
                    if (depth == 1) {
                        pixels[p * 4 + size_t(c)] = uint8_t(tone * 255.0 + 0.5);
                    } else {
                        const uint16_t value = uint16_t(tone * 32768.0 + 0.5);
                        std::memcpy(&pixels[(p * 4 + size_t(c)) * 2], &value, 2);
                    }
                }
            return pixels;
        };
        const auto run = [&](bool trueTone, std::vector<uint8_t>* pixels) {
            s.trueTone = trueTone;
            const ImageView view{pixels->data(), kSide, kSide, ptrdiff_t(kSide) * 4 * depth, 4, 3, depth, 0, 0, {}};
            return HalftoneImage(s, view, kUnwatchedRender);
        };
        const auto mean = [&](const std::vector<uint8_t>& pixels, int c) {
            const int32_t margin = 12;
            double sum = 0.0;
            for (int32_t y = margin; y < kSide - margin; ++y)
                for (int32_t x = margin; x < kSide - margin; ++x) {
                    const size_t at = (size_t(y) * kSide + size_t(x)) * 4 + size_t(c);
                    if (depth == 1) {
                        sum += pixels[at] / 255.0;
                    } else {
                        uint16_t value;
                        std::memcpy(&value, &pixels[at * 2], 2);
                        sum += value / 32768.0;
                    }
                }
            return sum / (double(kSide - 2 * margin) * double(kSide - 2 * margin));
        };
        std::vector<uint8_t> corrected = makeImage(), plain = makeImage();
        ASSERT_EQ(run(true, &corrected), noErr);
        ASSERT_EQ(run(false, &plain), noErr);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(mean(corrected, c), greys[c], 0.01) << depth << " " << c;
            EXPECT_GT(std::fabs(mean(plain, c) - greys[c]), 0.03) << depth << " " << c;
        }
        const std::vector<uint8_t> source = makeImage();
        for (size_t p = 0; p < size_t(kSide) * kSide; ++p)
            EXPECT_EQ(std::memcmp(&corrected[(p * 4 + 3) * depth], &source[(p * 4 + 3) * depth], depth), 0);
    }
}
}  // namespace
