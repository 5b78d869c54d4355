// The pixel format a GEGL buffer is halftoned in: its own channels (gray or
// RGB, with or without alpha) and sample type, on the non-linear scale that
// files and `dotwise` screen, in the buffer's own colour space.
#pragma once

#include <gegl.h>

#include "gegl/HalftoneEngine.h"

struct WorkingFormat {
    const Babl* format;
    int colourChannels;  // 1 or 3
    bool hasAlpha;
    SampleType type;     // u8 and u16 stay as they are, every other type goes through float
};

// For a buffer of `source`'s format; null gives R'G'B'A float.
WorkingFormat WorkingFormatFor(const Babl* source);

// `pixels` holding `area` in the working format, rows without padding; the
// area's corner at (imageX, imageY) of the image.
HalftoneBuffer BufferInFormat(const WorkingFormat& working, void* pixels, const GeglRectangle& area, int32_t imageX,
                              int32_t imageY);
