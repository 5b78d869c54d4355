#include "gimp/ProcedureArguments.h"

#include <cstdio>

#include "gegl/SettingsFields.h"

namespace {
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string ArgumentDescription(const SettingsField& field) {
    switch (field.kind) {
        case FieldKind::Choice: {
            std::string text = field.description + ":";
            for (const FieldChoice& choice : field.choices)
                text += (choice.value > 0 ? ", " : " ") + std::to_string(choice.value) + " " + choice.name + " (" +
                        choice.title + ")";
            return text;
        }
        case FieldKind::Switch: return field.description + " (TRUE or FALSE)";
        case FieldKind::Integer:
        case FieldKind::Decimal:
            if (field.slot == FieldSlot::Resolution) return field.description + "; 0 takes the image's";
            return field.description + ", " + field.rangeText +
                   (field.kind == FieldKind::Decimal ? ", whole or decimal" : "") + " (" +
                   Number(field.defaultValue) + ")";
    }
    return field.description;
}

std::vector<ProcedureArgument> BuildArguments() {
    std::vector<ProcedureArgument> arguments;
    for (const SettingsField& field : SettingsFields())
        arguments.push_back({field.name, ArgumentDescription(field), field.kind == FieldKind::Decimal});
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
        if (field.slot == FieldSlot::Resolution && value == 0.0) value = imageResolution;
        if (!(value >= field.minimum && value <= field.maximum)) {
            *problem = field.name + " is " + Number(value) + ", outside " + field.rangeText;
            return false;
        }
        SetFieldValue(settings, field, value);
    }
    *problem = SettingsProblem(*settings);
    return problem->empty();
}
