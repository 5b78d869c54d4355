// The screens behind the render driver: the renderer for each screen kind,
// and the whole filtering pass with them.
#pragma once

#include <cstdint>

#include "core/HalftoneImage.h"
#include "core/Instance.h"
#include "core/RenderDriver.h"

// Rotated dots (type 0) and threshold tiles (type 1); null for a kind that
// screens nothing.
ScreenRenderer ScreenRendererFor(const ScreenSettings& settings);

// RunHalftoneWith over these screens, with tables shared by the run's planes.
void RunHalftone(InstanceData* instance);

// HalftoneImageWith over the chooser's screens, with tables shared by the
// image's planes.
OSErr HalftoneImage(const ScreenSettings& settings, const ImageView& view, const RenderMonitor& monitor,
                    ScreenChooser chooseScreen = ScreenRendererFor);
