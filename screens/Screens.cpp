#include "screens/Screens.h"

#include "screens/ScreenTables.h"
#include "screens/Type0Screen.h"
#include "screens/Type1Screen.h"

ScreenRenderer ScreenRendererForType(int16_t type) {
    if (type == 0) return RenderType0Screen;
    if (type == 1) return RenderType1Screen;
    return nullptr;
}

void RunHalftone(InstanceData* instance) {
    // The planes share the screen tables they build; the run frees them
    // however it ends.
    ScreenTables tables{};
    RunHalftoneWith(instance, ScreenRendererForType, &tables);
    FreeScreenTables(&tables);
}
