#include "screens/Screens.h"

#include "screens/ScreenTables.h"
#include "screens/SpotScreen.h"
#include "screens/Type0Screen.h"
#include "screens/Type1Screen.h"

ScreenRenderer ScreenRendererFor(ScreenKind kind) {
    switch (kind) {
        case ScreenKind::RotatedDots: return RenderType0Screen;
        case ScreenKind::ThresholdTiles: return RenderType1Screen;
        default: return nullptr;
    }
}

ScreenRenderer ScreenRendererForSettings(const ScreenSettings& settings) {
    if (settings.kind == ScreenKind::RotatedDots && settings.shape != DotShape::Round) return RenderSpotScreen;
    return ScreenRendererFor(settings.kind);
}

void RunHalftone(InstanceData* instance) {
    // The planes share the screen tables they build; the run frees them
    // however it ends.
    ScreenTables tables{};
    RunHalftoneWith(instance, ScreenRendererFor, &tables);
    FreeScreenTables(&tables);
}
