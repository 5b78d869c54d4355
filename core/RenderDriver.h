// One complete filtering pass over the instance's processing rectangle, and
// the adapter between a host's instance and the screen renderers: the host's
// block as settings, its stop checks and progress as the renderers' monitor,
// their outcome in its result slot. The pass without a host
// (core/HalftoneImage.h) shares its plane loop, unpacking and packing.
#pragma once

#include <cstdint>

#include "core/Instance.h"
#include "core/ScreenRender.h"

// The settings of the instance's block at the host's resolution.
ScreenSettings HostScreenSettings(const InstanceData* instance);

// Plane `index` of the processing rectangle, at its image position, with the
// walk of the rectangle it is part of when the instance names one.
ScreenPlane HostScreenPlane(const InstanceData* instance, float* samples, int32_t index);

// Renders one plane with the host's checks (the preview's yield hook, then
// abortProc; on a thread beside the host's, the relay) and its progress in
// hundredths of a plane after `planesDone` of `planesTotal`. A failure goes
// into the result slot, which is never cleared.
void RenderPlaneForHost(InstanceData* instance, ScreenRenderer render, const ScreenSettings& settings,
                        const ScreenPlane& plane, int32_t planesDone, int32_t planesTotal, ScreenTables* tables);

// The outcome is the result slot: 0 when the planes were packed into the
// output buffer (or the rectangle was empty), -128 when stopped, -108 when
// memory ran out, or what a renderer left there. `tables` holds the tables
// the run's planes share (null: each plane its own); the driver only hands
// it on. The screens supply the chooser (screens/Screens.h), so the driver
// knows none of them.
void RunHalftoneWith(InstanceData* instance, ScreenChooser chooseScreen, ScreenTables* tables);
