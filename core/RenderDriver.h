// One complete filtering pass over the instance's processing rectangle.
#pragma once

#include <cstdint>

#include "core/Instance.h"

// The contract both screen renderers meet. The plane is halftoned in place;
// failure is reported only through the result slot, which is never cleared.
// `tables` holds the tables the run's planes share (null: the plane's own);
// the driver only hands it on.
struct ScreenTables;
typedef void (*ScreenRenderer)(InstanceData* instance, double angle, int32_t width, int32_t height,
                               float* plane, int32_t planesDone, int32_t planesTotal, ScreenTables* tables);

// The renderer for a screen type, null for a type that screens nothing. The
// screens supply it (screens/Screens.h), so the driver knows none of them.
typedef ScreenRenderer (*ScreenChooser)(int16_t type);

// The outcome is the result slot: 0 when the planes were packed into the
// output buffer (or the rectangle was empty), -128 when stopped, -108 when
// memory ran out, or what a renderer left there.
void RunHalftoneWith(InstanceData* instance, ScreenChooser chooseScreen, ScreenTables* tables);
