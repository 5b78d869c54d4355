#include "screens/TrueTone.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "core/RenderThreads.h"
#include "screens/ScreenTables.h"
#include "screens/Type0Screen.h"

namespace {
// The measured square holds this many cells along each side (fewer, down to
// kFewestCellsPerSide, where they would make it larger than kLargeSide), and
// the patches of one measurement about this many samples' work in all (a
// sample costs its sub-samples with anti-aliasing): small cells are cheap
// and their coarse levels want many tones; large ones are smooth.
constexpr double kCellsPerSide = 12.0;
constexpr int32_t kSmallestSide = 160;
constexpr double kLargeSide = 768.0;
constexpr double kFewestCellsPerSide = 4.0;
constexpr int64_t kSmallestRepeats = 32;
constexpr double kWorkPerMeasurement = 64.0 * 1024.0 * 1024.0;
constexpr int32_t kFewestLevels = 32;
constexpr int32_t kMostLevels = 128;

// The settings of plane `plane` in every plane's slot, so that two planes
// with the same screen compare equal byte for byte.
ScreenSettings PlaneSettings(const ScreenSettings& settings, int32_t plane) {
    ScreenSettings own;
    std::memcpy(&own, &settings, sizeof own);
    for (int32_t k = 0; k < kScreenPlanes; ++k) {
        own.lines[k] = settings.lines[plane];
        own.angles[k] = settings.angles[plane];
    }
    return own;
}

double CellPixels(const ScreenSettings& settings, int32_t plane) {
    return settings.resolution / settings.lines[plane] * (1.0 + settings.scale * 0.01);
}

// A measured point of the response: a flat patch's tone and its mean, and
// whether the response runs straight from it to the next point.
struct ResponsePoint {
    double tone;
    double mean;
    bool straightOn;
    bool fresh;  // measured in the latest round
};

// Between two measured tones the response is split at the middle tone until
// the middle's mean lies within kStraightness of the line between them (the
// response is then taken as straight there), or the rise is at most
// kSmallRise, or the two are no more than kNarrowestRise apart: then the rise
// is a step of the screen's levels (a sub-sample more or less in every dot).
constexpr double kStraightness = 0.0005;
constexpr double kSmallRise = 0.002;
constexpr double kNarrowestRise = 1.0 / 65536.0;
constexpr int32_t kMostSplits = 16;

// The input tone whose response comes nearest `target`, between the
// measured points, whose means rise with their tones.
double InverseTone(const std::vector<ResponsePoint>& response, double target) {
    if (!(target > response.front().mean)) return response.front().tone;
    if (target >= response.back().mean) {
        // The first tone that reaches the top.
        size_t k = response.size() - 1;
        while (k > 0 && response[k - 1].mean >= target) --k;
        return response[k].tone;
    }
    // The first point at or above the target, found by halving.
    size_t low = 0, high = response.size() - 1;  // mean[low] < target <= mean[high]
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        (response[middle].mean < target ? low : high) = middle;
    }
    const ResponsePoint& below = response[low];
    const ResponsePoint& above = response[high];
    const double rise = above.mean - below.mean;
    // A step of the screen's levels: the nearer level, since no tone gives
    // one between them.
    if (!below.straightOn && rise > kSmallRise)
        return target - below.mean < above.mean - target ? below.tone : above.tone;
    return below.tone + (above.tone - below.tone) * (target - below.mean) / rise;
}

// The side of the smallest square of samples that the screen repeats on
// along both axes, 0 when it has none (a lattice at an irrational slope, or
// steps that are not whole pixels). Such a square, or a whole number of
// them, measures the tone of the endless screen exactly; any other square
// cuts its dots at its edges, and cuts them all alike when the lattice lies
// along the axes.
int64_t RepeatingSide(const ScreenSettings& settings, int32_t plane) {
    if (settings.kind == ScreenKind::RotatedDots) {
        const ScreenGeometry g = Type0Lattice(settings, plane);
        if (g.ux != std::floor(g.ux) || g.uy != std::floor(g.uy)) return 0;
        // The lattice of the whole steps (ux, uy) and (-uy, ux) holds
        // (side, 0) first at side = (ux² + uy²) / gcd(ux, uy).
        int64_t a = int64_t(std::fabs(g.ux)), b = int64_t(std::fabs(g.uy));
        const int64_t norm = a * a + b * b;
        while (b != 0) {
            const int64_t r = a % b;
            a = b;
            b = r;
        }
        return a == 0 ? 0 : norm / a;
    }
    if (settings.kind == ScreenKind::ThresholdTiles) {
        // The tiles lie along the axes when the angle plus 45 is a right
        // angle: a checkerboard of two tiles of the rounded cell size.
        const double turned = std::fmod(settings.angles[plane] + 45.0, 90.0);
        if (turned != 0.0) return 0;
        const double cellSize = settings.resolution / settings.lines[plane] * 0.7071067811865475 *
                                (settings.scale * 0.01 + 1.0);
        return 2 * int64_t(cellSize + 0.5);
    }
    return 0;
}
}  // namespace

TonePatch TonePatchFor(const ScreenSettings& settings, int32_t plane) {
    const double cell = std::fmax(CellPixels(settings, plane), 3.0);
    TonePatch patch{};
    // Large cells average over fewer of them, each of many samples.
    const double cells = std::fmax(kFewestCellsPerSide, std::fmin(kCellsPerSide, kLargeSide / cell));
    patch.side = int32_t(std::ceil(std::fmax(cells * cell, double(kSmallestSide))));
    // A screen that repeats measures exactly on whole repeats, and needs
    // few: as many as make kSmallestRepeats samples.
    const int64_t repeat = RepeatingSide(settings, plane);
    if (repeat > 0 && repeat <= 2 * int64_t(patch.side))
        patch.side = int32_t(repeat * ((kSmallestRepeats + repeat - 1) / repeat));
    // A dot reaches at most its cell's half diagonal and a few samples of
    // rounding from its centre; the centres nearest the square lie within
    // half a cell of it.
    patch.margin = int32_t(std::ceil(cell)) + 4;
    const double subSamples = settings.antialias ? double(settings.aaQuality) * settings.aaQuality : 1.0;
    const double extent = double(patch.side) + 2.0 * patch.margin;
    const double levels = kWorkPerMeasurement / (extent * extent * subSamples);
    patch.levels = levels < kFewestLevels ? kFewestLevels : levels > kMostLevels ? kMostLevels : int32_t(levels);
    return patch;
}

OSErr FlatPatchTone(const ScreenSettings& settings, int32_t plane, ScreenRenderer renderer, const TonePatch& patch,
                    double tone, float* work, ScreenTables* tables, double* mean) {
    const int32_t extent = patch.side + 2 * patch.margin;
    const size_t samples = size_t(extent) * size_t(extent);
    for (size_t k = 0; k < samples; ++k) work[k] = float(tone);
    // The patch lies at the image's corner, the measured square inside its margin.
    const ScreenPlane patchPlane = WholeScreenPlane(work, extent, extent, plane);
    const OSErr result = renderer(settings, patchPlane, kUnwatchedRender, tables);
    if (result != noErr) return result;
    double sum = 0.0;
    for (int32_t y = patch.margin; y < patch.margin + patch.side; ++y) {
        const float* row = work + size_t(y) * size_t(extent);
        for (int32_t x = patch.margin; x < patch.margin + patch.side; ++x) {
            const double value = row[x];
            sum += value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
        }
    }
    *mean = sum / (double(patch.side) * double(patch.side));
    return noErr;
}

OSErr MeasureToneCurve(const ScreenSettings& settings, int32_t plane, ScreenChooser chooser,
                       const RenderMonitor& monitor, ToneCurve* curve) {
    const ScreenRenderer renderer = chooser(settings);
    if (renderer == nullptr) {
        for (int32_t k = 0; k <= kToneCurveSteps; ++k) curve->tones[k] = float(double(k) / kToneCurveSteps);
        return noErr;
    }
    const ScreenSettings own = PlaneSettings(settings, plane);
    const TonePatch patch = TonePatchFor(own, plane);
    const int32_t extent = patch.side + 2 * patch.margin;
    const int threads = RenderThreadCount();
    std::vector<ResponsePoint> response;
    std::vector<double> tones;  // the tones of the next patches
    std::vector<float*> work;
    std::vector<ResponsePoint> measured;
    std::vector<OSErr> results;
    try {
        work.assign(size_t(threads), nullptr);
        for (int32_t level = 0; level <= patch.levels; ++level) tones.push_back(double(level) / patch.levels);
    } catch (...) {
        return memFullErr;
    }
    ScreenTables tables{};
    OSErr outcome = noErr;
    // The patches at evenly spread tones, then at the middles of the rises
    // that are too steep to be straight, until none is left.
    for (int32_t split = 0; split <= kMostSplits && !tones.empty() && outcome == noErr; ++split) {
        // Asked before each round too: the threads may finish a round's
        // patches before the calling thread's watch has a turn.
        if (MonitorStops(monitor)) {
            outcome = userCanceledErr;
            break;
        }
        try {
            measured.assign(tones.size(), ResponsePoint{0.0, 0.0, false, true});
            results.assign(tones.size(), noErr);
        } catch (...) {
            outcome = memFullErr;
            break;
        }
        const bool finished = RunOnRenderThreads(
            int32_t(tones.size()), threads,
            [&](int32_t item, int slot, const RenderPoll&) {
                float*& samples = work[size_t(slot)];
                if (samples == nullptr)
                    samples = static_cast<float*>(AllocateBlock(size_t(extent) * size_t(extent) * sizeof(float)));
                if (samples == nullptr) {
                    results[size_t(item)] = memFullErr;
                    return;
                }
                // Each patch on its own thread alone: they are many and small.
                const int outerShare = CallingThreadShare();
                SetCallingThreadShare(1);
                ResponsePoint& point = measured[size_t(item)];
                point.tone = tones[size_t(item)];
                results[size_t(item)] =
                    FlatPatchTone(own, plane, renderer, patch, point.tone, samples, &tables, &point.mean);
                SetCallingThreadShare(outerShare);
            },
            [&](int32_t) { return !MonitorStops(monitor); });
        if (!finished) {
            outcome = userCanceledErr;
            break;
        }
        for (const OSErr result : results)
            if (result != noErr) outcome = result;
        if (outcome != noErr) break;
        MonitorProgress(monitor, int32_t(99 * (split + 1) / (kMostSplits + 1)));
        try {
            std::vector<ResponsePoint> merged;
            merged.reserve(response.size() + measured.size());
            size_t a = 0, b = 0;
            while (a < response.size() || b < measured.size())
                merged.push_back(b == measured.size() || (a < response.size() && response[a].tone < measured[b].tone)
                                     ? response[a++]
                                     : measured[b++]);
            response.swap(merged);
            // Each sample's output rises with its tone, so the response does;
            // a screen that did not would still be searched as if it did.
            for (size_t k = 1; k < response.size(); ++k)
                if (response[k].mean < response[k - 1].mean) response[k].mean = response[k - 1].mean;
            // A middle on the line between its neighbours makes both halves straight.
            for (size_t k = 1; k + 1 < response.size() && split > 0; ++k) {
                ResponsePoint& middle = response[k];
                if (!middle.fresh) continue;
                const double line = (response[k - 1].mean + response[k + 1].mean) * 0.5;
                if (std::fabs(middle.mean - line) <= kStraightness) response[k - 1].straightOn = middle.straightOn = true;
            }
            tones.clear();
            for (size_t k = 1; k < response.size(); ++k) {
                response[k - 1].fresh = false;
                const ResponsePoint& below = response[k - 1];
                const ResponsePoint& above = response[k];
                if (!below.straightOn && above.mean - below.mean > kSmallRise &&
                    above.tone - below.tone > kNarrowestRise)
                    tones.push_back((below.tone + above.tone) * 0.5);
            }
            response.back().fresh = false;
        } catch (...) {
            outcome = memFullErr;
        }
    }
    for (float* samples : work) FreeBlock(samples);
    FreeScreenTables(&tables);
    if (outcome != noErr) return outcome;
    const double shift = settings.density * 0.01;
    for (int32_t k = 0; k <= kToneCurveSteps; ++k) {
        const double wanted = double(k) / kToneCurveSteps + shift;
        curve->tones[k] = float(InverseTone(response, wanted < 0.0 ? 0.0 : wanted > 1.0 ? 1.0 : wanted));
    }
    return noErr;
}

float CorrectedTone(const ToneCurve& curve, float tone) {
    if (!(tone > 0.0f)) return curve.tones[0];
    if (tone >= 1.0f) return curve.tones[kToneCurveSteps];
    const double position = double(tone) * kToneCurveSteps;
    const int32_t k = int32_t(position);
    const double fraction = position - k;
    const double low = curve.tones[k], high = curve.tones[k + 1];
    return float(low + (high - low) * fraction);
}

void CorrectTones(const ToneCurve& curve, float* tones, size_t count) {
    for (size_t k = 0; k < count; ++k) tones[k] = CorrectedTone(curve, tones[k]);
}

const ToneCurve* ToneCurveFor(ToneCurves* curves, const ScreenSettings& settings, int32_t plane,
                              ScreenChooser chooser, const RenderMonitor& monitor, OSErr* result) {
    const ScreenSettings own = PlaneSettings(settings, plane);
    for (int32_t k = 0; k < curves->count; ++k)
        if (std::memcmp(&curves->settings[k], &own, sizeof own) == 0) return curves->curves[k];
    if (curves->count >= kScreenPlanes) {
        *result = memFullErr;
        return nullptr;
    }
    ToneCurve* curve = static_cast<ToneCurve*>(AllocateBlock(sizeof(ToneCurve)));
    if (curve == nullptr) {
        *result = memFullErr;
        return nullptr;
    }
    *result = MeasureToneCurve(settings, plane, chooser, monitor, curve);
    if (*result != noErr) {
        FreeBlock(curve);
        return nullptr;
    }
    std::memcpy(&curves->settings[curves->count], &own, sizeof own);
    curves->curves[curves->count++] = curve;
    return curve;
}

void FreeToneCurves(ToneCurves* curves) {
    for (int32_t k = 0; k < curves->count; ++k) FreeBlock(curves->curves[k]);
    curves->count = 0;
}
