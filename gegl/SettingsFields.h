// The settings as the GEGL operation's properties and the GIMP procedure's
// arguments: one entry per row of the parameter table that a user sets (all
// but `dpi`), in table order, then the resolution, true tone, the dot shape
// and the ellipse's ratio.
#pragma once

#include <string>
#include <vector>

#include "gegl/HalftoneEngine.h"

// How a field's value is written: one of named choices, a whole number, a
// number with decimals, or on and off.
enum class FieldKind { Choice, Integer, Decimal, Switch };

// Where a field's value lives in the settings.
enum class FieldSlot { Block, Ruling, Angle, Resolution, TrueTone, Shape, ShapeRatio };

// One of a choice's values, as scripts name it and as the dialogs show it.
struct FieldChoice {
    int value;
    std::string name;   // "dot1", "ellipse"
    std::string title;  // "Round dots", "Ellipse"
};

struct SettingsField {
    std::string name;         // the command-line flag's name: "lines", "aa-quality"; "angle2", "offset-y"
                              // for the rows that share one flag
    std::string label;        // the English dialog's caption
    std::string description;  // `dotwise --help`'s text of the option
    FieldKind kind;
    FieldSlot slot;
    const ParameterInfo* row; // the table's row; null for what the block lacks
    int plane;                // an angle's plane, 0 to 3
    double minimum;           // the closed range a value must lie in
    double maximum;
    double defaultValue;
    std::string rangeText;    // "1..32767", "0 to below 180"
    double sliderMinimum;     // the part of the range a slider shows
    double sliderMaximum;
    int digits;               // decimals shown
    double smallStep;         // for sliders
    double bigStep;
    bool isAngle;             // in degrees
    std::vector<FieldChoice> choices;  // a choice's values, from 0
};

const std::vector<SettingsField>& SettingsFields();

// The field's value in the settings, and its change; Set clamps nothing but
// the block's whole value of a decimal ruling or angle.
double FieldValue(const HalftoneSettings& settings, const SettingsField& field);
void SetFieldValue(HalftoneSettings* settings, const SettingsField& field, double value);

// The resolution's range: what the engine takes (above 0, below 32768), as a
// closed range, and the default when nothing gives one.
constexpr double kMinimumResolution = 0.01;
constexpr double kMaximumResolution = 32767.0;
constexpr double kDefaultResolution = 72.0;
