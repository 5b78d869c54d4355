#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/FilterParameters.h"
#include "core/Rect.h"

namespace {

struct ResolutionCase {
    Fixed resolution;
    double expected;
    int16_t dpi;
};

TEST(FilterParameters, ResolutionDividesFractionBy65535) {
    const ResolutionCase cases[] = {
        {72 << 16, 72.0, 72},
        {(300 << 16) | 0x8000, 300.0 + 32768.0 / 65535.0, 300},
        {(71 << 16) | 0xFFFF, 72.0, 72},
        {int32_t(0xFFFF8000u), -1.0 + 32768.0 / 65535.0, 0},
    };
    for (const ResolutionCase& c : cases) {
        EXPECT_EQ(ResolutionToDouble(c.resolution), c.expected) << std::hex << c.resolution;
        FilterParameters block;
        std::memset(&block, 0x7F, sizeof block);
        SetDefaultParameters(&block, c.resolution);
        EXPECT_EQ(block.dpi, c.dpi);
    }
}

TEST(FilterParameters, DefaultsInFieldOrder) {
    FilterParameters block;
    std::memset(&block, 0x55, sizeof block);
    SetDefaultParameters(&block, 72 << 16);
    const int16_t expected[15] = {0, 72, 60, 45, 45, 45, 45, 0, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&block, expected, sizeof expected), 0);
}

// The table is the one description of the block: offsets in order, defaults
// inside their ranges, every scripted key unique.
TEST(FilterParameters, TableDescribesTheBlock) {
    std::set<uint32_t> keys;
    for (int i = 0; i < kParameterCount; ++i) {
        const ParameterInfo& info = kParameterTable[i];
        EXPECT_EQ(info.offset, size_t(2 * i)) << info.field;
        EXPECT_EQ(&ParameterInfoFor(info.offset), &info);
        if (std::string(info.field) != "dpi") {
            EXPECT_GE(info.defaultValue, info.minimum) << info.field;
            EXPECT_LE(info.defaultValue, info.maximum) << info.field;
            EXPECT_TRUE(keys.insert(info.scriptKey).second) << info.field;
        }
    }
    EXPECT_EQ(keys.size(), 14u);
    EXPECT_EQ(DW_PARAMETER(scale).scriptKey, 0x53636C20u);  // 'Scl ' ends in a space
    EXPECT_EQ(DW_PARAMETER(type).scriptKey, 0x54797065u);
}

TEST(FilterParameters, ClampToRangeUsesTheTable) {
    EXPECT_EQ(ClampToRange(500, DW_PARAMETER(lines)), 120);
    EXPECT_EQ(ClampToRange(0, DW_PARAMETER(lines)), 1);
    EXPECT_EQ(ClampToRange(-80, DW_PARAMETER(density)), -50);
    EXPECT_EQ(ClampToRange(-3, DW_PARAMETER(aaQuality)), 2);
    EXPECT_EQ(ClampToRange(33, DW_PARAMETER(offsetY)), 33);
}

struct IntersectCase {
    Rect a;
    Rect b;
    Rect expected;
};

TEST(RectArithmetic, IntersectionOrdersAndEmptiesPerDirection) {
    const IntersectCase cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{10, 10, 0, 0}, {5, 5, 20, 20}, {5, 5, 10, 10}},    // reversed rectangle is ordered first
        {{0, 0, 10, 10}, {20, 2, 30, 8}, {0, 2, 0, 8}},      // empty vertically only
        {{0, 0, 10, 10}, {2, 20, 8, 30}, {2, 0, 8, 0}},      // empty horizontally only
        {{-3, -3, 4, 4}, {0, 0, 17, 23}, {0, 0, 4, 4}},
    };
    for (const IntersectCase& c : cases) {
        const Rect r = IntersectRect(c.a, c.b);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        EXPECT_EQ(r.right, c.expected.right);
    }
}

}  // namespace
