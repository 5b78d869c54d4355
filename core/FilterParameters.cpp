#include "core/FilterParameters.h"

#include <cmath>

#include "core/Numeric.h"

#define DW_OFFSET(field) offsetof(FilterParameters, field)

// clang-format off
const ParameterInfo kParameterTable[kParameterCount] = {
//   field              offset                       def  min   max  key               script                  control               label slider edit  buttons       caption (Shift-JIS)                                              UTF-8 caption        English caption     flag                value            help
    {"type",            DW_OFFSET(type),              0,    0,    1, FourCC("Type"), ScriptKind::Enumerated, ControlKind::RadioPair, 1029,    0,    0, {1027, 1028}, "\x83\x5e\x83\x43\x83\x76",                                      "タイプ",            "Type",             "type",             "dot1|dot2",     "screen type"},
    {"dpi",             DW_OFFSET(dpi),               0,    0, 1000, 0,              ScriptKind::None,       ControlKind::Slider,    1016, 1018, 1017, {0, 0},       "\x44\x50\x49",                                                  "DPI",               "Resolution",       nullptr,            nullptr,         nullptr},
    {"lines",           DW_OFFSET(lines),            60,    1,  120, FourCC("Linm"), ScriptKind::Integer,    ControlKind::Slider,    1010, 1012, 1011, {0, 0},       "\x90\xfc\x90\x94",                                              "線数",              "Lines per inch",   "lines",            "N[,N2,...]",    "screen ruling in lines per inch"},
    {"angle1",          DW_OFFSET(angle1),           45,    0,  179, FourCC("Ang1"), ScriptKind::Integer,    ControlKind::Slider,    1013, 1015, 1014, {0, 0},       "\x8a\x70\x93\x78\x31",                                          "角度1",             "Angle 1",          "angles",           "A1[,A2,A3,A4]", "screen angle in degrees: one value for every colour plane, or one per plane (3 for RGB, 4 for CMYK)"},
    {"angle2",          DW_OFFSET(angle2),           45,    0,  179, FourCC("Ang2"), ScriptKind::Integer,    ControlKind::Slider,    1019, 1021, 1020, {0, 0},       "\x8a\x70\x93\x78\x32",                                          "角度2",             "Angle 2",          "angles",           nullptr,         nullptr},
    {"angle3",          DW_OFFSET(angle3),           45,    0,  179, FourCC("Ang3"), ScriptKind::Integer,    ControlKind::Slider,    1023, 1025, 1024, {0, 0},       "\x8a\x70\x93\x78\x33",                                          "角度3",             "Angle 3",          "angles",           nullptr,         nullptr},
    {"angle4",          DW_OFFSET(angle4),           45,    0,  179, FourCC("Ang4"), ScriptKind::Integer,    ControlKind::Slider,    1031, 1033, 1042, {0, 0},       "\x8a\x70\x93\x78\x34",                                          "角度4",             "Angle 4",          "angles",           nullptr,         nullptr},
    {"offsetX",         DW_OFFSET(offsetX),           0, -100,  100, FourCC("OffX"), ScriptKind::Integer,    ControlKind::Slider,    1045, 1046, 1047, {0, 0},       "\xb5\xcc\xbe\xaf\xc4\x58",                                      "ｵﾌｾｯﾄX",            "Offset X",         "offset",           "X,Y",           "origin shift in pixels"},
    {"offsetY",         DW_OFFSET(offsetY),           0, -100,  100, FourCC("OffY"), ScriptKind::Integer,    ControlKind::Slider,    1051, 1052, 1053, {0, 0},       "\xb5\xcc\xbe\xaf\xc4\x59",                                      "ｵﾌｾｯﾄY",            "Offset Y",         "offset",           nullptr,         nullptr},
    {"scale",           DW_OFFSET(scale),             0,    0,  100, FourCC("Scl "), ScriptKind::Integer,    ControlKind::Slider,    1038, 1037, 1032, {0, 0},       "\xbd\xb9\xb0\xd9",                                              "ｽｹｰﾙ",              "Scale",            "scale",            "N",             "cell enlargement in percent"},
    {"density",         DW_OFFSET(density),           0,  -50,   50, FourCC("Dnst"), ScriptKind::Integer,    ControlKind::Slider,    1034, 1036, 1035, {0, 0},       "\x94\x5a\x93\x78",                                              "濃度",              "Density",          "density",          "N",             "tone correction in percent points: positive lightens, negative darkens"},
    {"aaQuality",       DW_OFFSET(aaQuality),         2,    2,   16, FourCC("AAQu"), ScriptKind::Integer,    ControlKind::Slider,    1039, 1041, 1040, {0, 0},       "\x41\x41\x95\x69\x8e\xbf",                                      "AA品質",            "Quality",          "aa-quality",       "N",             "anti-aliasing sub-samples per axis"},
    {"invert",          DW_OFFSET(invert),            0,    0,    1, FourCC("Invr"), ScriptKind::Boolean,    ControlKind::CheckBox,     0,    0,    0, {1030, 0},    "\x94\xbd\x93\x5d",                                              "反転",              "Invert",           "invert",           nullptr,         "invert the screen"},
    {"antialias",       DW_OFFSET(antialias),         0,    0,    1, FourCC("AntA"), ScriptKind::Boolean,    ControlKind::CheckBox,     0,    0,    0, {1022, 0},    "\x83\x41\x83\x93\x83\x60\x83\x47\x83\x43\x83\x8a\x83\x41\x83\x58", "アンチエイリアス",  "Anti-aliasing",    "antialias",        nullptr,         "anti-alias the dot edges"},
    {"accurateDensity", DW_OFFSET(accurateDensity),   0,    0,    1, FourCC("ADen"), ScriptKind::Boolean,    ControlKind::CheckBox,     0,    0,    0, {1026, 0},    "\x94\x5a\x93\x78\x82\xf0\x90\xb3\x8a\x6d\x82\xc9",              "濃度を正確に",      "Accurate density", "accurate-density", nullptr,         "keep the dot screen's cell vectors exact instead of whole pixels"},
};
// clang-format on

const char* const kScreenTypeNames[2] = {"dot1", "dot2"};
const uint32_t kScreenTypeEnumerators[2] = {FourCC("Dot1"), FourCC("Dot2")};

void SetDefaultParameters(FilterParameters* block, Fixed imageHRes) {
    for (const ParameterInfo& info : kParameterTable) ParameterField(*block, info) = info.defaultValue;
    block->dpi = int16_t(TruncateToInt(ResolutionToDouble(imageHRes)));
}

double ResolutionToDouble(Fixed resolution) {
    const int32_t integerPart = resolution >> 16;  // arithmetic shift: the sign stays
    const uint32_t fraction = uint32_t(resolution) & 0xFFFFu;
    return double(integerPart) + double(fraction) / 65535.0;
}

bool ResolutionToFixed(double dotsPerInch, Fixed* resolution) {
    if (!(dotsPerInch > 0.0 && dotsPerInch < 32768.0)) return false;
    const double whole = std::floor(dotsPerInch);
    int32_t integerPart = int32_t(whole);
    int32_t fraction = RoundHalfAway((dotsPerInch - whole) * 65536.0);
    if (fraction == 65536) {
        ++integerPart;
        fraction = 0;
    }
    if (integerPart >= 32768 || (integerPart == 0 && fraction == 0)) return false;
    *resolution = Fixed((uint32_t(integerPart) << 16) | uint32_t(fraction));
    return true;
}

int16_t FieldFromScriptValue(const ParameterInfo& info, int32_t value) {
    switch (info.scriptKind) {
        case ScriptKind::Enumerated: return uint32_t(value) == kScreenTypeEnumerators[1] ? 1 : 0;
        case ScriptKind::Boolean: return value != 0 ? 1 : 0;
        default: return int16_t(uint16_t(uint32_t(value) & 0xFFFFu));
    }
}

int16_t ClampToRange(int16_t value, const ParameterInfo& info) {
    if (value < info.minimum) return info.minimum;
    if (value > info.maximum) return info.maximum;
    return value;
}

int16_t BlockValue(double value, const ParameterInfo& info) {
    const double rounded = std::floor(value + 0.5);
    return int16_t(rounded < info.minimum ? info.minimum : rounded > info.maximum ? info.maximum : rounded);
}

const ParameterInfo& ParameterInfoFor(size_t offset) { return kParameterTable[offset / sizeof(int16_t)]; }
