// The host record, driven through PluginMain by a host whose every choice
// comes from the fuzzer: the image's mode, planes and size, the filter
// rectangle (changed between selectors, too), the selectors and their
// order, which callbacks and suites exist and how broken they are, and how
// advanceState delivers: rectangles cut or reversed, planes missing, row and
// column bytes off, null buffers, failures.
//
// The host never lies about memory: each buffer it hands over is exactly as
// large as the record it leaves describes (rows × row bytes, with the column
// bytes the plug-in fills in when they are 0), so AddressSanitizer reports
// any read or write outside what was delivered. A continue that fails must
// leave the output buffer as it was.
#include <algorithm>
#include <set>
#include <vector>

#include "core/Memory.h"
#include "core/PixelPlanes.h"
#include "core/RenderThreads.h"
#include "host/Handles.h"
#include "host/Platform.h"
#include "plugin/PluginMain.h"
#include "tests/PluginTestHost.h"
#include "tests/fuzz/FuzzInput.h"

namespace {
// Each run renders at most this much, so that a run stays quick enough to
// fuzz: a delivery of more bytes, or of more samples than kMaxLookups over
// the thresholds read per sample (anti-aliasing reads up to 257, each
// computed when the cell is large), is one the host has no memory for.
constexpr size_t kMaxDeliveryBytes = size_t(64) << 10;
constexpr int64_t kMaxLookups = int64_t(1) << 15;

const int kHosts[] = {kHostOther, kHostPhotoshop, kHostFireworks, kHostPremiere, kHostAfterEffects};

struct HostHandle {
    void* data;  // first word: the data, as every handle
    int32_t size;
};

struct FuzzHost;
FuzzHost* active = nullptr;

struct FuzzHost {
    FuzzInput in;
    FilterRecord record;
    intptr_t data = 0;
    int16_t result = 0;
    int hostId = kHostOther;
    int depth = 1;
    std::vector<uint8_t> inBuffer, outBuffer;
    int abortCountdown = -1;
    int threads = 1;

    HandleProcs handleProcs{};
    std::set<Handle> handles;
    Handle hostParameters = nullptr;

    PIDescriptorParameters descriptor{};
    ReadDescriptorProcs readProcs{};
    WriteDescriptorProcs writeProcs{};
    int keysToRead = 0;

    explicit FuzzHost(FuzzInput input) : in(input) {
        active = this;
        std::memset(&record, 0, sizeof record);
    }

    ~FuzzHost() {
        // The instance record: a handle of the suite it was made with in
        // Fireworks, locked movable memory everywhere else.
        if (data != 0) {
            Handle handle = reinterpret_cast<Handle>(data);
            if (hostId != kHostFireworks)
                FreeLockedMovable(reinterpret_cast<void*>(data));
            else if (handles.count(handle) == 0)
                FreeEmulatedHandle(handle);
        }
        // A block the plug-in made is its emulation's; the host's own is in `handles`.
        Handle parameters = record.parameters;  // by value: the record is packed
        if (parameters != nullptr && handles.count(parameters) == 0) FreeEmulatedHandle(parameters);
        for (Handle h : std::set<Handle>(handles)) Dispose(h);
        active = nullptr;
    }

    // ---- handles ----
    static Handle DW_CALLBACK New(int32_t size) {
        if (size < 0 || size > (1 << 20)) return nullptr;
        auto* h = new HostHandle{std::calloc(size_t(size) + 1, 1), size};
        active->handles.insert(reinterpret_cast<Handle>(h));
        return reinterpret_cast<Handle>(h);
    }
    static void DW_CALLBACK Dispose(Handle handle) {
        if (handle == nullptr) return;
        if (active->handles.erase(handle) == 0) __builtin_trap();  // not the host's, or freed twice
        auto* h = reinterpret_cast<HostHandle*>(handle);
        std::free(h->data);
        delete h;
    }
    static int32_t DW_CALLBACK Size(Handle handle) { return reinterpret_cast<HostHandle*>(handle)->size; }
    static OSErr DW_CALLBACK SetSize(Handle, int32_t) { return memFullErr; }
    static Ptr DW_CALLBACK Lock(Handle handle, Boolean) {
        if (active->handles.count(handle) == 0) __builtin_trap();
        return static_cast<Ptr>(reinterpret_cast<HostHandle*>(handle)->data);
    }
    static void DW_CALLBACK Unlock(Handle handle) {
        if (active->handles.count(handle) == 0) __builtin_trap();
    }

    void ChooseHandleSuite() {
        handleProcs = HandleProcs{1, 8, New, Dispose, Size, SetSize, Lock, Unlock, nullptr, nullptr};
        switch (in.Pick(10)) {
            case 0: record.handleProcs = nullptr; return;
            case 1: handleProcs.handleProcsVersion = int16_t(in.S16()); break;
            case 2: handleProcs.numHandleProcs = int16_t(in.S16()); break;
            case 3: handleProcs.newProc = nullptr; break;
            case 4: handleProcs.disposeProc = nullptr; break;
            case 5: handleProcs.lockProc = nullptr; break;
            case 6: handleProcs.unlockProc = nullptr; break;
            case 7: handleProcs.getSizeProc = nullptr; break;
            default: break;
        }
        record.handleProcs = &handleProcs;
    }

    // ---- descriptors ----
    static PIReadDescriptor DW_CALLBACK OpenRead(PIDescriptorHandle, DescriptorKeyIDArray) {
        return active->in.Pick(8) == 0 ? nullptr : reinterpret_cast<PIReadDescriptor>(&active->keysToRead);
    }
    static OSErr DW_CALLBACK CloseRead(PIReadDescriptor) { return active->in.Pick(4) == 0 ? active->in.S16() : 0; }
    static Boolean DW_CALLBACK GetKey(PIReadDescriptor, DescriptorKeyID* key, DescriptorTypeID* type, int32_t* flags) {
        FuzzHost& h = *active;
        if (h.keysToRead <= 0 || h.in.size == 0) return false;
        --h.keysToRead;
        const uint8_t choice = h.in.Byte();
        *key = choice < 0xE0 ? kParameterTable[choice % kParameterCount].scriptKey : h.in.U32();
        *type = typeInteger;
        *flags = 0;
        return true;
    }
    static OSErr DW_CALLBACK GetInteger(PIReadDescriptor, int32_t* value) {
        *value = int32_t(active->in.U32());
        return noErr;
    }
    static OSErr DW_CALLBACK GetBoolean(PIReadDescriptor, Boolean* value) {
        *value = active->in.Byte();
        return noErr;
    }
    static OSErr DW_CALLBACK GetEnumerated(PIReadDescriptor, DescriptorEnumID* value) {
        *value = active->in.Bool() ? kScreenTypeEnumerators[active->in.Pick(2)] : active->in.U32();
        return noErr;
    }
    template <typename F>
    static void Nop(F& f) { SetNopCallback(f); }

    static PIWriteDescriptor DW_CALLBACK OpenWrite() {
        return active->in.Pick(8) == 0 ? nullptr : reinterpret_cast<PIWriteDescriptor>(&active->keysToRead);
    }
    static OSErr DW_CALLBACK CloseWrite(PIWriteDescriptor, PIDescriptorHandle* handle) {
        *handle = active->in.Pick(4) == 0 ? nullptr : New(16);
        return noErr;
    }

    void ChooseDescriptorSuites() {
        if (in.Pick(3) == 0) {
            record.descriptorParameters = nullptr;
            return;
        }
        readProcs = ReadDescriptorProcs{0, 18};
        SetUnusedReadProcsToNop(readProcs);
        readProcs.openReadDescriptorProc = OpenRead;
        readProcs.closeReadDescriptorProc = CloseRead;
        readProcs.getKeyProc = GetKey;
        readProcs.getIntegerProc = GetInteger;
        readProcs.getBooleanProc = GetBoolean;
        readProcs.getEnumeratedProc = GetEnumerated;
        writeProcs = WriteDescriptorProcs{0, 16};
        Nop(writeProcs.putFloatProc), Nop(writeProcs.putUnitFloatProc), Nop(writeProcs.putTextProc);
        Nop(writeProcs.putAliasProc), Nop(writeProcs.putClassProc), Nop(writeProcs.putSimpleReferenceProc);
        Nop(writeProcs.putObjectProc), Nop(writeProcs.putCountProc), Nop(writeProcs.putStringProc);
        Nop(writeProcs.putScopedClassProc), Nop(writeProcs.putScopedObjectProc);
        Nop(writeProcs.putIntegerProc), Nop(writeProcs.putBooleanProc), Nop(writeProcs.putEnumeratedProc);
        writeProcs.openWriteDescriptorProc = OpenWrite;
        writeProcs.closeWriteDescriptorProc = CloseWrite;
        // Any proc may be missing; any version or count may be wrong.
        const uint8_t spoil = in.Byte();
        if (spoil & 1) readProcs.getKeyProc = nullptr;
        if (spoil & 2) writeProcs.putIntegerProc = nullptr;
        if (spoil & 4) writeProcs.closeWriteDescriptorProc = nullptr;
        if (spoil & 8) readProcs.numReadDescriptorProcs = int16_t(in.S16());
        if (spoil & 16) writeProcs.numWriteDescriptorProcs = int16_t(in.S16());
        descriptor = PIDescriptorParameters{int16_t((spoil & 32) ? in.S16() : 0), int16_t(in.Pick(4)), 0,
                                            in.Bool() ? New(16) : nullptr, &writeProcs, &readProcs};
        if (spoil & 64) descriptor.readDescriptorProcs = nullptr;
        keysToRead = in.Pick(20);
        record.descriptorParameters = &descriptor;
    }

    // ---- the image and its callbacks ----
    static Boolean DW_CALLBACK Abort() {
        FuzzHost& h = *active;
        return Boolean(h.abortCountdown >= 0 && h.abortCountdown-- == 0);
    }
    static void DW_CALLBACK Progress(int32_t, int32_t) {}

    // The fill of a delivered buffer: what the host's image holds is of no
    // matter to memory safety, only its extent is.
    static void Fill(std::vector<uint8_t>& buffer, size_t bytes, uint8_t seed) {
        buffer.assign(bytes, 0);
        for (size_t i = 0; i < bytes; ++i) buffer[i] = uint8_t(i * 37 + seed);
    }

    // Delivers one of the input or output buffers; false when the host
    // cannot (too large).
    bool DeliverOne(Rect* rect, int16_t lo, int16_t* hi, void** dataField, int32_t* rowField, int32_t* columnField,
                    std::vector<uint8_t>& buffer) {
        Rect delivered = *rect;
        int32_t planesDelivered = int32_t(*hi) - lo + 1;
        int32_t columnBytes = planesDelivered * depth;
        const int64_t honestColumns = int64_t(delivered.right) - delivered.left;
        int64_t rowBytes = honestColumns * columnBytes;
        bool nullData = false;
        if (in.Pick(3) == 0) {  // spoil this delivery
            const uint8_t what = in.Byte();
            if (what & 1) delivered.bottom = int16_t(delivered.bottom - 1 - in.Pick(3));
            if (what & 2) delivered.right = int16_t(delivered.right - 1 - in.Pick(3));
            if (what & 4) std::swap(delivered.top, delivered.bottom);
            if (what & 8) planesDelivered -= 1 + in.Pick(2);
            if (what & 16) columnBytes = int32_t(in.Pick(8)) - 2;  // 0 or less: the plug-in fills it
            if (what & 32) rowBytes += int32_t(in.Pick(9)) - 4;
            if (what & 64) rowBytes = -rowBytes;
            nullData = (what & 128) != 0;
        }
        const int64_t rows = int64_t(delivered.bottom) - delivered.top;
        const int64_t columns = int64_t(delivered.right) - delivered.left;
        if (planesDelivered < 1) planesDelivered = 1;
        // The column bytes the plug-in will walk by: its own fill when they are
        // not positive (at most the delivered planes, or it must refuse).
        const int64_t walkColumnBytes =
            columnBytes > 0 ? columnBytes : int64_t(depth) * std::max<int64_t>(planesDelivered, record.planes);
        if (rows > 0 && columns > 0 && rows * columns * planesDelivered * LookupsPerSample() > kMaxLookups)
            return false;
        size_t bytes = 1;
        if (rows > 0 && columns > 0 && rowBytes > 0) {
            const int64_t extent = (rows - 1) * rowBytes + columns * walkColumnBytes;
            if (extent > int64_t(kMaxDeliveryBytes)) return false;
            bytes = size_t(std::max<int64_t>(extent, 1));
        }
        Fill(buffer, bytes, uint8_t(lo));
        *rect = delivered;
        *hi = int16_t(lo + planesDelivered - 1);
        *dataField = nullData ? nullptr : buffer.data();
        *rowField = int32_t(std::max<int64_t>(std::min<int64_t>(rowBytes, INT32_MAX), INT32_MIN));
        *columnField = columnBytes;
        return true;
    }

    // The thresholds the render reads for each sample with the block the
    // plug-in keeps: anti-aliasing reads up to 257.
    int64_t LookupsPerSample() const {
        Handle parameters = record.parameters;
        if (parameters == nullptr) return 1;
        const auto* block = *reinterpret_cast<const FilterParameters* const*>(parameters);
        if (block == nullptr || block->antialias == 0) return 1;
        const int quality = ClampToRange(block->aaQuality, DW_PARAMETER(aaQuality));
        return 1 + quality * quality;
    }

    static OSErr DW_CALLBACK AdvanceState() {
        FuzzHost& h = *active;
        // A failure is never noErr: a host that says it delivered must have.
        if (h.in.Pick(16) == 0) {
            const OSErr error = h.in.S16();
            return h.in.Bool() || error == noErr ? memFullErr : error;
        }
        FilterRecord& r = h.record;
        // Through locals: the record is packed.
        Rect inRect = r.inRect, outRect = r.outRect;
        int16_t inHi = r.inHiPlane, outHi = r.outHiPlane;
        void *inData = nullptr, *outData = nullptr;
        int32_t inRow = 0, outRow = 0, inColumn = 0, outColumn = 0;
        if (!h.DeliverOne(&inRect, r.inLoPlane, &inHi, &inData, &inRow, &inColumn, h.inBuffer) ||
            !h.DeliverOne(&outRect, r.outLoPlane, &outHi, &outData, &outRow, &outColumn, h.outBuffer))
            return memFullErr;
        r.inRect = inRect;
        r.outRect = outRect;
        r.inHiPlane = inHi;
        r.outHiPlane = outHi;
        r.inData = inData;
        r.outData = outData;
        r.inRowBytes = inRow;
        r.outRowBytes = outRow;
        r.inColumnBytes = inColumn;
        r.outColumnBytes = outColumn;
        return noErr;
    }

    void SetUp() {
        hostId = kHosts[in.Pick(5)];
        HostId = hostId;
        static const int16_t kModes[] = {plugInModeGrayScale, plugInModeRGBColor, plugInModeCMYKColor,
                                         plugInModeGray16,    plugInModeRGB48,    plugInModeCMYK64,
                                         plugInModeLab48,     plugInModeBitmap,   plugInModeMultichannel};
        const uint8_t modeChoice = in.Byte();
        record.imageMode = modeChoice < 0xF0 ? kModes[modeChoice % 9] : in.S16();
        depth = BytesPerSample(record.imageMode);
        record.planes = in.Pick(16) == 0 ? in.S16() : int16_t(1 + in.Pick(10));
        record.imageSize = Point{int16_t(in.Pick(24)), int16_t(in.Pick(24))};
        // Now and then an image tall enough to be drawn in several row bands,
        // on two or three threads; otherwise one thread.
        threads = 1;
        if (in.Pick(8) == 0) {
            record.imageSize.v = int16_t(record.imageSize.v + 16 + in.Pick(24));
            threads = 2 + in.Pick(2);
        }
        SetFilterRect();
        record.imageHRes = record.imageVRes = FuzzResolution(in);
        record.inTransparencyMask = int16_t(in.Pick(2));
        record.advanceState = in.Pick(12) == 0 ? nullptr : AdvanceState;
        record.abortProc = in.Bool() ? Abort : nullptr;
        abortCountdown = in.Bool() ? in.Pick(32) : -1;
        record.progressProc = in.Bool() ? Progress : nullptr;
        ChooseHandleSuite();
        ChooseDescriptorSuites();
        switch (in.Pick(4)) {
            case 0: {  // the host's own block, of any bytes
                hostParameters = New(30);
                auto* block = static_cast<uint8_t*>(reinterpret_cast<HostHandle*>(hostParameters)->data);
                for (int i = 0; i < 30; ++i) block[i] = in.Byte();
                record.parameters = hostParameters;
                break;
            }
            case 1: {  // a handle whose block is gone
                hostParameters = New(30);
                auto* h = reinterpret_cast<HostHandle*>(hostParameters);
                std::free(h->data);
                h->data = nullptr;
                record.parameters = hostParameters;
                break;
            }
            default: record.parameters = nullptr; break;  // the plug-in makes its own
        }
    }

    void SetFilterRect() {
        if (in.Pick(4) == 0) {
            record.filterRect = Rect{in.S16(), in.S16(), in.S16(), in.S16()};
        } else {
            // Reaching a little past the image on every side; a tall image's
            // rectangle may be as tall.
            const int spanRows = std::max(30, record.imageSize.v + 8);
            const int16_t top = int16_t(in.Pick(30) - 3), left = int16_t(in.Pick(30) - 3);
            record.filterRect = Rect{top, left, int16_t(top + in.Pick(spanRows)), int16_t(left + in.Pick(30))};
        }
    }

    void Call(int16_t selector) {
        const bool checkOutput = selector == filterSelectorContinue;
        const std::vector<uint8_t> before = checkOutput ? outBuffer : std::vector<uint8_t>();
        PluginMain(selector, &record, &data, &result);
        // A continue that fails leaves the output as the host delivered it.
        if (checkOutput && result != noErr && outBuffer != before) __builtin_trap();
    }

    void Run() {
        if (in.Bool()) {
            static const int16_t kRun[] = {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart,
                                           filterSelectorContinue, filterSelectorFinish};
            for (int16_t s : kRun)
                if (s != filterSelectorParameters || in.Bool()) Call(s);
            return;
        }
        for (int calls = 0; calls < 12 && in.size > 0; ++calls) {
            const uint8_t choice = in.Byte();
            if (choice >= 0xF8) {
                SetFilterRect();  // the host changes the selection between calls
                continue;
            }
            if (choice >= 0xF0) {
                record.planes = int16_t(1 + in.Pick(10));
                continue;
            }
            Call(choice < 0xE0 ? int16_t(choice % 6) : in.S16());
        }
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FailAllocationAfter(-1);
    {
        FuzzHost host(FuzzInput{data, size});
        host.SetUp();
        SetRenderThreadCount(host.threads);
        host.Run();
    }
    SetRenderThreadCount(0);
    HostId = kHostOther;
    return 0;
}
