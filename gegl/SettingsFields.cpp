#include "gegl/SettingsFields.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace {
// The screen types as the dialogs show them, by `type` value.
const char* const kScreenTypeTitles[2] = {"Round dots", "Tiles"};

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
void StepsFor(int maximum, bool degrees, double* small, double* big) {
    *small = 1;
    *big = degrees ? 15 : maximum <= 5 ? 2 : maximum <= 50 ? 5 : 10;
}

// The ruling and the angles take what the screen settings record takes,
// with decimals; the slider keeps to the block's whole range.
void SetDecimalRange(SettingsField* field, const ParameterInfo& info) {
    field->kind = FieldKind::Decimal;
    field->digits = 2;
    field->minimum = info.minimum;
    if (field->isAngle) {
        field->slot = FieldSlot::Angle;
        field->plane = int(info.offset - offsetof(FilterParameters, angle1)) / int(sizeof(int16_t));
        field->maximum = std::nextafter(kAngleLimit, 0.0);
        field->rangeText = std::to_string(info.minimum) + " to below " + std::to_string(int(kAngleLimit));
        field->sliderMaximum = kAngleLimit - 0.01;
    } else {
        field->slot = FieldSlot::Ruling;
        field->maximum = kLargestRuling;
        field->rangeText = std::to_string(info.minimum) + ".." + std::to_string(int(kLargestRuling));
    }
}

SettingsField TableField(int row) {
    const ParameterInfo& info = kParameterTable[row];
    SettingsField field{};
    const bool shared = FlagShared(row);
    field.name = shared ? DashedName(info.field) : info.flag;
    field.label = info.captionEnglish;
    const std::string help = FlagGroupHead(row)->flagHelp;
    field.description = shared ? help.substr(0, help.find(':')) + " (" + field.label + ")" : help;
    field.kind = info.scriptKind == ScriptKind::Enumerated ? FieldKind::Choice
                 : info.scriptKind == ScriptKind::Boolean  ? FieldKind::Switch
                                                           : FieldKind::Integer;
    field.slot = FieldSlot::Block;
    field.row = &info;
    field.minimum = field.sliderMinimum = info.minimum;
    field.maximum = field.sliderMaximum = info.maximum;
    field.defaultValue = info.defaultValue;
    field.rangeText = std::to_string(info.minimum) + ".." + std::to_string(info.maximum);
    field.isAngle = std::strcmp(info.flag, "angles") == 0;
    if (field.isAngle || info.offset == offsetof(FilterParameters, lines)) SetDecimalRange(&field, info);
    if (field.kind == FieldKind::Choice)
        for (int type = 0; type < 2; ++type) field.choices.push_back({type, kScreenTypeNames[type], kScreenTypeTitles[type]});
    StepsFor(info.maximum, field.isAngle, &field.smallStep, &field.bigStep);
    return field;
}

// "ellipse" → "Ellipse".
std::string Titled(const char* name) {
    std::string title = name;
    if (!title.empty()) title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
    return title;
}

// A field the block has no room for: its names, its help, what it holds
// and where; the range and the steps are the caller's.
SettingsField OwnField(const char* name, const char* label, const char* description, FieldKind kind,
                       FieldSlot slot) {
    SettingsField field{};
    field.name = name;
    field.label = label;
    field.description = description;
    field.kind = kind;
    field.slot = slot;
    return field;
}

SettingsField ShapeField() {
    SettingsField shape = OwnField("shape", "Shape", kDotShapeHelp, FieldKind::Choice, FieldSlot::Shape);
    for (const DotShapeInfo& info : kDotShapeTable)
        shape.choices.push_back({int(info.shape), info.name, Titled(info.name)});
    shape.maximum = shape.sliderMaximum = double(shape.choices.size() - 1);
    shape.rangeText = "0.." + std::to_string(shape.choices.size() - 1);
    return shape;
}

SettingsField RatioField() {
    SettingsField ratio =
        OwnField("shape-ratio", "Ratio", kEllipseRatioHelp, FieldKind::Decimal, FieldSlot::ShapeRatio);
    ratio.minimum = std::nextafter(0.0, 1.0);
    ratio.maximum = ratio.sliderMaximum = 1.0;
    ratio.defaultValue = kDefaultEllipseRatio;
    ratio.rangeText = "above 0, at most 1";
    ratio.sliderMinimum = 0.1;
    ratio.digits = 2;
    ratio.smallStep = 0.01;
    ratio.bigStep = 0.1;
    return ratio;
}

std::vector<SettingsField> BuildFields() {
    std::vector<SettingsField> fields;
    for (int row = 0; row < kParameterCount; ++row)
        if (kParameterTable[row].flag != nullptr) fields.push_back(TableField(row));
    SettingsField resolution =
        OwnField("resolution", "Resolution",
                 "image resolution in dots per inch that the ruling is read against, above 0 and below 32768",
                 FieldKind::Decimal, FieldSlot::Resolution);
    resolution.minimum = kMinimumResolution;
    resolution.maximum = kMaximumResolution;
    resolution.defaultValue = kDefaultResolution;
    resolution.rangeText = "0.01..32767";
    resolution.sliderMinimum = 50.0;
    resolution.sliderMaximum = 1200.0;
    resolution.digits = 2;
    resolution.smallStep = 1;
    resolution.bigStep = 10;
    fields.push_back(resolution);
    SettingsField trueTone = OwnField("true-tone", "True tone", kTrueToneHelp, FieldKind::Switch, FieldSlot::TrueTone);
    trueTone.maximum = trueTone.sliderMaximum = 1.0;
    trueTone.rangeText = "0..1";
    fields.push_back(trueTone);
    fields.push_back(ShapeField());
    fields.push_back(RatioField());
    return fields;
}
}  // namespace

const std::vector<SettingsField>& SettingsFields() {
    static const std::vector<SettingsField> fields = BuildFields();
    return fields;
}

double FieldValue(const HalftoneSettings& settings, const SettingsField& field) {
    switch (field.slot) {
        case FieldSlot::Block: return ParameterField(settings.parameters, *field.row);
        case FieldSlot::Ruling: return settings.lines;
        case FieldSlot::Angle: return settings.angles[field.plane];
        case FieldSlot::Resolution: return settings.resolution;
        case FieldSlot::TrueTone: return settings.trueTone ? 1.0 : 0.0;
        case FieldSlot::Shape: return double(settings.shape);
        case FieldSlot::ShapeRatio: return settings.shapeRatio;
    }
    return 0.0;
}

void SetFieldValue(HalftoneSettings* settings, const SettingsField& field, double value) {
    switch (field.slot) {
        case FieldSlot::Block: ParameterField(settings->parameters, *field.row) = int16_t(value); break;
        case FieldSlot::Ruling: SetRuling(settings, value); break;
        case FieldSlot::Angle: SetAngle(settings, field.plane, value); break;
        case FieldSlot::Resolution: settings->resolution = value; break;
        case FieldSlot::TrueTone: settings->trueTone = value != 0.0; break;
        case FieldSlot::Shape: settings->shape = DotShape(int(value)); break;
        case FieldSlot::ShapeRatio: settings->shapeRatio = value; break;
    }
}
