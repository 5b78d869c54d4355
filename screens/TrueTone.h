// True tone: the input corrected so that what a screen puts out is what went
// in. A screen's tone response (the mean grey it gives a flat grey) is
// measured by rendering flat patches through the screen's own renderer, for
// one plane's exact settings, and inverted into a lookup curve that the
// plane's tones go through before the render.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ScreenRender.h"

// Points of a curve over the tones 0..1: fine enough that 16-bit tones (1 in
// 32768) fall between points the curve interpolates.
constexpr int32_t kToneCurveSteps = 4096;

// The input tone that gives output tone k / kToneCurveSteps, for every k.
struct ToneCurve {
    float tones[kToneCurveSteps + 1];
};

// The flat patch a plane's response is measured on: a square of `side`
// samples inside a margin wide enough that the dots around the square are
// drawn whole, and the tones measured: `levels` + 1, evenly from 0 to 1.
struct TonePatch {
    int32_t side;
    int32_t margin;
    int32_t levels;
};
TonePatch TonePatchFor(const ScreenSettings& settings, int32_t plane);

// The mean tone (each sample within 0..1, as it is stored) that `renderer`
// gives the patch's square when every sample is `tone`, with the settings of
// plane `plane`. `work` holds (side + 2 margin)² samples. Tables shared by
// the patches of one measurement go in `tables`.
OSErr FlatPatchTone(const ScreenSettings& settings, int32_t plane, ScreenRenderer renderer, const TonePatch& patch,
                    double tone, float* work, ScreenTables* tables, double* mean);

// The curve that corrects plane `plane`'s tones for the screen `chooser` gives
// its kind: each tone maps to the input whose flat patch comes out at that
// tone moved by the settings' density (a positive density still lightens by
// as many percent points). The patches are rendered side by side on the
// render threads, with the same bits on any number. noErr, userCanceledErr
// (the monitor asked between patches) or memFullErr. A kind that screens
// nothing gets the identity.
OSErr MeasureToneCurve(const ScreenSettings& settings, int32_t plane, ScreenChooser chooser,
                       const RenderMonitor& monitor, ToneCurve* curve);

// The curve's tone for `tone`, interpolated between its points; tones outside
// 0..1 are taken at the nearest end.
float CorrectedTone(const ToneCurve& curve, float tone);
void CorrectTones(const ToneCurve& curve, float* tones, size_t count);

// The curves of one run's planes: a plane whose screen settings equal an
// earlier plane's shares its curve.
struct ToneCurves {
    ScreenSettings settings[kScreenPlanes];  // each plane's settings, its ruling and angle in every slot
    ToneCurve* curves[kScreenPlanes];
    int32_t count;
};
// The curve for plane `plane`, measured unless a plane with the same settings
// has one in `curves`. Null with *result set when it fails.
const ToneCurve* ToneCurveFor(ToneCurves* curves, const ScreenSettings& settings, int32_t plane,
                              ScreenChooser chooser, const RenderMonitor& monitor, OSErr* result);
void FreeToneCurves(ToneCurves* curves);
