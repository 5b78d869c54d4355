#include "gimp/ProcedureArguments.h"

#include "gegl/SettingsFields.h"

namespace {
std::string ArgumentDescription(const SettingsField& field) {
    switch (field.kind) {
        case FieldKind::ScreenType:
            return "screen type: 0 " + std::string(kScreenTypeNames[0]) + " (" + kScreenTypeTitles[0] + "), 1 " +
                   kScreenTypeNames[1] + " (" + kScreenTypeTitles[1] + ")";
        case FieldKind::Switch: return field.description + " (TRUE or FALSE)";
        case FieldKind::Integer:
            return field.description + ", " + std::to_string(field.row->minimum) + ".." +
                   std::to_string(field.row->maximum) + " (" + std::to_string(field.row->defaultValue) + ")";
        case FieldKind::Resolution: return field.description + "; 0 takes the image's";
    }
    return field.description;
}

std::vector<ProcedureArgument> BuildArguments() {
    std::vector<ProcedureArgument> arguments;
    for (const SettingsField& field : SettingsFields())
        arguments.push_back({field.name, ArgumentDescription(field), field.kind == FieldKind::Resolution});
    return arguments;
}
}  // namespace

const std::vector<ProcedureArgument>& SettingsArguments() {
    static const std::vector<ProcedureArgument> arguments = BuildArguments();
    return arguments;
}

bool SettingsFromArguments(const std::vector<double>& values, double imageResolution, HalftoneSettings* settings,
                           std::string* problem) {
    const std::vector<SettingsField>& fields = SettingsFields();
    if (values.size() != fields.size()) {
        *problem = "expected " + std::to_string(fields.size()) + " settings, got " + std::to_string(values.size());
        return false;
    }
    *settings = DefaultHalftoneSettings();
    for (size_t i = 0; i < fields.size(); ++i) {
        const SettingsField& field = fields[i];
        double value = values[i];
        if (field.row != nullptr && (value < field.row->minimum || value > field.row->maximum)) {
            *problem = field.name + " is " + std::to_string(int64_t(value)) + ", outside " +
                       std::to_string(field.row->minimum) + ".." + std::to_string(field.row->maximum);
            return false;
        }
        if (field.kind == FieldKind::Resolution && value == 0.0) value = imageResolution;
        SetFieldValue(settings, field, value);
    }
    *problem = SettingsProblem(*settings);
    return problem->empty();
}
