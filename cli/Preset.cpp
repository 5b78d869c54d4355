#include "cli/Preset.h"

#include <cstddef>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/LookOptions.h"

namespace {
using Json = nlohmann::ordered_json;

constexpr const char* kPresetShapeKey = "shape";

const ParameterInfo* InfoForKey(DescriptorKeyID key) {
    for (const ParameterInfo& info : kParameterTable)
        if (info.scriptKind != ScriptKind::None && info.scriptKey == key) return &info;
    return nullptr;
}

DescriptorItem ItemFor(const ParameterInfo& info, int32_t value) {
    switch (info.scriptKind) {
        case ScriptKind::Enumerated:
            return {info.scriptKey, typeEnumerated, int32_t(kScreenTypeEnumerators[value == 1 ? 1 : 0]), typeType};
        case ScriptKind::Boolean: return {info.scriptKey, typeBoolean, value != 0, 0};
        default: return {info.scriptKey, typeInteger, value, 0};
    }
}

// Items in table order, one per key, later ones replacing earlier ones.
Descriptor InTableOrder(const Descriptor& items) {
    Descriptor ordered;
    for (const ParameterInfo& info : kParameterTable) {
        const DescriptorItem* found = nullptr;
        for (const DescriptorItem& item : items)
            if (info.scriptKind != ScriptKind::None && item.key == info.scriptKey) found = &item;
        if (found != nullptr) ordered.push_back(*found);
    }
    return ordered;
}

// The angles a run takes by default depend on the image (WithDefaultAngles).
bool IsScreenAngle(const ParameterInfo& info) {
    return info.offset >= offsetof(FilterParameters, angle1) && info.offset <= offsetof(FilterParameters, angle4);
}
}  // namespace

DescriptorTypeID DescriptorTypeOf(const ParameterInfo& info) {
    switch (info.scriptKind) {
        case ScriptKind::Enumerated: return typeEnumerated;
        case ScriptKind::Boolean: return typeBoolean;
        default: return typeInteger;
    }
}

bool ReadPreset(const std::string& path, Descriptor* items, std::string* error, ShapeChoice* shape) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot be read";
        return false;
    }
    Json json;
    try {
        json = Json::parse(file);
    } catch (const Json::exception& e) {
        *error = path + ": not a JSON preset (" + e.what() + ")";
        return false;
    }
    if (!json.is_object()) {
        *error = path + ": a preset is a JSON object of settings";
        return false;
    }
    Descriptor read;
    ShapeChoice shapeRead;
    for (const auto& entry : json.items()) {
        if (entry.key() == kPresetShapeKey) {
            std::string reason;
            if (!entry.value().is_string()) {
                *error = path + ": \"shape\" must be a shape's name, as --shape takes it";
                return false;
            }
            if (!ParseShapeChoice(entry.value().get<std::string>(), &shapeRead, &reason)) {
                *error = path + ": \"shape\": " + reason;
                return false;
            }
            continue;
        }
        const ParameterInfo* info = nullptr;
        for (const ParameterInfo& candidate : kParameterTable)
            if (candidate.scriptKind != ScriptKind::None && entry.key() == candidate.field) info = &candidate;
        // Escaped as JSON writes it, so that a name with a line break stays on the one line.
        const std::string where = path + ": " + Json(entry.key()).dump();
        if (info == nullptr) {
            *error = where + " is not a setting";
            return false;
        }
        const Json& value = entry.value();
        if (info->scriptKind == ScriptKind::Enumerated) {
            const std::string name = value.is_string() ? value.get<std::string>() : "";
            if (name != kScreenTypeNames[0] && name != kScreenTypeNames[1]) {
                *error = where + " must be \"" + kScreenTypeNames[0] + "\" or \"" + kScreenTypeNames[1] + "\"";
                return false;
            }
            read.push_back(ItemFor(*info, name == kScreenTypeNames[1] ? 1 : 0));
        } else if (info->scriptKind == ScriptKind::Boolean) {
            if (!value.is_boolean()) {
                *error = where + " must be true or false";
                return false;
            }
            read.push_back(ItemFor(*info, value.get<bool>() ? 1 : 0));
        } else {
            // A descriptor holds 32-bit integers; the plug-in keeps their low 16 bits.
            const bool fits = value.is_number_integer() &&
                              (value.is_number_unsigned()
                                   ? value.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                                   : value.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                         value.get<int64_t>() <= std::numeric_limits<int32_t>::max());
            if (!fits) {
                *error = where + " must be a whole number that fits in 32 bits";
                return false;
            }
            // The flags' ranges: a preset gives what the options may give.
            const int64_t number = value.get<int64_t>();
            if (number < info->minimum || number > info->maximum) {
                *error = where + " is " + std::to_string(number) + ", outside " + std::to_string(info->minimum) +
                         ".." + std::to_string(info->maximum);
                return false;
            }
            read.push_back(ItemFor(*info, int32_t(number)));
        }
    }
    *items = InTableOrder(read);
    if (shape != nullptr && shapeRead.given) *shape = shapeRead;
    return true;
}

bool PresetText(const Descriptor& items, std::string* text, std::string* error, const ShapeChoice& shape) {
    Json json = Json::object();
    if (shape.given && shape.shape != DotShape::Round) json[kPresetShapeKey] = ShapeChoiceText(shape);
    for (const DescriptorItem& item : items) {
        const ParameterInfo* info = InfoForKey(item.key);
        if (info == nullptr) {
            *error = "the plug-in recorded an unknown key";
            return false;
        }
        if (info->scriptKind == ScriptKind::Enumerated) {
            const uint32_t value = uint32_t(item.value);
            if (value != kScreenTypeEnumerators[0] && value != kScreenTypeEnumerators[1]) {
                *error = "the plug-in recorded an unknown screen type";
                return false;
            }
            json[info->field] = kScreenTypeNames[value == kScreenTypeEnumerators[1] ? 1 : 0];
        } else if (info->scriptKind == ScriptKind::Boolean) {
            json[info->field] = item.value != 0;
        } else {
            json[info->field] = item.value;
        }
    }
    *text = json.dump(2) + "\n";
    return true;
}

Descriptor MergeSettings(const Descriptor& preset, const CommandLine& line) {
    Descriptor items;
    for (const ParameterInfo& info : kParameterTable)
        if (info.scriptKind != ScriptKind::None && !IsScreenAngle(info))
            items.push_back(ItemFor(info, info.defaultValue));
    items.insert(items.end(), preset.begin(), preset.end());
    for (int row = 0; row < kParameterCount; ++row) {
        const ParameterInfo& info = kParameterTable[row];
        if (line.given[row] && info.scriptKind != ScriptKind::None)
            items.push_back(ItemFor(info, ParameterField(line.values, info)));
    }
    return InTableOrder(items);
}

Descriptor WithDefaultAngles(const Descriptor& settings, bool printLook) {
    Descriptor items;
    int plane = 0;
    for (const ParameterInfo& info : kParameterTable)
        if (IsScreenAngle(info))
            items.push_back(ItemFor(info, printLook ? kPrintLookAngles[plane++] : info.defaultValue));
    items.insert(items.end(), settings.begin(), settings.end());
    return InTableOrder(items);
}
