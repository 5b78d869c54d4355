// The parameter block that the host keeps between runs, and the table that
// describes each of its fifteen fields for every place that lists them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/HostTypes.h"

// Fifteen little-endian signed 16-bit fields, 30 bytes, no padding. The host
// stores the block as an opaque handle, so the offsets never change.
struct FilterParameters {
    int16_t type;
    int16_t dpi;
    int16_t lines;
    int16_t angle1;
    int16_t angle2;
    int16_t angle3;
    int16_t angle4;
    int16_t offsetX;
    int16_t offsetY;
    int16_t scale;
    int16_t density;
    int16_t aaQuality;
    int16_t invert;
    int16_t antialias;
    int16_t accurateDensity;
};
static_assert(sizeof(FilterParameters) == 30, "the host stores exactly 30 bytes");

enum class ScriptKind : uint8_t { None, Enumerated, Integer, Boolean };
enum class ControlKind : uint8_t { None, RadioPair, Slider, CheckBox };

// One row of the parameter table. Fields that share a command-line flag (the
// four angles, the two offsets) are given on the command line as one
// comma-separated list in field order.
struct ParameterInfo {
    const char* field;       // the field's name in FilterParameters
    size_t offset;           // byte offset in the block
    int16_t defaultValue;    // `dpi` has none: it comes from the resolution
    int16_t minimum;         // the range the dialog keeps to
    int16_t maximum;
    uint32_t scriptKey;      // descriptor key, 0 when the field is not scripted
    ScriptKind scriptKind;
    ControlKind control;
    int16_t labelId;         // dialog controls: static label, trackbar, edit field
    int16_t sliderId;
    int16_t editId;
    int16_t buttonIds[2];    // check box, or the two radio buttons
    const char* caption;     // Shift-JIS caption of the dialog row and 'aPAR' name
    const char* captionUtf8; // the same text in UTF-8, for the terminal and tests
    const char* captionEnglish; // the English dialog's caption (ASCII)
    const char* flag;        // command-line flag without "--", null when none
    const char* flagValue;   // how the flag's value is written in --help
    const char* flagHelp;
};

constexpr int kParameterCount = 15;
extern const ParameterInfo kParameterTable[kParameterCount];

// Screen-type names, by `type` value, for the command line and the
// descriptor's enumerators.
extern const char* const kScreenTypeNames[2];
extern const uint32_t kScreenTypeEnumerators[2];

inline int16_t& ParameterField(FilterParameters& block, const ParameterInfo& info) {
    return *reinterpret_cast<int16_t*>(reinterpret_cast<char*>(&block) + info.offset);
}
inline int16_t ParameterField(const FilterParameters& block, const ParameterInfo& info) {
    return *reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(&block) + info.offset);
}

// Writes every field with its default; `dpi` from the 16.16 resolution.
void SetDefaultParameters(FilterParameters* block, Fixed imageHRes);

// Integer part (signed upper 16 bits) plus the low 16 bits over 65535: a
// fraction of 0xFFFF adds exactly 1.
double ResolutionToDouble(Fixed resolution);

// A resolution in dots per inch as the host's 16.16 value: the integer part in
// the upper 16 bits, the fraction × 65536 rounded in the lower. False unless
// the result lies above 0 and below 32768.
bool ResolutionToFixed(double dotsPerInch, Fixed* resolution);

// The one rule by which a scripting descriptor's value becomes its field:
// the screen type is 1 for 'Dot2' and 0 for any other enumerator, an integer
// keeps its low 16 bits (no range check), a Boolean is 1 or 0. Playback and
// the command line's settings both go through it, so that one descriptor
// gives one block whatever reads it.
int16_t FieldFromScriptValue(const ParameterInfo& info, int32_t value);

// Brings a value into the table's range of one field. The engine's settings
// are made from the block with it, once (core/ScreenSettings.h), so that a
// block holding anything (a played-back action, a damaged preset) can never
// make a renderer divide by zero or index out of range.
int16_t ClampToRange(int16_t value, const ParameterInfo& info);

// The whole value the block holds for a ruling or an angle given with
// decimals or beyond the block's range: the nearest within that range.
int16_t BlockValue(double value, const ParameterInfo& info);
const ParameterInfo& ParameterInfoFor(size_t offset);

#define DW_PARAMETER(field) ParameterInfoFor(offsetof(FilterParameters, field))
