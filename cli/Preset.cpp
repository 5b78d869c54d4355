#include "cli/Preset.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/LookOptions.h"

namespace {
using Json = nlohmann::ordered_json;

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
int AngleIndex(const ParameterInfo& info) {
    return int((info.offset - offsetof(FilterParameters, angle1)) / sizeof(int16_t));
}
bool IsRuling(const ParameterInfo& info) { return info.offset == offsetof(FilterParameters, lines); }

// "lines": a ruling or a list of 1 to kScreenPlanes of them; an angle: one
// number. Empty when the value is neither; `outside` names a number out of range.
std::vector<double> PlaneValuesOf(const Json& value, bool ruling, std::string* outside) {
    std::vector<double> values;
    const bool list = ruling && value.is_array() && !value.empty() && value.size() <= size_t(kScreenPlanes);
    for (const Json& item : list ? value : Json::array({value})) {
        if (!item.is_number()) return {};
        const double number = item.get<double>();
        const bool within = ruling ? number >= DW_PARAMETER(lines).minimum && number <= kLargestRuling
                                   : number >= DW_PARAMETER(angle1).minimum && number < kAngleLimit;
        if (!within && outside->empty()) *outside = item.dump();
        values.push_back(number);
    }
    return values;
}

Json PresetNumber(double value) {
    return value == std::floor(value) && std::fabs(value) < 1e9 ? Json(int64_t(value)) : Json(value);
}
}  // namespace

DescriptorTypeID DescriptorTypeOf(const ParameterInfo& info) {
    switch (info.scriptKind) {
        case ScriptKind::Enumerated: return typeEnumerated;
        case ScriptKind::Boolean: return typeBoolean;
        default: return typeInteger;
    }
}

bool ReadPreset(const std::string& path, Descriptor* items, std::string* error, PlaneScreens* planes) {
    PlaneScreens given;
    if (planes == nullptr) planes = &given;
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
    for (const auto& entry : json.items()) {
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
        if (IsRuling(*info) || IsScreenAngle(*info)) {
            const bool ruling = IsRuling(*info);
            std::string outside;
            const std::vector<double> values = PlaneValuesOf(value, ruling, &outside);
            if (values.empty()) {
                *error = where + (ruling ? " must be a number of lines or a list of 1 to " +
                                               std::to_string(kScreenPlanes) + " of them, one per plane"
                                         : " must be a number of degrees");
                return false;
            }
            if (!outside.empty()) {
                *error = where + " is " + outside + ", outside " +
                         (ruling ? std::to_string(info->minimum) + ".." + std::to_string(int(kLargestRuling))
                                 : std::to_string(info->minimum) + " to below " + std::to_string(int(kAngleLimit)));
                return false;
            }
            read.push_back(ItemFor(*info, BlockValue(values[0], *info)));
            if (planes != nullptr && ruling) {
                planes->lineCount = int(values.size());
                for (size_t p = 0; p < values.size(); ++p) planes->lines[p] = values[p];
            } else if (planes != nullptr) {
                // The fourth angle is also the later planes'.
                const int index = AngleIndex(*info);
                for (int p = index; p < (index == 3 ? kScreenPlanes : index + 1); ++p) {
                    planes->angleGiven[p] = true;
                    planes->angles[p] = values[0];
                }
            }
            continue;
        }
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
    return true;
}

bool PresetText(const Descriptor& items, std::string* text, std::string* error, const PlaneScreens* planes) {
    Json json = Json::object();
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
        } else if (planes != nullptr && IsRuling(*info) && planes->lineCount > 0) {
            bool one = true;
            for (int p = 1; p < planes->lineCount; ++p) one = one && planes->lines[p] == planes->lines[0];
            Json list = Json::array();
            for (int p = 0; p < (one ? 1 : planes->lineCount); ++p) list.push_back(PresetNumber(planes->lines[p]));
            json[info->field] = one ? list[0] : list;
        } else if (planes != nullptr && IsScreenAngle(*info) && planes->angleGiven[AngleIndex(*info)]) {
            json[info->field] = PresetNumber(planes->angles[AngleIndex(*info)]);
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

PlaneScreens MergePlaneScreens(const PlaneScreens& preset, const PlaneScreens& flags) {
    PlaneScreens merged = flags;
    if (flags.lineCount == 0) {
        merged.lineCount = preset.lineCount;
        std::copy(preset.lines, preset.lines + kScreenPlanes, merged.lines);
    }
    for (int p = 0; p < kScreenPlanes; ++p) {
        if (flags.angleGiven[p]) continue;
        merged.angleGiven[p] = preset.angleGiven[p];
        merged.angles[p] = preset.angles[p];
    }
    return merged;
}
