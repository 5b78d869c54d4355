// What the plug-in checks of a host's record before it reads a pixel: hosts
// may call the filter on any image, and a buffer that cannot hold what the
// record describes must end the run, not be read past its end.
#pragma once

#include "core/FilterRecord.h"

// True for the modes whose samples the engine reads correctly: the 8-bit
// modes and the 16-bit modes. Bitmap (1 bit per pixel), the 32-bit float
// modes and mode numbers not in the interface are not.
bool ImageModeReadable(int16_t imageMode);

// True when the input and the output buffer, as the record describes them
// (data, row and column bytes, delivered rectangle and planes), hold every
// sample of `rect`, a non-empty rectangle in buffer coordinates, with all
// `planes` channels of the image's sample depth. Column bytes must be filled
// in already (FillColumnBytes).
bool DeliveryHoldsRect(const FilterRecord* record, const Rect& rect);
