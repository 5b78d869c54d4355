#include "gegl/WorkingFormat.h"

#include <string>

WorkingFormat WorkingFormatFor(const Babl* source) {
    WorkingFormat working{nullptr, 3, true, SampleType::Float};
    const Babl* space = nullptr;
    if (source != nullptr) {
        working.hasAlpha = babl_format_has_alpha(source) != 0;
        const int colours = babl_format_get_n_components(source) - (working.hasAlpha ? 1 : 0);
        working.colourChannels = colours >= 3 || babl_format_is_palette(source) ? 3 : 1;
        const Babl* type = babl_format_get_type(source, 0);
        working.type = type == babl_type("u8") ? SampleType::U8 : type == babl_type("u16") ? SampleType::U16
                                                                                           : SampleType::Float;
        space = babl_format_get_space(source);
    }
    const std::string name = std::string(working.colourChannels == 1 ? "Y'" : "R'G'B'") +
                             (working.hasAlpha ? "A " : " ") +
                             (working.type == SampleType::U8 ? "u8" : working.type == SampleType::U16 ? "u16" : "float");
    working.format = babl_format_with_space(name.c_str(), space);
    return working;
}

HalftoneBuffer BufferInFormat(const WorkingFormat& working, void* pixels, const GeglRectangle& area, int32_t imageX,
                              int32_t imageY) {
    return HalftoneBuffer{pixels,
                          area.width,
                          area.height,
                          ptrdiff_t(area.width) * babl_format_get_bytes_per_pixel(working.format),
                          working.colourChannels,
                          working.hasAlpha,
                          working.type,
                          imageX,
                          imageY};
}
