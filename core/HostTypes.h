// The plain value types and codes of the host interface that every layer of
// Dotwise uses: the engine reads rectangles, resolutions and modes and answers
// with the result codes. No project includes, so that the engine needs nothing
// from the plug-in's host layer. host/HostInterfaceLayout.cpp checks the
// layouts on 32 and 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define DW_CALLBACK __cdecl
#else
#define DW_CALLBACK
#endif

extern "C" {

typedef uint8_t Boolean;
typedef int32_t Fixed;
typedef uint32_t OSType;
typedef int16_t OSErr;
typedef char* Ptr;

// A handle is an opaque pointer whose first pointer-sized word is the address
// of its data.
struct HandleMasterRecord;
typedef HandleMasterRecord* Handle;

struct Point {
    int16_t v;
    int16_t h;
};

// Bottom and right are exclusive.
struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct VRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

typedef uint8_t FilterColor[4];

struct PlugInMonitor {
    Fixed gamma;
    Fixed redX;
    Fixed redY;
    Fixed greenX;
    Fixed greenY;
    Fixed blueX;
    Fixed blueY;
    Fixed whiteX;
    Fixed whiteY;
    Fixed ambient;
};

struct PlatformData {
    intptr_t hwnd;
};

}  // extern "C"

// Image modes.
enum : int16_t {
    plugInModeBitmap = 0,
    plugInModeGrayScale = 1,
    plugInModeIndexedColor = 2,
    plugInModeRGBColor = 3,
    plugInModeCMYKColor = 4,
    plugInModeHSLColor = 5,
    plugInModeHSBColor = 6,
    plugInModeMultichannel = 7,
    plugInModeDuotone = 8,
    plugInModeLabColor = 9,
    plugInModeGray16 = 10,
    plugInModeRGB48 = 11,
    plugInModeLab48 = 12,
    plugInModeCMYK64 = 13,
    plugInModeDeepMultichannel = 14,
    plugInModeDuotone16 = 15,
};

// Result codes.
enum : OSErr {
    noErr = 0,
    coercedParamErr = 2,
    paramErr = -50,
    memFullErr = -108,
    nilHandleErr = -109,
    userCanceledErr = -128,
    errMissingParameter = -1715,
    filterBadParameters = -30100,
    filterBadMode = -30101,
    errPlugInHostInsufficient = -30900,
    errPlugInPropertyUndefined = -30901,
    errReportString = -30904,
};

// Four-character codes: the first character in the high byte.
constexpr uint32_t FourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The data address held in a handle's first word.
inline void* HandleData(Handle h) { return *reinterpret_cast<void**>(h); }
