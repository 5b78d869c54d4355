// What a long session varies from run to run: the image's layout and the
// settings a host plays back. Shared by the soak of the linked-in plug-in and
// the soak of the real DLL under Wine.
#pragma once

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/PluginTestHost.h"

struct SoakLayout {
    int16_t mode;
    int planes;
};
inline const SoakLayout kSoakLayouts[] = {
    {plugInModeRGBColor, 3}, {plugInModeRGBColor, 4},  {plugInModeGrayScale, 1}, {plugInModeGrayScale, 2},
    {plugInModeCMYKColor, 4}, {plugInModeCMYKColor, 6}, {plugInModeRGB48, 3},    {plugInModeGray16, 2},
    {plugInModeCMYK64, 4},   {plugInModeLab48, 3},     {plugInModeLabColor, 3},  {plugInModeMultichannel, 9},
};

inline const SoakLayout& RandomLayout(std::mt19937& random) {
    return kSoakLayouts[random() % (sizeof kSoakLayouts / sizeof kSoakLayouts[0])];
}

// Every scripted setting at a random value within its range. The screen's
// tables grow with the square of resolution over ruling, so the ruling is
// kept at a sixteenth of the resolution or more: a thousand runs stay quick.
inline std::vector<DescriptorItem> RandomSettings(std::mt19937& random, int dpi) {
    std::vector<DescriptorItem> items;
    for (const ParameterInfo& info : kParameterTable) {
        int minimum = info.minimum;
        if (std::string(info.field) == "lines") minimum = std::max(minimum, dpi / 16);
        const int value = std::uniform_int_distribution<int>(minimum, info.maximum)(random);
        switch (info.scriptKind) {
            case ScriptKind::Enumerated:
                items.push_back({info.scriptKey, typeEnumerated, int32_t(kScreenTypeEnumerators[value]), FourCC("type")});
                break;
            case ScriptKind::Integer: items.push_back({info.scriptKey, typeInteger, value}); break;
            case ScriptKind::Boolean: items.push_back({info.scriptKey, typeBoolean, value}); break;
            case ScriptKind::None: break;
        }
    }
    return items;
}

// The block that playing `items` back into `block` gives.
inline FilterParameters PlayedBack(FilterParameters block, const std::vector<DescriptorItem>& items) {
    for (const DescriptorItem& item : items)
        for (const ParameterInfo& info : kParameterTable)
            if (info.scriptKind != ScriptKind::None && info.scriptKey == item.key)
                ParameterField(block, info) = int16_t(item.type == typeEnumerated
                                                          ? (uint32_t(item.value) == kScreenTypeEnumerators[1] ? 1 : 0)
                                                          : item.value);
    return block;
}

inline bool SameBlock(const FilterParameters& a, const FilterParameters& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
