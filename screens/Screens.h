// The screens behind the render driver: the renderer for each screen type,
// and the whole filtering pass with them.
#pragma once

#include <cstdint>

#include "core/Instance.h"
#include "core/RenderDriver.h"

// Type 0 (round dots) and type 1 (threshold tiles); null for any other type,
// which screens nothing.
ScreenRenderer ScreenRendererForType(int16_t type);

// RunHalftoneWith over these screens, with tables shared by the run's planes.
void RunHalftone(InstanceData* instance);
