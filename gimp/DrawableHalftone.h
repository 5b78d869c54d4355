// The filter's work on a GIMP drawable through its GEGL buffers, the same in
// every GIMP version: the run over the selection's bounds, and the preview of
// a visible part with the run's own dots.
#pragma once

#include <gegl.h>

#include <vector>

#include "gegl/HalftoneEngine.h"

struct FilterTarget {
    GeglBuffer* source;      // the drawable's pixels
    const Babl* format;      // and their format
    int32_t width;           // the drawable's size
    int32_t height;
    GeglRectangle area;      // what is filtered, in drawable coordinates: the selection's bounds within it
    int32_t offsetX;         // the drawable's corner in the image: the screen is anchored at the image's
    int32_t offsetY;
};

// The area halftoned into `destination` (the drawable's shadow buffer, in
// drawable coordinates); nothing is written unless the result is Done. The
// dots are those of a run over the whole drawable, and so is the tone away
// from the area's edges.
HalftoneResult HalftoneArea(const FilterTarget& target, const HalftoneSettings& settings, GeglBuffer* destination,
                            const HalftoneControl& control);

// The part `visible` of the drawable as the run would leave it, as 8-bit
// samples of `display` (the preview's own format), rows without padding:
// the dots of the whole area, with the tone of a margin around the part.
HalftoneResult PreviewArea(const FilterTarget& target, const HalftoneSettings& settings, const GeglRectangle& visible,
                           const Babl* display, std::vector<guchar>* pixels, const HalftoneControl& control);

// The 8-bit format of the drawable's channels, as GIMP's previews draw them.
const Babl* PreviewFormat(const Babl* drawableFormat);
