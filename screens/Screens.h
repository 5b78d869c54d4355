// The screens behind the render driver: the renderer for each screen kind,
// and the whole filtering pass with them.
#pragma once

#include <cstdint>

#include "core/Instance.h"
#include "core/RenderDriver.h"

// Rotated dots (type 0) and threshold tiles (type 1); null for a kind that
// screens nothing.
ScreenRenderer ScreenRendererFor(ScreenKind kind);
// The renderer of the whole record: a shape other than round is a spot
// screen on the rotated lattice.
ScreenRenderer ScreenRendererForSettings(const ScreenSettings& settings);

// RunHalftoneWith over these screens, with tables shared by the run's planes.
void RunHalftone(InstanceData* instance);
