// The type-0 screen's dot list on its own, for outputs that draw the dots as
// shapes instead of pixels.
#include <cstdint>

#include "core/FilterParameters.h"
#include "screens/Type0Screen.h"

// Builds the lattice from the clamped parameters, places the dots, then measures each mean from
// the unmodified plane. The caller frees the returned list with FreeDotList; null means memory ran
// out, though geometry is already filled in.
DotList* ListType0Dots(const FilterParameters& parameters, double resolution, double angle, int32_t left,
                       int32_t top, int32_t width, int32_t height, const float* plane, ScreenGeometry* geometry) {
    const int32_t lines = ClampToRange(parameters.lines, DW_PARAMETER(lines));
    const int32_t scale = ClampToRange(parameters.scale, DW_PARAMETER(scale));
    *geometry = ScreenCellGeometry(resolution, lines, scale);
    SetLatticeVectors(geometry, angle, parameters.accurateDensity != 0);
    // Makes the origin relative to the plane: offset 10 with left 100 gives -90, which
    // FindStartPoint then moves by lattice steps.
    double startX = ClampToRange(parameters.offsetX, DW_PARAMETER(offsetX)) - left;
    double startY = ClampToRange(parameters.offsetY, DW_PARAMETER(offsetY)) - top;
    FindStartPoint(*geometry, &startX, &startY);
    DotList* list = CreateDotList(256);
    if (list == nullptr) return nullptr;
    if (!PlaceDots(*geometry, startX, startY, width, height, list)) {
        FreeDotList(list);
        return nullptr;
    }
    // WindowMean takes its row stride from these bounds, so plane must hold exactly width floats
    // per row, and both sizes must fit 16 bits.
    const Rect bounds{0, 0, int16_t(height), int16_t(width)};
    for (int32_t i = 0; i <= list->last; ++i) {
        DotRecord& dot = list->records[i];
        dot.mean = WindowMean(geometry->halfWidth, dot.x, dot.y, bounds, plane);
    }
    return list;
}
