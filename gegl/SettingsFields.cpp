#include "gegl/SettingsFields.h"

#include <cctype>
#include <cstring>

const char* const kScreenTypeTitles[2] = {"Round dots", "Tiles"};

namespace {
// "offsetX" → "offset-x", "aaQuality" → "aa-quality".
std::string DashedName(const char* field) {
    std::string name;
    for (const char* c = field; *c != '\0'; ++c) {
        if (std::isupper(static_cast<unsigned char>(*c))) name += '-';
        name += char(std::tolower(static_cast<unsigned char>(*c)));
    }
    return name;
}

// Rows sharing a flag with the one before it (angle2..4, offsetY) have no help
// of their own: theirs is the first row's, up to its colon, with the caption.
const ParameterInfo* FlagGroupHead(int row) {
    while (row > 0 && kParameterTable[row].flagHelp == nullptr && kParameterTable[row - 1].flag != nullptr &&
           std::strcmp(kParameterTable[row - 1].flag, kParameterTable[row].flag) == 0)
        --row;
    return &kParameterTable[row];
}

bool FlagShared(int row) {
    const char* flag = kParameterTable[row].flag;
    for (int other = 0; other < kParameterCount; ++other)
        if (other != row && kParameterTable[other].flag != nullptr && std::strcmp(kParameterTable[other].flag, flag) == 0)
            return true;
    return false;
}

// Slider steps after the range, as GEGL's own properties get them.
void StepsFor(int maximum, bool degrees, int* small, int* big) {
    *small = 1;
    *big = degrees ? 15 : maximum <= 5 ? 2 : maximum <= 50 ? 5 : 10;
}

std::vector<SettingsField> BuildFields() {
    std::vector<SettingsField> fields;
    for (int row = 0; row < kParameterCount; ++row) {
        const ParameterInfo& info = kParameterTable[row];
        if (info.flag == nullptr) continue;
        SettingsField field;
        const bool shared = FlagShared(row);
        field.name = shared ? DashedName(info.field) : info.flag;
        field.label = info.captionEnglish;
        const std::string help = FlagGroupHead(row)->flagHelp;
        field.description = shared ? help.substr(0, help.find(':')) + " (" + field.label + ")" : help;
        field.kind = info.scriptKind == ScriptKind::Enumerated ? FieldKind::ScreenType
                     : info.scriptKind == ScriptKind::Boolean  ? FieldKind::Switch
                                                               : FieldKind::Integer;
        field.row = &info;
        field.isAngle = std::strcmp(info.flag, "angles") == 0;
        StepsFor(info.maximum, field.isAngle, &field.smallStep, &field.bigStep);
        fields.push_back(field);
    }
    fields.push_back(SettingsField{"resolution", "Resolution",
                                   "image resolution in dots per inch that the ruling is read against, above 0 and "
                                   "below 32768",
                                   FieldKind::Resolution, nullptr, 1, 10, false});
    return fields;
}
}  // namespace

const std::vector<SettingsField>& SettingsFields() {
    static const std::vector<SettingsField> fields = BuildFields();
    return fields;
}

double FieldValue(const HalftoneSettings& settings, const SettingsField& field) {
    if (field.row == nullptr) return settings.resolution;
    return ParameterField(settings.parameters, *field.row);
}

void SetFieldValue(HalftoneSettings* settings, const SettingsField& field, double value) {
    if (field.row == nullptr)
        settings->resolution = value;
    else
        ParameterField(settings->parameters, *field.row) = int16_t(value);
}
