/*
 * Turns the parameter table and the product texts into two byte vectors, through a Writer that
 * appends little-endian numbers and text. BuildPropertyList hands its properties to Property,
 * which pads and measures the data before writing the header; BuildTerminology writes its records
 * back to back, without padding. Both walk kParameterTable in order and take the captions from it.
 * kSuiteId stands in the 'hstm' property and in the terminology, and ties the two together.
 */
#include "resources/PluginResources.h"

#include <cstring>

#include "core/FilterParameters.h"
#include "host/HostInterface.h"
#include "resources/ProductInfo.h"

// "ドット1", "ドット2".
const char* const kScreenTypeTerms[2] = {"\x83\x68\x83\x62\x83\x67\x31", "\x83\x68\x83\x62\x83\x67\x32"};

namespace {

constexpr uint32_t kVendor = FourCC("8BIM");
constexpr uint32_t kSuiteId = FourCC("dwHT");  // class, event and suite
constexpr const char* kUniqueString = "velmar Dotwise";
constexpr const char* kSuiteName = "velmar";
constexpr const char* kEntryPoint = "PluginMain";
constexpr const char* kEnableExpression =
    "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, CMYKMode, Gray16Mode, RGB48Mode)";

// The per-field numbers of the 'aPAR' properties beyond the range, which the
// parameter table does not hold; in field order.
struct FilterParameterExtra {
    int32_t kind;       // +40
    double value1;      // +60
    double value2;      // +68
    int32_t precision;  // +76
};
// Row i belongs to kParameterTable[i]. A parameter added there needs its row at the same index
// here: a row missing at the end still compiles and is written as zeros.
const FilterParameterExtra kFilterParameterExtras[kParameterCount] = {
    {0, 0.0, 1.0, 2},      {0, 0.5, 0.0, 2},       {2, 1.0, 120.0, 10},  {2, 0.0, 179.0, 10},
    {2, 0.0, 179.0, 10},   {2, 0.0, 179.0, 10},    {2, 0.0, 179.0, 10},  {2, 0.0, -100.0, 10},
    {2, 0.0, -100.0, 10},  {2, 0.0, 100.0, 10},    {2, -50.0, 50.0, 10}, {2, 2.0, 16.0, 10},
    {0, 0.0, 1.0, 2},      {0, 0.0, 1.0, 2},       {0, 0.0, 1.0, 2},
};

struct Writer {
    std::vector<uint8_t> bytes;

    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint32_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFFu);
        U16(v >> 16);
    }
    void F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        U32(uint32_t(bits));
        U32(uint32_t(bits >> 32));
    }
    void Text(const char* text) { bytes.insert(bytes.end(), text, text + std::strlen(text)); }
    // The length goes into one byte, so the text must not exceed 255 bytes.
    void Counted(const char* text) {
        U8(uint8_t(std::strlen(text)));
        Text(text);
    }
    // A zero-filled field of `size` bytes holding the text.
    void Field(const char* text, size_t size) {
        // Taken before the text is added, so that size covers the text too. Longer text is cut by
        // the resize, and text of exactly size bytes gets no zero after it.
        const size_t start = bytes.size();
        Text(text);
        bytes.resize(start + size, 0);
    }
    void PadTo4(size_t start) {
        while ((bytes.size() - start) % 4 != 0) U8(0);
    }
};

// One property: the header, then the data with the zero bytes that fill it up
// to a multiple of four, counted in the length.
template <typename Fill>
void Property(Writer& out, uint32_t key, uint32_t id, Fill fill) {
    // The data gets a Writer of its own because its length must stand in the header before it, and
    // because the padding counts from the data's start, not from the start of the list. The 'hstm'
    // data takes 4 + 4 + 4 + 2 + 15 = 29 bytes and is written as 32.
    Writer data;
    fill(data);
    data.PadTo4(0);
    out.U32(kVendor);
    out.U32(key);
    out.U32(id);
    out.U32(uint32_t(data.bytes.size()));
    out.bytes.insert(out.bytes.end(), data.bytes.begin(), data.bytes.end());
}

// A counted string with a zero byte after it.
void CountedWithZero(Writer& w, const char* text) {
    w.Counted(text);
    w.U8(0);
}

}  // namespace

std::vector<uint8_t> BuildPropertyList(uint32_t entryPointKey) {
    Writer out;
    out.U16(1);
    out.U32(0);
    // The count of the properties that follow: ten before the parameters, fifteen 'aPAR' and one
    // 'eGLO'. It is a literal, so adding a property or a parameter means changing it too.
    out.U32(26);
    Property(out, FourCC("kind"), 0, [](Writer& w) { w.U32(FourCC("8BFM")); });
    Property(out, FourCC("name"), 0, [](Writer& w) { CountedWithZero(w, DW_PRODUCT_MENU_NAME); });
    Property(out, FourCC("catg"), 0, [](Writer& w) { CountedWithZero(w, DW_PRODUCT_CATEGORY); });
    Property(out, FourCC("vers"), 0, [](Writer& w) { w.U32(0x00040000); });
    Property(out, entryPointKey, 0, [](Writer& w) { w.Field(kEntryPoint, std::strlen(kEntryPoint) + 1); });
    Property(out, FourCC("hstm"), 0, [](Writer& w) {
        w.U32(0);
        w.U32(kSuiteId);
        w.U32(kSuiteId);
        w.U16(kTerminologyId);
        w.Field(kUniqueString, std::strlen(kUniqueString) + 1);
    });
    // Grayscale, RGB and CMYK in the first byte of the mode bits.
    Property(out, FourCC("mode"), 0, [](Writer& w) { w.U32(0x58); });
    Property(out, FourCC("enbl"), 0,
             [](Writer& w) { w.Field(kEnableExpression, std::strlen(kEnableExpression) + 1); });
    // Seven filter cases: pixels as they are in and out, the destination not
    // pre-filled with the source.
    Property(out, FourCC("fici"), 0, [](Writer& w) {
        for (int i = 0; i < 7; ++i) w.U32(0x00010101);
    });
    Property(out, FourCC("aFLT"), 0, [](Writer& w) {
        w.U32(1);
        w.U32(0);
        w.U32(0);
        w.U32(64);
        w.U32(kParameterCount);
        w.Field(DW_PRODUCT_NAME, 32);
        w.bytes.resize(w.bytes.size() + 16, 0);
    });
    for (int i = 0; i < kParameterCount; ++i) {
        const ParameterInfo& info = kParameterTable[i];
        const FilterParameterExtra& extra = kFilterParameterExtras[i];
        Property(out, FourCC("aPAR"), uint32_t(i), [&](Writer& w) {
            // The order of these writes fixes the offsets noted in FilterParameterExtra: 32 bytes
            // of caption and two numbers put kind at 40, and the range at 44 and 52 leaves value1
            // at 60.
            w.Field(info.caption, 32);
            w.U32(0);
            w.U32(2);
            w.U32(uint32_t(extra.kind));
            w.F64(info.minimum);
            w.F64(info.maximum);
            w.F64(extra.value1);
            w.F64(extra.value2);
            w.U32(uint32_t(extra.precision));
            w.U32(2);
            w.bytes.resize(w.bytes.size() + 16, 0);
        });
    }
    Property(out, FourCC("eGLO"), 0, [](Writer& w) { w.U32(0x00385FFC); });
    return out.bytes;
}

std::vector<uint8_t> BuildTerminology() {
    Writer out;
    out.U16(1);
    out.U8(1);  // version 1.0
    out.U8(0);
    out.U16(0);  // language
    out.U16(0);  // script
    out.U16(1);  // suites
    out.Counted(kSuiteName);
    out.Counted(DW_PRODUCT_DESCRIPTION);
    out.U32(kSuiteId);
    out.U16(1);  // level
    out.U16(1);  // version
    out.U16(1);  // events
    out.Counted(DW_PRODUCT_NAME);
    out.Counted(DW_PRODUCT_DESCRIPTION);
    out.U32(kSuiteId);  // class
    out.U32(kSuiteId);  // event id
    out.U32(FourCC("null"));  // reply
    out.Counted("");
    out.U16(0x0000);
    out.U32(FourCC("#ImR"));  // direct parameter: the image
    out.Counted("");
    out.U16(0xB000);
    // The count stands before the records, so it needs a pass of its own; its test must match the
    // one that skips parameters in the loop below.
    int scripted = 0;
    for (const ParameterInfo& info : kParameterTable) scripted += info.scriptKind != ScriptKind::None;
    out.U16(uint32_t(scripted));
    for (const ParameterInfo& info : kParameterTable) {
        if (info.scriptKind == ScriptKind::None) continue;
        const bool enumerated = info.scriptKind == ScriptKind::Enumerated;
        out.Counted(info.caption);
        out.U32(info.scriptKey);
        // An enumerated parameter names typeType, the identifier under which the enumeration is
        // declared below. A kind other than Enumerated and Integer is written as Boolean, so a new
        // ScriptKind needs a case here.
        out.U32(enumerated ? typeType : info.scriptKind == ScriptKind::Integer ? typeInteger : typeBoolean);
        out.Counted(info.caption);
        out.U16(enumerated ? 0x2000 : 0x0000);
    }
    out.U16(0);  // classes
    out.U16(0);  // comparison operators
    out.U16(1);  // enumerations
    out.U32(typeType);
    out.U16(2);
    // The term and enumerator arrays are paired by index, so they must keep the same order.
    for (int i = 0; i < 2; ++i) {
        out.Counted(kScreenTypeTerms[i]);
        out.U32(kScreenTypeEnumerators[i]);
        out.Counted("");
    }
    return out.bytes;
}
