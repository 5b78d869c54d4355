#include "core/ScreenSettings.h"

#include <cmath>
#include <cstring>

const DotShapeInfo kDotShapeTable[kDotShapeCount] = {
    {DotShape::Round, "round", ""},
    {DotShape::Ellipse, "ellipse", "chain dots; :R the axes' ratio, 0.7"},
    {DotShape::Square, "square", ""},
    {DotShape::Diamond, "diamond", "a checkerboard at 50 %"},
    {DotShape::Line, "line", ""},
    {DotShape::Cross, "cross", ""},
};

bool DotShapeNamed(const char* name, DotShape* shape) {
    for (const DotShapeInfo& info : kDotShapeTable)
        if (std::strcmp(info.name, name) == 0) {
            *shape = info.shape;
            return true;
        }
    return false;
}

const char* DotShapeName(DotShape shape) {
    for (const DotShapeInfo& info : kDotShapeTable)
        if (info.shape == shape) return info.name;
    return "";
}

const char kTrueToneHelp[] =
    "correct the tones for this screen, so that flat greys come out as they went in";
const char kDotShapeHelp[] = "the dots' shape, dot1 only";
const char kEllipseRatioHelp[] = "the ellipse's ratio of its short axis to its long one, above 0 and at most 1";

namespace {
bool Within(double value, const ParameterInfo& info) {
    return std::isfinite(value) && value >= info.minimum && value <= info.maximum;
}
}  // namespace

ScreenSettings ScreenSettingsFromParameters(const FilterParameters& block, double resolution) {
    ScreenSettings s{};
    s.kind = block.type == 0   ? ScreenKind::RotatedDots
             : block.type == 1 ? ScreenKind::ThresholdTiles
                               : ScreenKind::None;
    s.shape = DotShape::Round;
    s.shapeRatio = 1.0;
    s.resolution = resolution;
    const int32_t lines = ClampToRange(block.lines, DW_PARAMETER(lines));
    const int32_t angles[4] = {
        ClampToRange(block.angle1, DW_PARAMETER(angle1)), ClampToRange(block.angle2, DW_PARAMETER(angle2)),
        ClampToRange(block.angle3, DW_PARAMETER(angle3)), ClampToRange(block.angle4, DW_PARAMETER(angle4))};
    for (int plane = 0; plane < kScreenPlanes; ++plane) {
        s.lines[plane] = lines;
        s.angles[plane] = angles[plane < 4 ? plane : 3];
    }
    s.offsetX = ClampToRange(block.offsetX, DW_PARAMETER(offsetX));
    s.offsetY = ClampToRange(block.offsetY, DW_PARAMETER(offsetY));
    s.scale = ClampToRange(block.scale, DW_PARAMETER(scale));
    s.density = ClampToRange(block.density, DW_PARAMETER(density));
    s.aaQuality = ClampToRange(block.aaQuality, DW_PARAMETER(aaQuality));
    s.antialias = block.antialias != 0;
    s.invert = block.invert != 0;
    s.accurateDensity = block.accurateDensity != 0;
    return s;
}

const char* ScreenSettingsProblem(const ScreenSettings& s) {
    if (s.kind != ScreenKind::RotatedDots && s.kind != ScreenKind::ThresholdTiles && s.kind != ScreenKind::None)
        return "kind";
    // Shapes other than round are spots on the rotated lattice.
    if (DotShapeName(s.shape)[0] == '\0' || (s.shape != DotShape::Round && s.kind != ScreenKind::RotatedDots))
        return "shape";
    if (!(std::isfinite(s.shapeRatio) && s.shapeRatio > 0.0)) return "shapeRatio";
    if (!(std::isfinite(s.resolution) && s.resolution > 0.0)) return "resolution";
    for (int plane = 0; plane < kScreenPlanes; ++plane) {
        // Rulings finer than the dialog's are the command line's to give; a
        // cell below the smallest is drawn at the smallest.
        const double lines = s.lines[plane];
        if (!(std::isfinite(lines) && lines >= DW_PARAMETER(lines).minimum && lines <= kLargestRuling)) return "lines";
        // An angle may have decimals: anything from 0 up to the last whole degree's end.
        if (!(std::isfinite(s.angles[plane]) && s.angles[plane] >= DW_PARAMETER(angle1).minimum &&
              s.angles[plane] < kAngleLimit))
            return "angles";
    }
    if (!Within(s.offsetX, DW_PARAMETER(offsetX))) return "offsetX";
    if (!Within(s.offsetY, DW_PARAMETER(offsetY))) return "offsetY";
    if (!Within(s.scale, DW_PARAMETER(scale))) return "scale";
    if (!Within(s.density, DW_PARAMETER(density))) return "density";
    if (!Within(s.aaQuality, DW_PARAMETER(aaQuality))) return "aaQuality";
    return nullptr;
}
