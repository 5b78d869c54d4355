// The type-0 screen's dot list on its own, for outputs that draw the dots as
// shapes instead of pixels, a band of rows at a time.
#include <cstdint>

#include "core/FilterParameters.h"
#include "screens/Type0Screen.h"

ScreenGeometry Type0DotLattice(const FilterParameters& parameters, double resolution, double angle) {
    const int32_t lines = ClampToRange(parameters.lines, DW_PARAMETER(lines));
    const int32_t scale = ClampToRange(parameters.scale, DW_PARAMETER(scale));
    ScreenGeometry geometry = ScreenCellGeometry(resolution, lines, scale);
    SetLatticeVectors(&geometry, angle, parameters.accurateDensity != 0);
    return geometry;
}

void Type0DotToneRows(const ScreenGeometry& lattice, int32_t firstRow, int32_t endRow, int32_t height, int32_t* top,
                      int32_t* bottom) {
    // A dot of row y measures rows y - halfWidth .. y + halfWidth - 1; the
    // band's dots lie on its rows, or beyond the plane's edges for the first
    // and last band, whose windows the plane then cuts.
    const int64_t low = int64_t(firstRow) - lattice.halfWidth;
    const int64_t high = int64_t(endRow) + lattice.halfWidth;
    *top = int32_t(low < 0 ? 0 : low);
    *bottom = int32_t(high > height ? height : high);
}

DotList* ListType0Dots(const FilterParameters& parameters, const ScreenGeometry& lattice, int32_t left, int32_t top,
                       int32_t width, int32_t height, int32_t firstRow, int32_t endRow, const float* tones,
                       int32_t tonesTop) {
    double startX = ClampToRange(parameters.offsetX, DW_PARAMETER(offsetX)) - left;
    double startY = ClampToRange(parameters.offsetY, DW_PARAMETER(offsetY)) - top;
    FindStartPoint(lattice, &startX, &startY);
    DotList* list = CreateDotList(256);
    if (list == nullptr) return nullptr;
    // The dots near the band's rows, as the whole plane's walk places them;
    // those whose row is the band's are kept, in plane coordinates.
    const Rect band{int16_t(firstRow), 0, int16_t(endRow), int16_t(width)};
    if (!PlaceDotsNear(lattice, startX, startY, width, height, band, list)) {
        FreeDotList(list);
        return nullptr;
    }
    // The tones' rows as the plane's: the windows and their cut by the plane
    // are the whole plane's, summed in the same order.
    const Rect bounds{int16_t(-tonesTop), 0, int16_t(height - tonesTop), int16_t(width)};
    int32_t kept = 0;
    for (int32_t i = 0; i <= list->last; ++i) {
        DotRecord dot = list->records[i];
        dot.y += firstRow;
        if ((dot.y < firstRow && firstRow > 0) || (dot.y >= endRow && endRow < height)) continue;
        dot.mean = WindowMean(lattice.halfWidth, dot.x, dot.y - tonesTop, bounds, tones);
        list->records[kept++] = dot;
    }
    list->last = kept - 1;
    return list;
}
