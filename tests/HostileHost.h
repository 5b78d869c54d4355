// A host that lies: it drives a plug-in entry point (linked in, or the real
// DLL under Wine) over a small image and, after delivering the pixels the
// plug-in asked for, spoils the record the way a careless host does (rows
// or planes cut off, row or column bytes too small, null buffers). Every
// buffer it hands over ends exactly where the record says it ends: natively
// AddressSanitizer catches a read past it, on Windows an inaccessible page
// right after it does.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "core/FilterParameters.h"
#include "core/PixelPlanes.h"
#include "host/HostInterface.h"

typedef void(DW_CALLBACK* PluginEntry)(int16_t selector, void* record, intptr_t* data, int16_t* result);

// Bytes that end where the allocation ends.
class FencedBuffer {
  public:
    FencedBuffer() = default;
    FencedBuffer(const FencedBuffer&) = delete;
    FencedBuffer& operator=(const FencedBuffer&) = delete;
    ~FencedBuffer() { Release(); }

    uint8_t* Assign(const std::vector<uint8_t>& bytes) {
        Release();
        size_ = bytes.size();
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const size_t page = info.dwPageSize;
        const size_t pages = (size_ + page - 1) / page;
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, (pages + 1) * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base_ + pages * page, page, PAGE_NOACCESS, &old);
        data_ = base_ + pages * page - size_;
#else
        base_ = static_cast<uint8_t*>(std::malloc(size_ == 0 ? 1 : size_));
        data_ = base_;
#endif
        if (size_ != 0) std::memcpy(data_, bytes.data(), size_);
        return data_;
    }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(data_, data_ + size_); }
    uint8_t* data() const { return data_; }

  private:
    void Release() {
#ifdef _WIN32
        if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
#else
        std::free(base_);
#endif
        base_ = data_ = nullptr;
        size_ = 0;
    }
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// What the host spoils after it has delivered the requested pixels.
enum class HostFault {
    None,
    RowCutOff,          // the input holds one row fewer than requested (inRect says so)
    ColumnCutOff,       // the output holds one column fewer than requested
    PlaneCutOff,        // the input holds one plane fewer (inHiPlane says so)
    InRowBytesShort,    // rows overlap by one byte
    OutRowBytesShort,
    InRowBytesNegative,
    InColumnBytesShort,   // a pixel's column stride cannot hold its samples
    OutColumnBytesShort,
    NullInData,
    NullOutData,
    OutRectReversed,
};

struct HostileHost;
namespace hostile_host_detail {
inline HostileHost* active = nullptr;
}

struct HostileHost {
    PluginEntry entry;
    FilterRecord record;
    intptr_t data = 0;
    int16_t result = 0;
    int width, height, planes, depth;
    std::vector<uint8_t> image;
    FencedBuffer in, out;
    std::vector<uint8_t> outDelivered;  // the output buffer as the host handed it over
    HostFault fault = HostFault::None;
    int advanceCalls = 0;

    FilterParameters block{};
    void* blockMaster = &block;  // the parameters handle: its first word is the block
    // Frees the instance record the plug-in left in the data slot.
    void (*releaseInstance)(void* record) = nullptr;

    HostileHost(PluginEntry pluginEntry, int16_t imageMode, int imagePlanes, int imageWidth, int imageHeight)
        : entry(pluginEntry), width(imageWidth), height(imageHeight), planes(imagePlanes),
          depth(BytesPerSample(imageMode)) {
        hostile_host_detail::active = this;
        std::memset(&record, 0, sizeof record);
        record.imageMode = imageMode;
        record.planes = int16_t(planes);
        record.imageSize = Point{int16_t(height), int16_t(width)};
        record.filterRect = Rect{0, 0, int16_t(height), int16_t(width)};
        record.imageHRes = record.imageVRes = Fixed(150) << 16;
        record.advanceState = AdvanceState;
        SetDefaultParameters(&block, record.imageHRes);
        block.lines = 40;
        record.parameters = reinterpret_cast<Handle>(&blockMaster);
        image.resize(size_t(width) * height * planes * depth);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t((i * 37 + i / 7) % 256);
    }
    ~HostileHost() {
        if (data != 0 && releaseInstance != nullptr) releaseInstance(reinterpret_cast<void*>(data));
        hostile_host_detail::active = nullptr;
    }
    HostileHost(const HostileHost&) = delete;
    HostileHost& operator=(const HostileHost&) = delete;

    void Call(int16_t selector) { entry(selector, &record, &data, &result); }

    // Prepare and start; the start's result.
    OSErr Start() {
        Call(filterSelectorPrepare);
        Call(filterSelectorStart);
        return result;
    }
    // Continue, whatever the start said (a careless host goes on), then finish;
    // the continue's result.
    OSErr Continue() {
        Call(filterSelectorContinue);
        const OSErr continued = result;
        Call(filterSelectorFinish);
        return continued;
    }

    // Delivers a mode the plug-in refused as the host lays it out: bitmap at
    // one bit per pixel, anything else at one byte per sample.
    void DeliverUnreadableMode() {
        const int32_t rowBytes = record.imageMode == plugInModeBitmap ? (width + 7) / 8 : width * planes;
        std::vector<uint8_t> bytes(size_t(rowBytes) * height, 0x5A);
        record.inRect = record.outRect = record.filterRect;
        record.inLoPlane = record.outLoPlane = 0;
        record.inHiPlane = record.outHiPlane = int16_t(planes - 1);
        record.inData = in.Assign(bytes);
        record.outData = out.Assign(bytes);
        record.inRowBytes = record.outRowBytes = rowBytes;
        record.inColumnBytes = record.outColumnBytes = 0;
        outDelivered = bytes;
    }

    bool OutputUntouched() const { return out.data() != nullptr && out.Bytes() == outDelivered; }

  private:
    // The requested rectangle's planes lo..hi, interleaved, rows back to back.
    std::vector<uint8_t> Copy(const Rect& r, int lo, int hi) const {
        std::vector<uint8_t> bytes;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                for (int c = lo; c <= hi; ++c)
                    for (int b = 0; b < depth; ++b) {
                        const bool inside = y >= 0 && y < height && x >= 0 && x < width && c < planes;
                        bytes.push_back(inside ? image[((size_t(y) * width + x) * planes + c) * depth + b] : 255);
                    }
        return bytes;
    }

    void Deliver() {
        Rect inRect = record.inRect, outRect = record.outRect;
        int inHi = record.inHiPlane;
        switch (fault) {
            case HostFault::RowCutOff: inRect.bottom = int16_t(inRect.bottom - 1); break;
            case HostFault::ColumnCutOff: outRect.right = int16_t(outRect.right - 1); break;
            case HostFault::PlaneCutOff: inHi -= 1; break;
            default: break;
        }
        const int inPixel = (inHi - record.inLoPlane + 1) * depth;
        const int outPixel = (record.outHiPlane - record.outLoPlane + 1) * depth;
        record.inRect = inRect;
        record.outRect = outRect;
        record.inHiPlane = int16_t(inHi);
        record.inData = in.Assign(Copy(inRect, record.inLoPlane, inHi));
        outDelivered = Copy(outRect, record.outLoPlane, record.outHiPlane);
        record.outData = out.Assign(outDelivered);
        record.inRowBytes = (inRect.right - inRect.left) * inPixel;
        record.outRowBytes = (outRect.right - outRect.left) * outPixel;
        record.inColumnBytes = inPixel;
        record.outColumnBytes = outPixel;
        switch (fault) {
            case HostFault::InRowBytesShort: record.inRowBytes = record.inRowBytes - 1; break;
            case HostFault::OutRowBytesShort: record.outRowBytes = record.outRowBytes - 1; break;
            case HostFault::InRowBytesNegative: record.inRowBytes = -record.inRowBytes; break;
            case HostFault::InColumnBytesShort: record.inColumnBytes = inPixel - 1; break;
            case HostFault::OutColumnBytesShort: record.outColumnBytes = outPixel - 1; break;
            case HostFault::NullInData: record.inData = nullptr; break;
            case HostFault::NullOutData: record.outData = nullptr; break;
            case HostFault::OutRectReversed: {
                const Rect r = record.outRect;
                record.outRect = Rect{r.bottom, r.right, r.top, r.left};
                break;
            }
            default: break;
        }
    }

    static OSErr DW_CALLBACK AdvanceState() {
        HostileHost& host = *hostile_host_detail::active;
        ++host.advanceCalls;
        host.Deliver();
        return noErr;
    }
};

// The cases every build runs, natively and against the real DLL.
struct HostFaultCase {
    const char* name;
    HostFault fault;
};
inline const HostFaultCase kHostFaultCases[] = {
    {"row_cut_off", HostFault::RowCutOff},
    {"column_cut_off", HostFault::ColumnCutOff},
    {"plane_cut_off", HostFault::PlaneCutOff},
    {"in_row_bytes_short", HostFault::InRowBytesShort},
    {"out_row_bytes_short", HostFault::OutRowBytesShort},
    {"in_row_bytes_negative", HostFault::InRowBytesNegative},
    {"in_column_bytes_short", HostFault::InColumnBytesShort},
    {"out_column_bytes_short", HostFault::OutColumnBytesShort},
    {"null_in_data", HostFault::NullInData},
    {"null_out_data", HostFault::NullOutData},
    {"out_rect_reversed", HostFault::OutRectReversed},
};

struct HostLayout {
    const char* name;
    int16_t mode;
    int planes;
};
// Each with at least two bytes a pixel, so that a column stride one byte
// short is still positive (0 or less would be filled in).
inline const HostLayout kHostLayouts[] = {
    {"rgb8", plugInModeRGBColor, 3},
    {"gray16_alpha", plugInModeGray16, 2},
    {"cmyk64", plugInModeCMYK64, 4},
    {"lab48", plugInModeLab48, 3},
};

// Bitmap, the 32-bit float modes of newer hosts (the numbers after
// Duotone16) and numbers no host defines.
inline const int16_t kUnreadableModes[] = {plugInModeBitmap, 16, 17, 18, -1, 1000, INT16_MIN};

// A test name for a mode number ("mode_minus_1").
inline std::string ModeTestName(int mode) {
    return "mode_" + std::string(mode < 0 ? "minus_" : "") + std::to_string(mode < 0 ? -mode : mode);
}

// The checks every build makes of one host. A spoiled delivery: the start
// goes through, the continue ends with paramErr and writes nothing.
inline void ExpectDeliveryRefused(HostileHost& host) {
    ASSERT_EQ(host.Start(), noErr);
    EXPECT_EQ(host.Continue(), paramErr);
    EXPECT_TRUE(host.OutputUntouched());
}
// The same layout delivered honestly is rendered.
inline void ExpectDeliveryServed(HostileHost& host) {
    ASSERT_EQ(host.Start(), noErr);
    EXPECT_EQ(host.Continue(), noErr);
    EXPECT_FALSE(host.OutputUntouched());
}
// A mode the engine cannot read: refused at start before any pixel is asked
// for, and refused again at a continue the host makes anyway on the image
// delivered its own way.
inline void ExpectModeRefused(HostileHost& host) {
    EXPECT_EQ(host.Start(), filterBadMode);
    EXPECT_EQ(host.advanceCalls, 0);
    const Rect in = host.record.inRect;
    EXPECT_TRUE(in.top == 0 && in.left == 0 && in.bottom == 0 && in.right == 0);
    host.DeliverUnreadableMode();
    EXPECT_EQ(host.Continue(), filterBadMode);
    EXPECT_TRUE(host.OutputUntouched());
}
