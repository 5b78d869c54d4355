// A small host of the whole plug-in for the protocol tests: a FilterRecord
// over a test image whose advanceState delivers the requested rectangles and
// planes, a handle suite that can be made unusable, and descriptor read and
// write suites backed by a list of (key, type, value). One host is active at
// a time; its callbacks reach it through a global, as a host's would.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/PixelPlanes.h"
#include "host/Handles.h"
#include "host/Platform.h"
#include "plugin/PluginMain.h"

struct DescriptorItem {
    DescriptorKeyID key;
    DescriptorTypeID type;
    int32_t value;  // integers, Booleans, enumerators
    DescriptorEnumTypeID enumType = 0;
    bool operator==(const DescriptorItem& o) const {
        return key == o.key && type == o.type && value == o.value && enumType == o.enumType;
    }
};

struct PixelRequest {
    Rect in, out, mask;
    int16_t inLoPlane, inHiPlane, outLoPlane, outHiPlane;
    Fixed inputRate, maskRate;
    int16_t inputPadding, outputPadding, maskPadding;
};

inline bool operator==(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// `rect` of the input, output and mask with planes 0 .. planes - 1, at full
// rate and padding 255: how the plug-in asks for pixels.
inline void ExpectFullPlaneRequest(const PixelRequest& r, Rect rect, int planes) {
    EXPECT_TRUE(r.in == rect && r.out == rect && r.mask == rect);
    EXPECT_EQ(r.inLoPlane, 0);
    EXPECT_EQ(r.outLoPlane, 0);
    EXPECT_EQ(r.inHiPlane, planes - 1);
    EXPECT_EQ(r.outHiPlane, planes - 1);
    EXPECT_EQ(r.inputRate, 0x10000);
    EXPECT_EQ(r.maskRate, 0x10000);
    EXPECT_EQ(r.inputPadding, 255);
    EXPECT_EQ(r.outputPadding, 255);
    EXPECT_EQ(r.maskPadding, 255);
}

// Points a host callback of any signature at one that does nothing and
// answers 0.
template <typename F>
struct NopCallback;
template <typename R, typename... A>
struct NopCallback<R (*)(A...)> {
    static R DW_CALLBACK Call(A...) { return R{}; }
};
template <typename F>
void SetNopCallback(F& f) {
    f = &NopCallback<F>::Call;
}

// The twelve read procs the plug-in never calls, present as no-ops (the
// suite is usable only with all eighteen).
inline void SetUnusedReadProcsToNop(ReadDescriptorProcs& r) {
    SetNopCallback(r.getFloatProc), SetNopCallback(r.getUnitFloatProc), SetNopCallback(r.getTextProc);
    SetNopCallback(r.getAliasProc), SetNopCallback(r.getClassProc), SetNopCallback(r.getSimpleReferenceProc);
    SetNopCallback(r.getObjectProc), SetNopCallback(r.getCountProc), SetNopCallback(r.getStringProc);
    SetNopCallback(r.getPinnedIntegerProc), SetNopCallback(r.getPinnedFloatProc),
        SetNopCallback(r.getPinnedUnitFloatProc);
}

struct PluginHost;
namespace plugin_host_detail {
inline PluginHost* active = nullptr;
struct HostHandle {
    void* data;  // first word: the data, as every handle
    int32_t size;
};
}  // namespace plugin_host_detail

struct PluginHost {
    // The plug-in's entry point: the linked-in one, or a loaded DLL's.
    void(DW_CALLBACK* entry)(int16_t, void*, intptr_t*, int16_t*) = PluginMain;
    FilterRecord record{};
    intptr_t data = 0;
    int16_t result = 0;
    int width, height, planes, depth;
    std::vector<uint8_t> image;  // interleaved, the document's pixels
    std::vector<uint8_t> inBuffer, outBuffer;
    std::vector<PixelRequest> requests;
    OSErr advanceResult = noErr;
    int abortCalls = 0;
    int abortAtCall = -1;  // with AnswerAbort: abortProc answers true on this call (0-based)

    // Handle suite.
    HandleProcs handleProcs{};
    std::set<Handle> liveHandles;
    std::vector<Handle> disposed;
    int newCalls = 0, lockCalls = 0, unlockCalls = 0;

    // Descriptor suites.
    PIDescriptorParameters descriptorParameters{};
    ReadDescriptorProcs readProcs{};
    WriteDescriptorProcs writeProcs{};
    std::vector<DescriptorItem> stored;   // what playback reads
    std::vector<DescriptorItem> written;  // what recording wrote
    std::vector<DescriptorKeyID> keysListed;
    size_t readIndex = 0;
    int readToken = 0, writeToken = 0;
    bool openReadFails = false;
    OSErr closeReadError = noErr;
    int closeWriteCalls = 0;

    PluginHost(int16_t imageMode, int imagePlanes, int imageWidth, int imageHeight, int dpi = 72)
        : width(imageWidth), height(imageHeight), planes(imagePlanes), depth(BytesPerSample(imageMode)) {
        plugin_host_detail::active = this;
        record.imageMode = imageMode;
        record.planes = int16_t(planes);
        record.imageSize = Point{int16_t(height), int16_t(width)};
        record.filterRect = Rect{0, 0, int16_t(height), int16_t(width)};
        record.imageHRes = record.imageVRes = Fixed(dpi) << 16;
        record.advanceState = AdvanceState;
        image.resize(size_t(width) * height * planes * depth);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < planes; ++c) SetPixel(x, y, c, uint16_t((x * 37 + y * 11 + c * 71) % 256));
        SetHandleSuite(true);
        record.handleProcs = &handleProcs;
        SetDescriptorSuites();
    }
    ~PluginHost() {
        if (data != 0) {
            if (HostId == kHostFireworks)
                FreeHandle(record.handleProcs, reinterpret_cast<Handle>(data));
            else
                FreeLockedMovable(reinterpret_cast<void*>(data));
        }
        FreeEmulatedHandle(record.parameters);  // the plug-in made it with its own emulation
        for (Handle h : std::set<Handle>(liveHandles)) DisposeHandle(h);
        plugin_host_detail::active = nullptr;
    }
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    void Call(int16_t selector) { entry(selector, &record, &data, &result); }
    // Gives the record an abortProc that answers true on call `call` (0-based)
    // and false on every other.
    void AnswerAbort(int call) {
        abortCalls = 0;
        abortAtCall = call;
        record.abortProc = AbortProc;
    }
    void Run(bool withParameters) {
        if (withParameters) Call(filterSelectorParameters);
        for (int16_t s : {filterSelectorPrepare, filterSelectorStart, filterSelectorContinue, filterSelectorFinish})
            Call(s);
    }

    // The instance record behind the data slot (address scheme).
    InstanceData* Instance() const { return reinterpret_cast<InstanceData*>(data); }
    FilterParameters* Block() const { return static_cast<FilterParameters*>(HandleData(record.parameters)); }

    size_t Offset(int x, int y, int c) const { return ((size_t(y) * width + x) * planes + c) * depth; }
    void SetPixel(int x, int y, int c, uint16_t value8) {
        if (depth == 1) {
            image[Offset(x, y, c)] = uint8_t(value8);
        } else {
            const uint16_t v = uint16_t(value8 * 128);
            std::memcpy(&image[Offset(x, y, c)], &v, 2);
        }
    }
    uint16_t Pixel(int x, int y, int c) const {
        if (depth == 1) return image[Offset(x, y, c)];
        uint16_t v;
        std::memcpy(&v, &image[Offset(x, y, c)], 2);
        return v;
    }

    void SetHandleSuite(bool usable) {
        handleProcs = HandleProcs{1, 8, NewHandle, DisposeHandle, HandleSize, SetHandleSize, LockHandleProc,
                                  UnlockHandleProc, nullptr, nullptr};
        if (!usable) handleProcs.handleProcsVersion = 2;
    }

    void SetDescriptorSuites() {
        readProcs = ReadDescriptorProcs{0, 18};
        readProcs.openReadDescriptorProc = OpenRead;
        readProcs.closeReadDescriptorProc = CloseRead;
        readProcs.getKeyProc = GetKey;
        readProcs.getIntegerProc = GetInteger;
        readProcs.getBooleanProc = GetBoolean;
        readProcs.getEnumeratedProc = GetEnumerated;
        SetUnusedReadProcsToNop(readProcs);
        writeProcs = WriteDescriptorProcs{0, 16};
        writeProcs.openWriteDescriptorProc = OpenWrite;
        writeProcs.closeWriteDescriptorProc = CloseWrite;
        writeProcs.putIntegerProc = PutInteger;
        writeProcs.putBooleanProc = PutBoolean;
        writeProcs.putEnumeratedProc = PutEnumerated;
        descriptorParameters = PIDescriptorParameters{0, plugInDialogDontDisplay, plugInDialogOptional, nullptr,
                                                      &writeProcs, &readProcs};
    }
    // A recorded descriptor to play back, in a handle of the host's suite.
    void Play(std::vector<DescriptorItem> items, int16_t playInfo) {
        stored = std::move(items);
        readIndex = 0;
        descriptorParameters.playInfo = playInfo;
        descriptorParameters.descriptor = NewHandle(16);
        record.descriptorParameters = &descriptorParameters;
    }

    // Copies a rectangle (inside the image) of planes lo..hi; returns the row bytes.
    int32_t Deliver(const Rect& rect, int lo, int hi, std::vector<uint8_t>& buffer) const {
        const int rows = rect.bottom - rect.top, cols = rect.right - rect.left, n = hi - lo + 1;
        const int32_t rowBytes = cols * n * depth;
        buffer.assign(size_t(rows > 0 && cols > 0 ? rows * rowBytes : 0), 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                for (int c = 0; c < n; ++c)
                    std::memcpy(&buffer[size_t(y) * rowBytes + (size_t(x) * n + c) * depth],
                                &image[Offset(rect.left + x, rect.top + y, lo + c)], size_t(depth));
        return rowBytes;
    }

  private:

    static PluginHost& H() { return *plugin_host_detail::active; }

    static Boolean DW_CALLBACK AbortProc() {
        PluginHost& h = H();
        return Boolean(h.abortCalls++ == h.abortAtCall);
    }

    static OSErr DW_CALLBACK AdvanceState() {
        PluginHost& h = H();
        FilterRecord& r = h.record;
        h.requests.push_back(PixelRequest{r.inRect, r.outRect, r.maskRect, r.inLoPlane, r.inHiPlane, r.outLoPlane,
                                          r.outHiPlane, r.inputRate, r.maskRate, r.inputPadding, r.outputPadding,
                                          r.maskPadding});
        if (h.advanceResult != noErr) return h.advanceResult;
        r.inRowBytes = h.Deliver(r.inRect, r.inLoPlane, r.inHiPlane, h.inBuffer);
        r.outRowBytes = h.Deliver(r.outRect, r.outLoPlane, r.outHiPlane, h.outBuffer);
        r.inData = h.inBuffer.data();
        r.outData = h.outBuffer.data();
        r.inColumnBytes = r.outColumnBytes = 0;  // the plug-in fills them in
        return noErr;
    }
    static Handle DW_CALLBACK NewHandle(int32_t size) {
        auto* h = new plugin_host_detail::HostHandle{std::calloc(size_t(size) + 1, 1), size};
        Handle handle = reinterpret_cast<Handle>(h);
        H().liveHandles.insert(handle);
        ++H().newCalls;
        return handle;
    }
    static void DW_CALLBACK DisposeHandle(Handle handle) {
        if (handle == nullptr) return;
        H().liveHandles.erase(handle);
        H().disposed.push_back(handle);
        auto* h = reinterpret_cast<plugin_host_detail::HostHandle*>(handle);
        std::free(h->data);
        delete h;
    }
    static int32_t DW_CALLBACK HandleSize(Handle handle) {
        return reinterpret_cast<plugin_host_detail::HostHandle*>(handle)->size;
    }
    static OSErr DW_CALLBACK SetHandleSize(Handle, int32_t) { return memFullErr; }
    static Ptr DW_CALLBACK LockHandleProc(Handle handle, Boolean) {
        ++H().lockCalls;
        return static_cast<Ptr>(HandleData(handle));
    }
    static void DW_CALLBACK UnlockHandleProc(Handle) { ++H().unlockCalls; }

    static PIReadDescriptor DW_CALLBACK OpenRead(PIDescriptorHandle, DescriptorKeyIDArray keys) {
        PluginHost& h = H();
        for (; keys != nullptr && *keys != 0; ++keys) h.keysListed.push_back(*keys);
        return h.openReadFails ? nullptr : reinterpret_cast<PIReadDescriptor>(&h.readToken);
    }
    static OSErr DW_CALLBACK CloseRead(PIReadDescriptor) { return H().closeReadError; }
    static Boolean DW_CALLBACK GetKey(PIReadDescriptor, DescriptorKeyID* key, DescriptorTypeID* type, int32_t* flags) {
        PluginHost& h = H();
        if (h.readIndex >= h.stored.size()) return false;
        *key = h.stored[h.readIndex].key;
        *type = h.stored[h.readIndex].type;
        *flags = 0;
        ++h.readIndex;
        return true;
    }
    static const DescriptorItem& Current() { return H().stored[H().readIndex - 1]; }
    static OSErr DW_CALLBACK GetInteger(PIReadDescriptor, int32_t* value) {
        *value = Current().value;
        return noErr;
    }
    static OSErr DW_CALLBACK GetBoolean(PIReadDescriptor, Boolean* value) {
        *value = Boolean(Current().value);
        return noErr;
    }
    static OSErr DW_CALLBACK GetEnumerated(PIReadDescriptor, DescriptorEnumID* value) {
        *value = DescriptorEnumID(Current().value);
        return noErr;
    }

    static PIWriteDescriptor DW_CALLBACK OpenWrite() { return reinterpret_cast<PIWriteDescriptor>(&H().writeToken); }
    static OSErr DW_CALLBACK CloseWrite(PIWriteDescriptor, PIDescriptorHandle* descriptor) {
        ++H().closeWriteCalls;
        *descriptor = NewHandle(16);
        return noErr;
    }
    static OSErr DW_CALLBACK PutInteger(PIWriteDescriptor, DescriptorKeyID key, int32_t value) {
        H().written.push_back({key, typeInteger, value});
        return noErr;
    }
    static OSErr DW_CALLBACK PutBoolean(PIWriteDescriptor, DescriptorKeyID key, Boolean value) {
        H().written.push_back({key, typeBoolean, value});
        return noErr;
    }
    static OSErr DW_CALLBACK PutEnumerated(PIWriteDescriptor, DescriptorKeyID key, DescriptorEnumTypeID type,
                                           DescriptorEnumID value) {
        H().written.push_back({key, typeEnumerated, int32_t(value), type});
        return noErr;
    }
};
