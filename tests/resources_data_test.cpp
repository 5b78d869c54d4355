// The property list and terminology as the host reads them, parsed back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FilterParameters.h"
#include "resources/PluginResources.h"

namespace {

// A cursor over little-endian bytes. It holds a reference, so the vector must outlive it. A read
// past the end sets overrun, which stays set, letting callers read on and check once at the end.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool overrun = false;

    // A read that doesn't fit takes nothing and moves to the end, so later reads of one byte or
    // more fail as well. The pointer returned points into the vector.
    const uint8_t* Take(size_t n) {
        if (at + n > bytes.size()) {
            overrun = true;
            at = bytes.size();
            return nullptr;
        }
        const uint8_t* p = bytes.data() + at;
        at += n;
        return p;
    }
    uint32_t U16() {
        const uint8_t* p = Take(2);
        return p ? uint32_t(p[0] | p[1] << 8) : 0;
    }
    // The low half is read in its own statement because C++ leaves the order of the operands of |
    // open, and each read moves the cursor.
    uint32_t U32() {
        const uint32_t low = U16();
        return low | U16() << 16;
    }
    double F64() {
        const uint8_t* p = Take(8);
        double v = 0;
        if (p) std::memcpy(&v, p, 8);
        return v;
    }
    // One length byte and then the characters, with no terminator or padding. An empty result can
    // mean length 0 or an overrun; the flag tells them apart.
    std::string Counted() {
        const uint8_t* length = Take(1);
        if (!length) return {};
        const uint8_t* p = Take(*length);
        return p ? std::string(reinterpret_cast<const char*>(p), *length) : std::string();
    }
};

struct Property {
    uint32_t vendor, key, id;
    std::vector<uint8_t> data;
};

// Reads a 10-byte header (2 + 4 + 4) and then properties of 16 bytes plus their data. The loop
// also ends on an overrun, so a wrong count can't keep it going. Expectations are non-fatal here
// because the function returns a value, which ASSERT macros don't allow.
std::vector<Property> ParsePropertyList(const std::vector<uint8_t>& bytes, size_t* consumed) {
    Reader r{bytes};
    EXPECT_EQ(r.U16(), 1u);
    EXPECT_EQ(r.U32(), 0u);
    const uint32_t count = r.U32();
    std::vector<Property> properties;
    for (uint32_t i = 0; i < count && !r.overrun; ++i) {
        Property p;
        p.vendor = r.U32();
        p.key = r.U32();
        p.id = r.U32();
        const uint32_t length = r.U32();
        EXPECT_EQ(length % 4, 0u) << "property " << i;
        if (const uint8_t* data = r.Take(length)) p.data.assign(data, data + length);
        properties.push_back(p);
    }
    EXPECT_FALSE(r.overrun);
    *consumed = r.at;
    return properties;
}

// Reads a fixed-size text field up to its first zero, or whole if it has none. The caller must
// keep offset + size within the data.
std::string FieldText(const std::vector<uint8_t>& data, size_t offset, size_t size) {
    const char* p = reinterpret_cast<const char*>(data.data() + offset);
    return std::string(p, strnlen(p, size));
}

// Copied rather than cast, since offsets such as 44 and 52 aren't multiples of 8.
double FieldDouble(const std::vector<uint8_t>& data, size_t offset) {
    double v;
    std::memcpy(&v, data.data() + offset, 8);
    return v;
}

uint32_t FieldU32(const std::vector<uint8_t>& data, size_t offset) {
    uint32_t v;
    std::memcpy(&v, data.data() + offset, 4);  // little-endian targets only
    return v;
}

TEST(PropertyList, HasIts26PropertiesIn2186Bytes) {
    const std::vector<uint8_t> bytes = BuildPropertyList(FourCC("wx86"));
    // 10 for the header, 26 × 16 = 416 for the property headers, 256 for the data of the first
    // ten, 15 × 100 for the parameters and 4 for the last: 2186.
    EXPECT_EQ(bytes.size(), 2186u);
    size_t consumed = 0;
    const std::vector<Property> properties = ParsePropertyList(bytes, &consumed);
    EXPECT_EQ(consumed, bytes.size());
    // Fatal, because the checks below index up to 25.
    ASSERT_EQ(properties.size(), 26u);

    const char* keys[] = {"kind", "name", "catg", "vers", "wx86", "hstm", "mode", "enbl", "fici", "aFLT"};
    const size_t lengths[] = {4, 12, 12, 4, 12, 32, 4, 80, 28, 68};
    for (size_t i = 0; i < 10; ++i) {
        // FourCC takes an array of five chars, so the pointer is cast back to the literal's type.
        // Each key must therefore have exactly four characters.
        EXPECT_EQ(properties[i].key, FourCC(*reinterpret_cast<const char(*)[5]>(keys[i]))) << i;
        EXPECT_EQ(properties[i].data.size(), lengths[i]) << keys[i];
    }
    for (const Property& p : properties) EXPECT_EQ(p.vendor, FourCC("8BIM"));
    EXPECT_EQ(properties[25].key, FourCC("eGLO"));
    EXPECT_EQ(FieldU32(properties[25].data, 0), 0x00385FFCu);

    // The name is a counted string: length 10, ten characters and one byte of padding make the 12
    // bytes listed above.
    EXPECT_EQ(properties[1].data[0], 10);
    EXPECT_EQ(FieldText(properties[1].data, 1, 11), "Dotwise...");
    EXPECT_EQ(FieldText(properties[2].data, 1, 11), "VelmarPlug");
    EXPECT_EQ(FieldText(properties[4].data, 0, 12), "PluginMain");
    EXPECT_EQ(FieldU32(properties[5].data, 4), FourCC("dwHT"));
    EXPECT_EQ(properties[5].data[12] | properties[5].data[13] << 8, kTerminologyId);
    EXPECT_EQ(FieldText(properties[5].data, 14, 18), "velmar Dotwise");
    EXPECT_EQ(properties[6].data, (std::vector<uint8_t>{0x58, 0, 0, 0}));
    EXPECT_EQ(FieldText(properties[7].data, 0, 80),
              "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, CMYKMode, Gray16Mode, RGB48Mode)");
    // Seven groups of four bytes, each 1, 1, 1, 0.
    for (size_t i = 0; i < 28; ++i) EXPECT_EQ(properties[8].data[i], i % 4 == 3 ? 0 : 1);
}

TEST(PropertyList, HasOneFilterParameterPerFieldInFieldOrder) {
    const std::vector<uint8_t> bytes = BuildPropertyList(FourCC("wx86"));
    size_t consumed = 0;
    const std::vector<Property> properties = ParsePropertyList(bytes, &consumed);
    ASSERT_EQ(properties.size(), 26u);
    const Property& filter = properties[9];
    EXPECT_EQ(FieldU32(filter.data, 16), uint32_t(kParameterCount));
    EXPECT_EQ(FieldText(filter.data, 20, 32), "Dotwise");

    int parameters = 0;
    // Counts over the whole list, so a parameter outside the block starting at index 10 would show
    // up as a surplus.
    for (const Property& p : properties) parameters += p.key == FourCC("aPAR");
    EXPECT_EQ(parameters, kParameterCount);
    for (int i = 0; i < kParameterCount; ++i) {
        // The ten general properties come first, so table row i is property 10 + i, and its id
        // repeats i.
        const Property& p = properties[10 + i];
        const ParameterInfo& info = kParameterTable[i];
        SCOPED_TRACE(info.field);
        EXPECT_EQ(p.key, FourCC("aPAR"));
        EXPECT_EQ(p.id, uint32_t(i));
        ASSERT_EQ(p.data.size(), 100u);
        EXPECT_EQ(FieldText(p.data, 0, 32), info.caption);
        EXPECT_EQ(FieldU32(p.data, 36), 2u);
        EXPECT_EQ(FieldDouble(p.data, 44), double(info.minimum));
        EXPECT_EQ(FieldDouble(p.data, 52), double(info.maximum));
        EXPECT_EQ(FieldU32(p.data, 80), 2u);
    }
    // Rows whose numbers are not ranges.
    EXPECT_EQ(FieldDouble(properties[11].data, 60), 0.5);  // dpi
    // Property 17 is table row 7, by the same offset of ten.
    EXPECT_EQ(FieldDouble(properties[17].data, 68), -100.0);  // offsetX
    EXPECT_EQ(FieldU32(properties[12].data, 76), 10u);  // lines
}

TEST(PropertyList, DiffersBetween32And64BitsOnlyInTheEntryPointKey) {
    std::vector<uint8_t> list32 = BuildPropertyList(FourCC("wx86"));
    const std::vector<uint8_t> list64 = BuildPropertyList(FourCC("8664"));
    ASSERT_EQ(list32.size(), list64.size());
    // The fifth property's key, after the 10-byte header and four properties.
    const size_t keyOffset = 10 + (16 + 4) + (16 + 12) + (16 + 12) + (16 + 4) + 4;
    // The offset comes to 10 + 20 + 28 + 28 + 20 = 106, where the fifth property starts, plus 4
    // for its vendor: 110.
    const uint32_t key64 = FourCC("8664");
    std::memcpy(&list32[keyOffset], &key64, 4);
    // With the key patched, the whole lists are compared, so a difference in any other byte fails.
    EXPECT_EQ(list32, list64);
}

TEST(Terminology, ParsesWithNoByteLeftOver) {
    const std::vector<uint8_t> bytes = BuildTerminology();
    EXPECT_EQ(bytes.size(), 481u);
    Reader r{bytes};
    EXPECT_EQ(r.U16(), 1u);
    EXPECT_EQ(r.U16(), 1u);  // version 1.0: the bytes 1, 0
    EXPECT_EQ(r.U16(), 0u);
    EXPECT_EQ(r.U16(), 0u);
    // Counts are asserted because the reads that follow assume them; another count would shift
    // everything after it.
    ASSERT_EQ(r.U16(), 1u);  // suites
    EXPECT_EQ(r.Counted(), "velmar");
    EXPECT_EQ(r.Counted(), "Convert to halftone");
    EXPECT_EQ(r.U32(), FourCC("dwHT"));
    EXPECT_EQ(r.U16(), 1u);
    EXPECT_EQ(r.U16(), 1u);
    ASSERT_EQ(r.U16(), 1u);  // events
    EXPECT_EQ(r.Counted(), "Dotwise");
    EXPECT_EQ(r.Counted(), "Convert to halftone");
    EXPECT_EQ(r.U32(), FourCC("dwHT"));
    EXPECT_EQ(r.U32(), FourCC("dwHT"));
    EXPECT_EQ(r.U32(), FourCC("null"));
    EXPECT_EQ(r.Counted(), "");
    EXPECT_EQ(r.U16(), 0u);
    EXPECT_EQ(r.U32(), FourCC("#ImR"));
    EXPECT_EQ(r.Counted(), "");
    EXPECT_EQ(r.U16(), 0xB000u);

    // The terminology declares exactly the keys and types that scripting
    // reads and writes, in the table's order.
    std::vector<const ParameterInfo*> scripted;
    for (const ParameterInfo& info : kParameterTable)
        if (info.scriptKind != ScriptKind::None) scripted.push_back(&info);
    // Rows without a script kind were left out above, so this count can be lower than
    // kParameterCount.
    ASSERT_EQ(r.U16(), scripted.size());
    for (const ParameterInfo* info : scripted) {
        SCOPED_TRACE(info->field);
        const uint32_t type = info->scriptKind == ScriptKind::Enumerated ? FourCC("type")
                              : info->scriptKind == ScriptKind::Integer  ? FourCC("long")
                                                                         : FourCC("bool");
        EXPECT_EQ(r.Counted(), info->caption);
        EXPECT_EQ(r.U32(), info->scriptKey);
        EXPECT_EQ(r.U32(), type);
        EXPECT_EQ(r.Counted(), info->caption);
        // Only enumerated parameters carry a nonzero flag word.
        EXPECT_EQ(r.U16(), info->scriptKind == ScriptKind::Enumerated ? 0x2000u : 0u);
    }
    EXPECT_EQ(r.U16(), 0u);  // classes
    EXPECT_EQ(r.U16(), 0u);  // comparison operators
    ASSERT_EQ(r.U16(), 1u);  // enumerations
    EXPECT_EQ(r.U32(), FourCC("type"));
    ASSERT_EQ(r.U16(), 2u);
    // Shift-JIS bytes, seven per name. The digit is written as an escape too, since a plain 1
    // after \x67 would be read as part of that hex escape.
    const char* names[2] = {"\x83\x68\x83\x62\x83\x67\x31", "\x83\x68\x83\x62\x83\x67\x32"};  // ドット1, ドット2
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.Counted(), names[i]);
        EXPECT_EQ(r.U32(), kScreenTypeEnumerators[i]);
        EXPECT_EQ(r.Counted(), "");
    }
    // Needed beside the position check: an overrun also leaves the cursor at the end, so the next
    // line alone would accept it.
    EXPECT_FALSE(r.overrun);
    EXPECT_EQ(r.at, bytes.size());
}

}  // namespace
