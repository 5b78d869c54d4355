#include "screens/Screens.h"

#include "screens/ScreenTables.h"
#include "screens/Type0Screen.h"
#include "screens/Type1Screen.h"

ScreenRenderer ScreenRendererFor(const ScreenSettings& settings) {
    switch (settings.kind) {
        case ScreenKind::RotatedDots: return RenderType0Screen;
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

OSErr HalftoneImage(const ScreenSettings& settings, const ImageView& view, const RenderMonitor& monitor,
                    ScreenChooser chooseScreen) {
    ScreenTables tables{};
    const OSErr result = HalftoneImageWith(settings, view, monitor, chooseScreen, &tables);
    FreeScreenTables(&tables);
    return result;
}
