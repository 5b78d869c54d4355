#include "screens/Screens.h"

#include "screens/ScreenTables.h"
#include "screens/SpotScreen.h"
#include "screens/TrueTone.h"
#include "screens/Type0Screen.h"
#include "screens/Type1Screen.h"

ScreenRenderer ScreenRendererFor(const ScreenSettings& settings) {
    switch (settings.kind) {
        case ScreenKind::RotatedDots:
            return settings.shape == DotShape::Round ? RenderType0Screen : RenderSpotScreen;
        case ScreenKind::ThresholdTiles: return RenderType1Screen;
        default: return nullptr;
    }
}

void RunHalftone(InstanceData* instance) {
    // The planes share the screen tables they build; the run frees them
    // however it ends.
    ScreenTables tables{};
    RunHalftoneWith(instance, ScreenRendererFor, &tables);
    FreeScreenTables(&tables);
}

namespace {
// The plane's tones through its curve, then the screen the curve was measured for.
OSErr RenderCorrected(const ScreenSettings& settings, const ScreenPlane& plane, const RenderMonitor& monitor,
                      ScreenTables* tables) {
    CorrectTones(*tables->toneCurves[plane.index], plane.samples, size_t(plane.width) * size_t(plane.height));
    return tables->trueToneScreens(settings)(settings, plane, monitor, tables);
}
// Chosen only when the run's own chooser has a screen for its settings.
ScreenRenderer CorrectedScreen(const ScreenSettings&) { return RenderCorrected; }

// The monitor of the measurement: its stops, none of its percent (the
// render's own progress follows).
bool MeasurementStops(void* context) { return MonitorStops(*static_cast<const RenderMonitor*>(context)); }
}  // namespace

OSErr HalftoneImage(const ScreenSettings& settings, const ImageView& view, const RenderMonitor& monitor,
                    ScreenChooser chooseScreen) {
    ScreenTables tables{};
    ToneCurves curves{};
    OSErr result = noErr;
    ScreenChooser screens = chooseScreen;
    if (settings.trueTone && chooseScreen(settings) != nullptr && ScreenSettingsProblem(settings) == nullptr &&
        view.colourPlanes >= 1 && view.colourPlanes <= kScreenPlanes && view.width > 0 && view.height > 0) {
        const RenderMonitor measuring{MeasurementStops, nullptr, const_cast<RenderMonitor*>(&monitor)};
        for (int32_t plane = 0; plane < view.colourPlanes && result == noErr; ++plane)
            tables.toneCurves[plane] = ToneCurveFor(&curves, settings, plane, chooseScreen, measuring, &result);
        tables.trueToneScreens = chooseScreen;
        screens = CorrectedScreen;
    }
    if (result == noErr) result = HalftoneImageWith(settings, view, monitor, screens, &tables);
    FreeScreenTables(&tables);
    FreeToneCurves(&curves);
    return result;
}
