#include "gimp/DrawableHalftone.h"

#include <cmath>
#include <new>

#include "gegl/WorkingFormat.h"

namespace {
// The part of the drawable around a previewed one whose tone reaches into
// it: the dots that cover its pixels and the windows whose means size them,
// three screen cells.
int32_t PreviewMargin(const HalftoneSettings& settings) {
    const double lines = settings.lines >= 1.0 ? settings.lines : 1.0;  // NaN too
    const int scale = ClampToRange(settings.parameters.scale, DW_PARAMETER(scale));
    return int32_t(std::ceil(3.0 * settings.resolution / lines * (1.0 + scale / 100.0))) + 2;
}

GeglRectangle Grown(const GeglRectangle& r, int32_t margin) {
    return GeglRectangle{r.x - margin, r.y - margin, r.width + 2 * margin, r.height + 2 * margin};
}

// `part` of the drawable read in the working format and halftoned, placed in
// the image, its dots laid on the whole drawable's lattice: the walk over the
// lattice starts at the drawable's corner whatever part is rendered, so that
// every dot centre has the same bits.
HalftoneResult HalftonePart(const FilterTarget& target, const HalftoneSettings& settings, const GeglRectangle& part,
                            const WorkingFormat& working, std::vector<guchar>* pixels, const HalftoneControl& control) {
    try {
        pixels->resize(size_t(part.width) * size_t(part.height) * size_t(babl_format_get_bytes_per_pixel(working.format)));
    } catch (const std::bad_alloc&) {
        return HalftoneResult::OutOfMemory;
    }
    gegl_buffer_get(target.source, &part, 1.0, working.format, pixels->data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    const HalftoneBuffer buffer =
        BufferInFormat(working, pixels->data(), part, target.offsetX + part.x, target.offsetY + part.y);
    return HalftoneInPlace(settings, buffer, control,
                           LatticeArea{target.offsetX, target.offsetY, target.width, target.height});
}
}  // namespace

HalftoneResult HalftoneArea(const FilterTarget& target, const HalftoneSettings& settings, GeglBuffer* destination,
                            const HalftoneControl& control) {
    const WorkingFormat working = WorkingFormatFor(target.format);
    std::vector<guchar> pixels;
    const HalftoneResult result = HalftonePart(target, settings, target.area, working, &pixels, control);
    if (result == HalftoneResult::Done)
        gegl_buffer_set(destination, &target.area, 0, working.format, pixels.data(), GEGL_AUTO_ROWSTRIDE);
    return result;
}

HalftoneResult PreviewArea(const FilterTarget& target, const HalftoneSettings& settings, const GeglRectangle& visible,
                           const Babl* display, std::vector<guchar>* pixels, const HalftoneControl& control) {
    const size_t displayBytes = size_t(babl_format_get_bytes_per_pixel(display));
    try {
        pixels->resize(size_t(visible.width) * size_t(visible.height) * displayBytes);
    } catch (const std::bad_alloc&) {
        return HalftoneResult::OutOfMemory;
    }
    // What lies outside the area stays as it is.
    gegl_buffer_get(target.source, &visible, 1.0, display, pixels->data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    GeglRectangle rendered, shown;
    const GeglRectangle grown = Grown(visible, PreviewMargin(settings));
    if (!gegl_rectangle_intersect(&rendered, &grown, &target.area) ||
        !gegl_rectangle_intersect(&shown, &visible, &target.area))
        return HalftoneResult::Done;

    const WorkingFormat working = WorkingFormatFor(target.format);
    std::vector<guchar> halftoned;
    const HalftoneResult result = HalftonePart(target, settings, rendered, working, &halftoned, control);
    if (result != HalftoneResult::Done) return result;
    const size_t workingBytes = size_t(babl_format_get_bytes_per_pixel(working.format));
    const Babl* fish = babl_fish(working.format, display);
    for (int32_t y = shown.y; y < shown.y + shown.height; ++y) {
        const guchar* from = halftoned.data() + (size_t(y - rendered.y) * size_t(rendered.width) +
                                                 size_t(shown.x - rendered.x)) * workingBytes;
        guchar* to = pixels->data() + (size_t(y - visible.y) * size_t(visible.width) + size_t(shown.x - visible.x)) *
                                          displayBytes;
        babl_process(fish, from, to, shown.width);
    }
    return HalftoneResult::Done;
}

const Babl* PreviewFormat(const Babl* drawableFormat) {
    const bool alpha = babl_format_has_alpha(drawableFormat) != 0;
    const bool gray = WorkingFormatFor(drawableFormat).colourChannels == 1;
    return babl_format(gray ? (alpha ? "Y'A u8" : "Y' u8") : (alpha ? "R'G'B'A u8" : "R'G'B' u8"));
}
