// The settings as the GEGL operation's properties and the GIMP procedure's
// arguments: one entry per row of the parameter table that a user sets (all
// but `dpi`), in table order, then the resolution.
#pragma once

#include <string>
#include <vector>

#include "gegl/HalftoneEngine.h"

enum class FieldKind { ScreenType, Integer, Switch, Resolution };

struct SettingsField {
    std::string name;         // the command-line flag's name: "lines", "aa-quality"; "angle2", "offset-y"
                              // for the rows that share one flag
    std::string label;        // the English dialog's caption
    std::string description;  // `dotwise --help`'s text of the option
    FieldKind kind;
    const ParameterInfo* row; // null for the resolution
    int smallStep;            // for sliders
    int bigStep;
    bool isAngle;             // in degrees
};

const std::vector<SettingsField>& SettingsFields();

// The field's value in the settings, and its change; Set clamps nothing.
double FieldValue(const HalftoneSettings& settings, const SettingsField& field);
void SetFieldValue(HalftoneSettings* settings, const SettingsField& field, double value);

// The screen types as the settings name them (`dotwise --type`'s values) and
// as the dialogs show them.
extern const char* const kScreenTypeTitles[2];

// The resolution's range: what the engine takes (above 0, below 32768), as a
// closed range, and the default when nothing gives one.
constexpr double kMinimumResolution = 0.01;
constexpr double kMaximumResolution = 32767.0;
constexpr double kDefaultResolution = 72.0;
