#include "cli/PluginHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "cli/Dotwise.h"
#include "cli/PluginLoader.h"
#include "core/PixelPlanes.h"
#include "core/Memory.h"
#include "core/RenderThreads.h"
#include "host/Handles.h"
#include "screens/Screens.h"

namespace {
// A whole image's bytes in the host's form. Its memory is left as it comes:
// every byte is written, on all the render threads, before it is read.
struct HostPixels {
    std::unique_ptr<uint8_t[]> bytes;
    uint8_t* data() const { return bytes.get(); }
    bool Allocate(size_t size) {
        bytes.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
        if (bytes != nullptr && size >= kLargePageBlockBytes) PreferLargePages(bytes.get(), size);
        return bytes != nullptr;
    }
};

// The plug-in's callbacks carry no user data, so the run they belong to is
// the calling thread's: one run at a time on each thread, so a batch runs
// files side by side on threads of its own.
struct Session {
    Image* image;                 // the source, untouched
    const uint8_t* source;        // the source in the host's form: the image's own samples or `converted`
    HostPixels converted;
    HostPixels copy;              // the destination's own memory, unless it is the converted source's
    // Converted in place over the filter rectangle (`area`), with the low bit
    // of each 16-bit sample the host's scale drops, a byte-aligned run of
    // bits per row, so that the file's samples can be had back exactly.
    bool inPlace;
    Rect area;
    std::vector<uint8_t> lowBits;
    size_t lowBitRowBytes;
    uint8_t* destination;         // the whole image in the host's form, with the output taken back
    size_t rowBytes;
    int depth;                    // bytes per sample
    FilterRecord record;
    std::vector<uint8_t> inBuffer, outBuffer, maskBuffer;
    bool outDelivered;            // outBuffer holds a delivered rectangle not yet taken back
    bool maskless;                // a requested mask comes as none (the engine's promise)
    Rect deliveredIn, deliveredOut, deliveredMask;
    int16_t deliveredInLo, deliveredInHi, deliveredOutLo, deliveredOutHi;
    bool showProgress;
    bool started;                 // past the start selector: the dialog's previews report no progress
    int shownPercent;             // -1 before the first draw
};
thread_local Session* session = nullptr;
constexpr int kBarWidth = 40;

// ---- Handles: a master record whose first word is the data's address.
struct HostHandle {
    void* data;
    int32_t size;
};

HostHandle* AsHostHandle(Handle handle) { return reinterpret_cast<HostHandle*>(handle); }

// Every handle the host has given out and not yet had back, so that what the
// plug-in leaves behind can be told apart from its own memory and freed.
// Per thread: all of a run's callbacks come on the thread that runs it.
thread_local std::set<Handle> liveHostHandles;

Handle DW_CALLBACK NewHostHandle(int32_t size) {
    if (size < 0) return nullptr;
    HostHandle* handle = static_cast<HostHandle*>(AllocateBlock(sizeof(HostHandle)));
    void* data = handle != nullptr ? AllocateBlock(size > 0 ? size_t(size) : 1) : nullptr;
    if (data == nullptr) {
        FreeBlock(handle);
        return nullptr;
    }
    std::memset(data, 0, size > 0 ? size_t(size) : 1);
    *handle = HostHandle{data, size};
    try {
        liveHostHandles.insert(reinterpret_cast<Handle>(handle));
    } catch (const std::bad_alloc&) {
        FreeBlock(data);
        FreeBlock(handle);
        return nullptr;
    }
    return reinterpret_cast<Handle>(handle);
}

void DW_CALLBACK DisposeHostHandle(Handle h) {
    if (h == nullptr) return;
    liveHostHandles.erase(h);
    FreeBlock(AsHostHandle(h)->data);
    FreeBlock(AsHostHandle(h));
}

bool IsHostHandle(Handle h) { return h != nullptr && liveHostHandles.count(h) != 0; }

int32_t DW_CALLBACK GetHostHandleSize(Handle h) { return h != nullptr ? AsHostHandle(h)->size : 0; }

OSErr DW_CALLBACK SetHostHandleSize(Handle h, int32_t size) {
    if (h == nullptr) return nilHandleErr;
    if (size < 0) return paramErr;
    HostHandle* handle = AsHostHandle(h);
    void* data = ReallocateBlock(handle->data, size > 0 ? size_t(size) : 1);
    if (data == nullptr) return memFullErr;
    if (size > handle->size) std::memset(static_cast<char*>(data) + handle->size, 0, size_t(size - handle->size));
    *handle = HostHandle{data, size};
    return noErr;
}

Ptr DW_CALLBACK LockHostHandle(Handle h, Boolean) { return h != nullptr ? static_cast<Ptr>(AsHostHandle(h)->data) : nullptr; }
void DW_CALLBACK UnlockHostHandle(Handle) {}  // host handles never move
void DW_CALLBACK RecoverSpace(int32_t) {}

HandleProcs handleProcs = {kCurrentHandleProcsVersion, kCurrentHandleProcsCount, NewHostHandle, DisposeHostHandle,
                           GetHostHandleSize, SetHostHandleSize, LockHostHandle, UnlockHostHandle, RecoverSpace,
                           DisposeHostHandle};

// ---- Descriptors: a handle holds the items as a plain array.
Handle DescriptorToHandle(const Descriptor& items) {
    Handle handle = NewHostHandle(int32_t(items.size() * sizeof(DescriptorItem)));
    if (handle != nullptr && !items.empty())
        std::memcpy(AsHostHandle(handle)->data, items.data(), items.size() * sizeof(DescriptorItem));
    return handle;
}

Descriptor HandleToDescriptor(Handle handle) {
    const HostHandle* h = AsHostHandle(handle);
    const DescriptorItem* items = static_cast<const DescriptorItem*>(h->data);
    return Descriptor(items, items + size_t(h->size) / sizeof(DescriptorItem));
}

struct WriteToken {
    Descriptor items;
};
struct ReadToken {
    Descriptor items;
    size_t next;
    const DescriptorItem* current;
};
WriteToken* Writer(PIWriteDescriptor d) { return reinterpret_cast<WriteToken*>(d); }
ReadToken* Reader(PIReadDescriptor d) { return reinterpret_cast<ReadToken*>(d); }

OSErr Put(PIWriteDescriptor d, DescriptorKeyID key, DescriptorTypeID type, int32_t value, uint32_t enumType = 0) {
    if (d == nullptr) return paramErr;
    try {
        Writer(d)->items.push_back(DescriptorItem{key, type, value, enumType});
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return noErr;
}

PIWriteDescriptor DW_CALLBACK OpenWrite() {
    return reinterpret_cast<PIWriteDescriptor>(new (std::nothrow) WriteToken());
}
OSErr DW_CALLBACK CloseWrite(PIWriteDescriptor d, PIDescriptorHandle* newDescriptor) {
    if (d == nullptr) return paramErr;
    Handle handle = DescriptorToHandle(Writer(d)->items);
    delete Writer(d);
    if (newDescriptor != nullptr) *newDescriptor = handle;
    else DisposeHostHandle(handle);
    return handle != nullptr ? noErr : memFullErr;
}
OSErr DW_CALLBACK PutInteger(PIWriteDescriptor d, DescriptorKeyID key, int32_t value) {
    return Put(d, key, typeInteger, value);
}
OSErr DW_CALLBACK PutBoolean(PIWriteDescriptor d, DescriptorKeyID key, Boolean value) {
    return Put(d, key, typeBoolean, value != 0);
}
OSErr DW_CALLBACK PutEnumerated(PIWriteDescriptor d, DescriptorKeyID key, DescriptorEnumTypeID type,
                                DescriptorEnumID value) {
    return Put(d, key, typeEnumerated, int32_t(value), type);
}
// The kinds the plug-in never writes are refused rather than dropped silently.
OSErr DW_CALLBACK PutFloat(PIWriteDescriptor, DescriptorKeyID, const double*) { return paramErr; }
OSErr DW_CALLBACK PutUnitFloat(PIWriteDescriptor, DescriptorKeyID, DescriptorUnitID, const double*) { return paramErr; }
OSErr DW_CALLBACK PutHandle(PIWriteDescriptor, DescriptorKeyID, Handle) { return paramErr; }
OSErr DW_CALLBACK PutClass(PIWriteDescriptor, DescriptorKeyID, DescriptorClassID) { return paramErr; }
OSErr DW_CALLBACK PutReference(PIWriteDescriptor, DescriptorKeyID, const PIDescriptorSimpleReference*) { return paramErr; }
OSErr DW_CALLBACK PutObject(PIWriteDescriptor, DescriptorKeyID, DescriptorClassID, PIDescriptorHandle) { return paramErr; }
OSErr DW_CALLBACK PutCount(PIWriteDescriptor, DescriptorKeyID, uint32_t) { return paramErr; }
OSErr DW_CALLBACK PutString(PIWriteDescriptor, DescriptorKeyID, const uint8_t*) { return paramErr; }

PIReadDescriptor DW_CALLBACK OpenRead(PIDescriptorHandle descriptor, DescriptorKeyIDArray) {
    if (descriptor == nullptr) return nullptr;
    ReadToken* token = new (std::nothrow) ReadToken();
    if (token == nullptr) return nullptr;
    try {
        token->items = HandleToDescriptor(descriptor);
    } catch (const std::bad_alloc&) {
        delete token;
        return nullptr;
    }
    return reinterpret_cast<PIReadDescriptor>(token);
}
OSErr DW_CALLBACK CloseRead(PIReadDescriptor d) {
    delete Reader(d);
    return noErr;
}
Boolean DW_CALLBACK GetKey(PIReadDescriptor d, DescriptorKeyID* key, DescriptorTypeID* type, int32_t* flags) {
    ReadToken* token = Reader(d);
    if (token == nullptr || token->next >= token->items.size()) return false;
    token->current = &token->items[token->next++];
    if (key != nullptr) *key = token->current->key;
    if (type != nullptr) *type = token->current->type;
    if (flags != nullptr) *flags = 0;
    return true;
}
// The current item when it has the type asked for.
const DescriptorItem* Current(PIReadDescriptor d, DescriptorTypeID type) {
    const ReadToken* token = Reader(d);
    if (token == nullptr || token->current == nullptr || token->current->type != type) return nullptr;
    return token->current;
}
OSErr DW_CALLBACK GetInteger(PIReadDescriptor d, int32_t* value) {
    const DescriptorItem* item = Current(d, typeInteger);
    if (item == nullptr) return paramErr;
    *value = item->value;
    return noErr;
}
OSErr DW_CALLBACK GetPinnedInteger(PIReadDescriptor d, int32_t minimum, int32_t maximum, int32_t* value) {
    const DescriptorItem* item = Current(d, typeInteger);
    if (item == nullptr) return paramErr;
    *value = item->value < minimum ? minimum : item->value > maximum ? maximum : item->value;
    return item->value == *value ? noErr : coercedParamErr;
}
OSErr DW_CALLBACK GetBoolean(PIReadDescriptor d, Boolean* value) {
    const DescriptorItem* item = Current(d, typeBoolean);
    if (item == nullptr) return paramErr;
    *value = Boolean(item->value != 0);
    return noErr;
}
OSErr DW_CALLBACK GetEnumerated(PIReadDescriptor d, DescriptorEnumID* value) {
    const DescriptorItem* item = Current(d, typeEnumerated);
    if (item == nullptr) return paramErr;
    *value = DescriptorEnumID(item->value);
    return noErr;
}
OSErr DW_CALLBACK GetFloat(PIReadDescriptor, double*) { return paramErr; }
OSErr DW_CALLBACK GetUnitFloat(PIReadDescriptor, DescriptorUnitID*, double*) { return paramErr; }
OSErr DW_CALLBACK GetHandle(PIReadDescriptor, Handle*) { return paramErr; }
OSErr DW_CALLBACK GetClass(PIReadDescriptor, DescriptorClassID*) { return paramErr; }
OSErr DW_CALLBACK GetReference(PIReadDescriptor, PIDescriptorSimpleReference*) { return paramErr; }
OSErr DW_CALLBACK GetObject(PIReadDescriptor, DescriptorClassID*, PIDescriptorHandle*) { return paramErr; }
OSErr DW_CALLBACK GetCount(PIReadDescriptor, uint32_t*) { return paramErr; }
OSErr DW_CALLBACK GetString(PIReadDescriptor, uint8_t*) { return paramErr; }
OSErr DW_CALLBACK GetPinnedFloat(PIReadDescriptor, const double*, const double*, double*) { return paramErr; }
OSErr DW_CALLBACK GetPinnedUnitFloat(PIReadDescriptor, const double*, const double*, DescriptorUnitID*, double*) {
    return paramErr;
}

WriteDescriptorProcs writeProcs = {kCurrentWriteDescriptorProcsVersion, kCurrentWriteDescriptorProcsCount,
                                   OpenWrite, CloseWrite, PutInteger, PutFloat, PutUnitFloat, PutBoolean, PutHandle,
                                   PutHandle, PutEnumerated, PutClass, PutReference, PutObject, PutCount, PutString,
                                   PutClass, PutObject};
ReadDescriptorProcs readProcs = {kCurrentReadDescriptorProcsVersion, kCurrentReadDescriptorProcsCount,
                                 OpenRead, CloseRead, GetKey, GetInteger, GetFloat, GetUnitFloat, GetBoolean,
                                 GetHandle, GetHandle, GetEnumerated, GetClass, GetReference, GetObject, GetCount,
                                 GetString, GetPinnedInteger, GetPinnedFloat, GetPinnedUnitFloat};

// ---- Pixels.
// The host carries CMYK inverted (255 or 32768 = no ink) while the file
// stores ink amounts, so that dark parts get the big dots exactly as in RGB.
// 16-bit inks are inverted on the file's side of the scaling, as 8-bit ones.

// 8-bit samples without inverted inks: the file's samples are the host's.
bool SamplesAreTheHosts(const Image& image) {
    return image.bitsPerSample != 16 && image.model != ColourModel::Cmyk;
}

// One row of the file's samples in the host's form, every channel.
void RowToHost(const Image& image, const uint8_t* file, uint8_t* host) {
    const size_t width = size_t(image.width);
    const size_t channels = size_t(image.channels);
    const bool deep = image.bitsPerSample == 16;
    if (image.model != ColourModel::Cmyk) {
        if (!deep) std::memcpy(host, file, width * channels);
        for (size_t i = 0; deep && i < width * channels; ++i)
            StoreSample16(host + 2 * i, FileToHost16(LoadSample16(file + 2 * i)));
        return;
    }
    const size_t inks = size_t(image.colourChannels);
    for (size_t x = 0; x < width; ++x)
        for (size_t c = 0, i = x * channels; c < channels; ++c, ++i) {
            if (deep) {
                const uint16_t sample = LoadSample16(file + 2 * i);
                StoreSample16(host + 2 * i, FileToHost16(c < inks ? uint16_t(65535 - sample) : sample));
            } else {
                host[i] = c < inks ? uint8_t(255 - file[i]) : file[i];
            }
        }
}

// A run of `width` pixels of the host's output back into the file's samples,
// colour channels only: extra channels keep the file's own samples, which 16
// bits could not carry through the host's scale unchanged.
void RowFromHost(const Image& image, const uint8_t* host, uint8_t* file, size_t width) {
    const size_t channels = size_t(image.channels);
    const size_t colour = size_t(image.colourChannels);
    const bool inverted = image.model == ColourModel::Cmyk;
    const bool deep = image.bitsPerSample == 16;
    if (!inverted && colour == channels) {
        if (!deep) std::memcpy(file, host, width * channels);
        for (size_t i = 0; deep && i < width * channels; ++i)
            StoreSample16(file + 2 * i, HostToFile16(LoadSample16(host + 2 * i)));
        return;
    }
    for (size_t x = 0; x < width; ++x)
        for (size_t i = x * channels; i < x * channels + colour; ++i) {
            if (deep) {
                const uint16_t sample = HostToFile16(LoadSample16(host + 2 * i));
                StoreSample16(file + 2 * i, inverted ? uint16_t(65535 - sample) : sample);
            } else {
                file[i] = inverted ? uint8_t(255 - host[i]) : host[i];
            }
        }
}

// The inks of a run of `width` pixels inverted where they lie, which loses
// nothing.
void InvertInks(const Image& image, uint8_t* pixels, size_t width) {
    if (image.model != ColourModel::Cmyk) return;
    const size_t channels = size_t(image.channels);
    const size_t inks = size_t(image.colourChannels);
    for (size_t x = 0; x < width; ++x)
        for (size_t c = 0; c < inks; ++c) {
            uint8_t* sample = pixels + (x * channels + c) * (image.bitsPerSample == 16 ? 2 : 1);
            if (image.bitsPerSample == 16) StoreSample16(sample, uint16_t(65535 - LoadSample16(sample)));
            else *sample = uint8_t(255 - *sample);
        }
}

// A run of `width` pixels of the file's samples turned into the host's where
// they lie, every channel. 16-bit ones keep the low bit that the host's scale
// drops, one bit per sample from `bits` on, eight samples to a byte (a loop
// the compiler turns into vector code).
void RunToHostInPlace(const Image& image, uint8_t* pixels, size_t width, uint8_t* bits) {
    InvertInks(image, pixels, width);
    if (image.bitsPerSample != 16) return;
    const size_t samples = width * size_t(image.channels);
    for (size_t i = 0; i < samples; i += 8) {
        const size_t count = samples - i < 8 ? samples - i : 8;
        uint8_t byte = 0;
        for (size_t k = 0; k < count; ++k) {
            const uint16_t sample = LoadSample16(pixels + 2 * (i + k));
            byte = uint8_t(byte | ((sample & 1u) << k));
            StoreSample16(pixels + 2 * (i + k), FileToHost16(sample));
        }
        bits[i >> 3] = byte;
    }
}

// The inverse of RunToHostInPlace, exact, for every channel; or with
// `output` the host's output for the colour channels (as RowFromHost takes
// it) and the exact inverse for the extra ones, which the plug-in passed
// through.
void RunFromHostInPlace(const Image& image, uint8_t* pixels, size_t width, const uint8_t* bits, bool output) {
    const size_t channels = size_t(image.channels);
    const size_t samples = width * channels;
    if (image.bitsPerSample == 16 && output && size_t(image.colourChannels) == channels) {
        for (size_t i = 0; i < samples; ++i) StoreSample16(pixels + 2 * i, HostToFile16(LoadSample16(pixels + 2 * i)));
    } else if (image.bitsPerSample == 16) {
        const size_t converted = output ? size_t(image.colourChannels) : 0;
        for (size_t i = 0, c = 0; i < samples; ++i, c = c + 1 == channels ? 0 : c + 1) {
            const uint16_t host = LoadSample16(pixels + 2 * i);
            // FileToHost16 maps s to (s + 1) >> 1: s is twice that, less one when odd.
            StoreSample16(pixels + 2 * i, c < converted ? HostToFile16(host)
                                                        : uint16_t(2u * host - ((bits[i >> 3] >> (i & 7)) & 1u)));
        }
    }
    InvertInks(image, pixels, width);
}

// Runs rows(first, end) over bands of the image's rows on the render threads:
// the whole-image conversions and copies touch fresh memory, which one thread
// takes far longer to fault in than to fill.
void InRowBands(const Image& image, const std::function<void(int32_t, int32_t)>& rows) {
    RunInRowBands(image.height, RowsPerBand(ImageRowBytes(image)), rows);
}

bool IsEmpty(const Rect& r) { return r.top >= r.bottom || r.left >= r.right; }
bool Inside(const Rect& r, const Rect& area) {
    return IsEmpty(r) ||
           (r.top >= area.top && r.left >= area.left && r.bottom <= area.bottom && r.right <= area.right);
}

// The filter rectangle, within the image.
Rect ClippedToImage(const Rect& r, const Image& image) {
    const auto clip = [](int32_t v, int32_t end) { return int16_t(v < 0 ? 0 : v > end ? end : v); };
    Rect area{clip(r.top, image.height), clip(r.left, image.width), clip(r.bottom, image.height),
              clip(r.right, image.width)};
    if (area.top >= area.bottom || area.left >= area.right) area = Rect{0, 0, 0, 0};
    return area;
}

// Runs run(rowStart, bits) over the rows of the session's area on the
// render threads: rowStart is the area's first pixel in the row, bits the
// row's low bits.
void ForAreaRows(Session* state, const std::function<void(uint8_t*, uint8_t*)>& run) {
    const Rect& area = state->area;
    const size_t start = size_t(area.left) * size_t(state->image->channels) * size_t(state->depth);
    RunInRowBands(area.bottom - area.top, RowsPerBand(state->rowBytes), [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint8_t* bits = state->lowBits.empty() ? nullptr : &state->lowBits[size_t(y) * state->lowBitRowBytes];
            run(&state->image->pixels[size_t(area.top + y) * state->rowBytes + start], bits);
        }
    });
}

// The source in the host's form and the destination. Without
// `outputOverInput`: the file's own samples where they are the host's, else a
// converted copy, and a copy of that for the destination. With it, both are
// the image's own samples, converted where they lie over the filter
// rectangle, the only part the plug-in then asks for: the rest is never
// touched. False when memory runs out.
bool PrepareHostPixels(Session* state, bool outputOverInput, const Rect& filter) {
    Image& image = *state->image;
    const size_t bytes = image.pixels.size();
    const bool convert = !SamplesAreTheHosts(image);
    state->area = ClippedToImage(filter, image);
    if (outputOverInput && convert) {
        state->inPlace = true;
        state->source = state->destination = image.pixels.data();
        const size_t width = size_t(state->area.right - state->area.left);
        if (image.bitsPerSample == 16 && width > 0) {
            state->lowBitRowBytes = (width * size_t(image.channels) + 7) / 8;
            try {
                state->lowBits.resize(state->lowBitRowBytes * size_t(state->area.bottom - state->area.top));
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        ForAreaRows(state, [&](uint8_t* row, uint8_t* bits) { RunToHostInPlace(image, row, width, bits); });
        return true;
    }
    const bool copy = !outputOverInput || image.colourChannels != image.channels;
    if ((convert && !state->converted.Allocate(bytes)) || (copy && !state->copy.Allocate(bytes))) return false;
    uint8_t* source = convert ? state->converted.data() : image.pixels.data();
    state->source = source;
    state->destination = copy ? state->copy.data() : source;
    if (!convert && !copy) return true;
    InRowBands(image, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const size_t row = size_t(y) * state->rowBytes;
            if (convert) RowToHost(image, &image.pixels[row], state->converted.data() + row);
            if (copy) std::memcpy(state->destination + row, state->source + row, state->rowBytes);
        }
    });
    return true;
}

// The image's own samples converted in place back into the file's: with the
// run's output, or exactly as they were read.
void ImageFromHostInPlace(Session* state, bool output) {
    const size_t width = size_t(state->area.right - state->area.left);
    ForAreaRows(state, [&](uint8_t* row, uint8_t* bits) {
        RunFromHostInPlace(*state->image, row, width, bits, output);
    });
}

// The filter rectangle of the destination into the image's samples. Only
// there: outside it the image keeps its samples bit for bit, which a 16-bit
// round trip through the host's scale would not.
void HostToImage(Session* state) {
    if (state->inPlace) {
        ImageFromHostInPlace(state, true);
        return;
    }
    uint8_t* pixels = state->image->pixels.data();
    if (state->destination == pixels) return;
    const size_t width = size_t(state->area.right - state->area.left);
    ForAreaRows(state, [&](uint8_t* row, uint8_t*) {
        RowFromHost(*state->image, state->destination + (row - pixels), row, width);
    });
}


bool SameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// A request the host can meet: inside the image, planes in range.
bool Valid(const Rect& r, int16_t lo, int16_t hi) {
    if (IsEmpty(r)) return true;
    const Image& image = *session->image;
    return r.top >= 0 && r.left >= 0 && r.bottom <= image.height && r.right <= image.width && lo >= 0 && lo <= hi &&
           hi < image.channels;
}

// copy(imageOffset, bufferOffset, bytes) for each run of bytes that planes
// lo..hi of the rectangle make in a whole image in the host's form, and where
// the same samples lie in a buffer that holds just them: rows as wide as the
// rectangle, planes interleaved, rows in order.
template <typename Copy>
void ForEachRun(const Rect& r, int16_t lo, int16_t hi, Copy copy) {
    const size_t depth = size_t(session->depth);
    const size_t pixelBytes = size_t(session->image->channels) * depth;
    const size_t planeBytes = size_t(hi - lo + 1) * depth;
    const size_t width = size_t(r.right - r.left);
    size_t offset = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        const size_t row = size_t(y) * session->rowBytes + size_t(r.left) * pixelBytes + size_t(lo) * depth;
        if (planeBytes == pixelBytes) {
            // Every plane: a row of the rectangle is one run of bytes.
            copy(row, offset, width * planeBytes);
            offset += width * planeBytes;
            continue;
        }
        for (size_t x = 0; x < width; ++x, offset += planeBytes) copy(row + x * pixelBytes, offset, planeBytes);
    }
}

void TakeBackOutput() {
    if (!session->outDelivered) return;
    uint8_t* buffer = session->outBuffer.data();
    uint8_t* whole = session->destination;
    ForEachRun(session->deliveredOut, session->deliveredOutLo, session->deliveredOutHi,
               [&](size_t at, size_t from, size_t bytes) { std::memcpy(whole + at, buffer + from, bytes); });
    session->outDelivered = false;
}

// Fills the buffers with what the record asks for. The input always comes
// from the image as it was read: what the plug-in wrote into an earlier output
// buffer (a preview of its dialog, say) is the destination's, never the
// source's.
OSErr Deliver() {
    FilterRecord& record = session->record;
    if (!Valid(record.inRect, record.inLoPlane, record.inHiPlane) ||
        !Valid(record.outRect, record.outLoPlane, record.outHiPlane) || !Valid(record.maskRect, 0, 0))
        return paramErr;
    // Converted in place, the image is in the host's form over the filter
    // rectangle only.
    if (session->inPlace && (!Inside(record.inRect, session->area) || !Inside(record.outRect, session->area)))
        return paramErr;
    // The record is packed, so its pointer fields may be misaligned: the
    // buffer's layout is worked out here and assigned field by field.
    struct Layout {
        void* data = nullptr;
        int32_t rowBytes = 0, columnBytes = 0, planeBytes = 0;
    };
    // A request for every plane is handed over where it lies in the whole
    // image (`inPlace`: any rectangle, else only whole rows, so that a
    // plug-in that writes a row's full rowBytes touches nothing outside its
    // rectangle); any other is copied into `buffer`.
    const auto fill = [&](const Rect& r, int16_t lo, int16_t hi, std::vector<uint8_t>* buffer, const uint8_t* whole,
                          bool anyRectangle) {
        Layout layout;
        if (IsEmpty(r)) return layout;
        const int32_t pixelBytes = int32_t(hi - lo + 1) * session->depth;
        layout.columnBytes = pixelBytes;
        layout.planeBytes = session->depth;
        if (hi - lo + 1 == session->image->channels &&
            (anyRectangle || (r.left == 0 && r.right == session->image->width))) {
            layout.data = const_cast<uint8_t*>(whole) + size_t(r.top) * session->rowBytes + size_t(r.left) * pixelBytes;
            layout.rowBytes = int32_t(session->rowBytes);
            return layout;
        }
        buffer->assign(size_t(r.bottom - r.top) * size_t(r.right - r.left) * size_t(pixelBytes), 0);
        uint8_t* into = buffer->data();
        ForEachRun(r, lo, hi, [&](size_t at, size_t to, size_t bytes) { std::memcpy(into + to, whole + at, bytes); });
        layout.data = buffer->data();
        layout.rowBytes = int32_t(r.right - r.left) * pixelBytes;
        return layout;
    };
    bool outInPlace = false;
    try {
        const Layout in = fill(record.inRect, record.inLoPlane, record.inHiPlane, &session->inBuffer, session->source,
                               true);
        const Layout out = fill(record.outRect, record.outLoPlane, record.outHiPlane, &session->outBuffer,
                                session->destination, false);
        outInPlace = out.data != nullptr && out.data != session->outBuffer.data();
        record.inData = in.data;
        record.inRowBytes = in.rowBytes;
        if (in.data != nullptr) {
            record.inColumnBytes = in.columnBytes;
            record.inPlaneBytes = in.planeBytes;
        }
        record.outData = out.data;
        record.outRowBytes = out.rowBytes;
        if (out.data != nullptr) {
            record.outColumnBytes = out.columnBytes;
            record.outPlaneBytes = out.planeBytes;
        }
        // No selection: haveMask stays false, and a requested mask rectangle
        // comes fully selected, one byte per pixel, or as none (null, as
        // hosts give it without a selection) to a plug-in that reads none.
        const Rect& mask = record.maskRect;
        if (IsEmpty(mask) || session->maskless) {
            session->maskBuffer.clear();
            record.maskData = nullptr;
            record.maskRowBytes = 0;
        } else {
            const size_t maskBytes = size_t(mask.bottom - mask.top) * size_t(mask.right - mask.left);
            SizePixels(&session->maskBuffer, maskBytes, 255);
            record.maskData = session->maskBuffer.data();
            record.maskRowBytes = int32_t(mask.right - mask.left);
        }
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    record.haveMask = false;
    session->deliveredIn = record.inRect;
    session->deliveredInLo = record.inLoPlane;
    session->deliveredInHi = record.inHiPlane;
    session->deliveredOut = record.outRect;
    session->deliveredMask = record.maskRect;
    session->deliveredOutLo = record.outLoPlane;
    session->deliveredOutHi = record.outHiPlane;
    session->outDelivered = !IsEmpty(record.outRect) && !outInPlace;
    return noErr;
}

OSErr DW_CALLBACK AdvanceState() {
    TakeBackOutput();
    return Deliver();
}

bool RequestsData(const FilterRecord& record) {
    return !IsEmpty(record.inRect) || !IsEmpty(record.outRect) || !IsEmpty(record.maskRect);
}

// What the record asks for is already in the buffers.
bool Delivered(const FilterRecord& record) {
    return SameRect(record.inRect, session->deliveredIn) && SameRect(record.outRect, session->deliveredOut) &&
           SameRect(record.maskRect, session->deliveredMask) &&
           record.inLoPlane == session->deliveredInLo && record.inHiPlane == session->deliveredInHi &&
           record.outLoPlane == session->deliveredOutLo && record.outHiPlane == session->deliveredOutHi;
}

Boolean DW_CALLBACK Abort() { return Boolean(cancelRequested != 0); }

void DrawProgress(Session* state, int32_t done, int32_t total) {
    if (!state->showProgress || !state->started || total <= 0) return;
    int percent = int(int64_t(done) * 100 / total);
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == state->shownPercent) return;
    state->shownPercent = percent;
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kBarWidth - filled), ' ').c_str(), percent);
}

void DW_CALLBACK Progress(int32_t done, int32_t total) {
    if (session != nullptr) DrawProgress(session, done, total);
}

// A plug-in that keeps asking for more rectangles is stopped after this many.
constexpr int kMaxContinueCalls = 1 << 20;

OSErr Drive(PluginMainProc pluginMain, PluginRun* run, PIDescriptorParameters* descriptor, intptr_t* dataSlot) {
    FilterRecord* record = &session->record;
    intptr_t& data = *dataSlot;
    int16_t result = noErr;
    if (run->showDialog) {
        pluginMain(filterSelectorParameters, record, &data, &result);
        if (result != noErr) return result;
    }
    pluginMain(filterSelectorPrepare, record, &data, &result);
    if (result != noErr) return result;
    pluginMain(filterSelectorStart, record, &data, &result);
    session->started = true;
    for (int calls = 0; result == noErr && RequestsData(*record); ++calls) {
        if (calls == kMaxContinueCalls) return paramErr;
        if (!Delivered(*record)) {
            TakeBackOutput();
            result = Deliver();
            if (result != noErr) return result;
        }
        pluginMain(filterSelectorContinue, record, &data, &result);
        TakeBackOutput();
        if (result == noErr && RequestsData(*record)) {
            result = Deliver();
        }
    }
    if (result != noErr) return result;
    pluginMain(filterSelectorFinish, record, &data, &result);
    if (result != noErr) return result;
    if (descriptor->descriptor != nullptr) {
        run->recorded = HandleToDescriptor(descriptor->descriptor);
        run->hasRecorded = true;
        DisposeHostHandle(descriptor->descriptor);
        descriptor->descriptor = nullptr;
    }
    return noErr;
}
// Done with the plug-in, the host frees what it left in the parameters handle
// and the data slot: its parameter block, an emulated handle ('FOTO' master
// record and data, both locked movable blocks), and its instance record, a
// locked movable block or, where the plug-in keeps it in a handle (the
// Fireworks path), one of the host's handles. Any other host handle still
// out goes too.
void FreeLeftovers(Handle parameters, intptr_t data) {
    if (IsHostHandle(parameters)) {
        DisposeHostHandle(parameters);
    } else if (parameters != nullptr) {
        EmulatedHandleRecord* master = reinterpret_cast<EmulatedHandleRecord*>(parameters);
        if (master->tag == kEmulatedHandleTag) {
            FreePluginBlock(master->data);
            FreePluginBlock(master);
        }
    }
    Handle slot = reinterpret_cast<Handle>(data);
    if (IsHostHandle(slot))
        DisposeHostHandle(slot);
    else
        FreePluginBlock(reinterpret_cast<void*>(data));
    while (!liveHostHandles.empty()) DisposeHostHandle(*liveHostHandles.begin());
}
}  // namespace

int16_t HostMode(const Image& image) {
    const bool deep = image.bitsPerSample == 16;
    switch (image.model) {
        case ColourModel::Gray: return deep ? plugInModeGray16 : plugInModeGrayScale;
        case ColourModel::Rgb: return deep ? plugInModeRGB48 : plugInModeRGBColor;
        default: return deep ? plugInModeCMYK64 : plugInModeCMYKColor;
    }
}

OSErr RunPlugin(PluginMainProc pluginMain, PluginRun* run) {
    Session state{};
    state.image = run->image;
    state.depth = BytesPerFileSample(*run->image);
    state.rowBytes = ImageRowBytes(*run->image);
    state.showProgress = run->showProgress;
    state.shownPercent = -1;
    state.deliveredInLo = state.deliveredInHi = state.deliveredOutLo = state.deliveredOutHi = -1;
    const bool promised = run->outputOverInput && !run->showDialog;
    state.maskless = promised;

    PlatformData platform = {0};
    platform.hwnd = run->parentWindow;
    PIDescriptorParameters descriptor = {kCurrentDescriptorParametersVersion,
                                         run->showDialog ? plugInDialogDisplay : plugInDialogDontDisplay, 0, nullptr,
                                         &writeProcs, &readProcs};
    if (run->playback != nullptr) {
        descriptor.descriptor = DescriptorToHandle(*run->playback);
        if (descriptor.descriptor == nullptr) return memFullErr;
    }

    FilterRecord& record = state.record;
    record.abortProc = Abort;
    record.progressProc = Progress;
    // Without a stored block the plug-in creates its own with the defaults.
    Handle stored = nullptr;
    if (run->storedParameters != nullptr) {
        stored = NewHostHandle(int32_t(sizeof(FilterParameters)));
        if (stored == nullptr) {
            DisposeHostHandle(descriptor.descriptor);
            return memFullErr;
        }
        std::memcpy(HandleData(stored), run->storedParameters, sizeof(FilterParameters));
    }
    record.parameters = stored;
    record.imageSize = Point{int16_t(run->image->height), int16_t(run->image->width)};
    record.wholeSize = record.imageSize;
    record.planes = int16_t(run->image->channels);
    record.filterRect = run->filterRect;
    record.maxSpace = 1 << 30;
    record.hostSig = FourCC("DtWs");
    record.imageMode = HostMode(*run->image);
    record.imageHRes = run->horizontalResolution;
    record.imageVRes = run->verticalResolution;
    record.platformData = &platform;
    record.handleProcs = &handleProcs;
    record.advanceState = AdvanceState;
    record.descriptorParameters = &descriptor;
    record.depth = run->image->bitsPerSample;
    record.displayPixels = run->displayPixels;

    run->recorded.clear();
    run->hasRecorded = false;
    if (!PrepareHostPixels(&state, promised, run->filterRect)) {
        DisposeHostHandle(descriptor.descriptor);
        FreeLeftovers(stored, 0);
        return memFullErr;
    }
    session = &state;
    intptr_t data = 0;
    const OSErr result = Drive(pluginMain, run, &descriptor, &data);
    session = nullptr;
    run->hasParameters = record.parameters != nullptr;
    if (run->hasParameters) std::memcpy(&run->parameters, HandleData(record.parameters), sizeof(FilterParameters));
    // A descriptor the plug-in did not take back is still ours.
    DisposeHostHandle(descriptor.descriptor);
    // The stored block goes with the leftovers: it may be the very handle the
    // plug-in still holds in `parameters`, which must be freed only once.
    FreeLeftovers(record.parameters, data);
    if (state.shownPercent >= 0) std::fputc('\n', stderr);
    if (result == noErr) HostToImage(&state);
    else if (state.inPlace) ImageFromHostInPlace(&state, false);
    return result;
}

namespace {
bool DirectStops(void*) { return cancelRequested != 0; }
void DirectProgress(void* context, int32_t percent) { DrawProgress(static_cast<Session*>(context), percent, 100); }
}  // namespace

OSErr RenderDirect(Image* image, const Rect& filterRect, const ScreenSettings& settings, bool showProgress,
                   bool wholeLattice) {
    Session state{};
    state.image = image;
    state.depth = BytesPerFileSample(*image);
    state.rowBytes = ImageRowBytes(*image);
    state.showProgress = showProgress;
    state.started = true;
    state.shownPercent = -1;
    // The engine keeps to what the plug-in's promise says, so the image's
    // own samples take the output, as the plug-in's do.
    if (!PrepareHostPixels(&state, true, filterRect)) return memFullErr;
    ImageView view{};
    view.pixels = state.destination + size_t(filterRect.top) * state.rowBytes +
                  size_t(filterRect.left) * size_t(image->channels) * size_t(state.depth);
    view.width = filterRect.right - filterRect.left;
    view.height = filterRect.bottom - filterRect.top;
    view.rowBytes = ptrdiff_t(state.rowBytes);
    view.channels = image->channels;
    view.colourPlanes = image->colourChannels;
    view.depth = state.depth;
    view.left = filterRect.left;
    view.top = filterRect.top;
    if (wholeLattice) view.whole = ImageArea{0, 0, image->width, image->height};
    const RenderMonitor monitor{DirectStops, DirectProgress, &state};
    const OSErr result = HalftoneImage(settings, view, monitor);
    if (result == noErr) DrawProgress(&state, 1, 1);
    if (state.shownPercent >= 0) std::fputc('\n', stderr);
    if (result == noErr) HostToImage(&state);
    else if (state.inPlace) ImageFromHostInPlace(&state, false);
    return result;
}
