#include "plugin/PluginMain.h"

#include <cstring>

#include "core/HostDelivery.h"
#include "core/Rect.h"
#include "host/Handles.h"
#include "host/PixelRequest.h"
#include "host/Platform.h"
#include "host/ScriptingParameters.h"
#include "resources/AboutBox.h"
#include "resources/HostAlert.h"
#include "screens/Screens.h"
#include "ui/ParameterDialog.h"

int HostId = kHostOther;

namespace {
struct HostName {
    const char* executable;
    int id;
};
const HostName kHostNames[] = {
    {"Photoshp.exe", kHostPhotoshop}, {"Photoshop.exe", kHostPhotoshop}, {"Fireworks.exe", kHostFireworks},
    {"AfterFX.exe", kHostAfterEffects}, {"premiere.exe", kHostPremiere},
};

constexpr Rect kEmptyRect = {0, 0, 0, 0};

// Tells the host that no (more) pixels are wanted.
void EmptyRequestedRects(FilterRecord* record) {
    record->inRect = kEmptyRect;
    record->outRect = kEmptyRect;
    record->maskRect = kEmptyRect;
}

void AttachCall(InstanceData* instance, FilterRecord* record, int16_t* result) {
    instance->resultSlot = result;
    instance->filterRecord = record;
}

// Fireworks: the data slot holds a handle to the record.
InstanceData* FindInstanceInHandle(FilterRecord* record, intptr_t* data, int16_t* result) {
    const HandleProcs* procs = record->handleProcs;
    if (*data != 0) {
        auto* instance = static_cast<InstanceData*>(LockHandle(procs, reinterpret_cast<Handle>(*data), true));
        if (instance == nullptr) {
            *result = memFullErr;
            return nullptr;
        }
        *result = noErr;
        AttachCall(instance, record, result);
        return instance;
    }
    Handle handle = AllocHandle(procs, int32_t(sizeof(InstanceData)));
    if (handle == nullptr) {
        *result = memFullErr;
        return nullptr;
    }
    auto* instance = static_cast<InstanceData*>(LockHandle(procs, handle, true));
    if (instance == nullptr) {
        FreeHandle(procs, handle);
        *result = memFullErr;
        return nullptr;
    }
    std::memset(instance, 0, sizeof(InstanceData));
    AttachCall(instance, record, result);
    *result = noErr;
    ResetInstance(instance);
    *data = reinterpret_cast<intptr_t>(handle);
    return instance;
}

// Every other host: the data slot holds the record's address. The record is
// never freed; it lives as long as the host process.
InstanceData* FindInstanceAtAddress(FilterRecord* record, intptr_t* data, int16_t* result) {
    auto* instance = reinterpret_cast<InstanceData*>(*data);
    if (instance == nullptr) {
        instance = static_cast<InstanceData*>(AllocLockedMovable(sizeof(InstanceData)));
        if (instance == nullptr) {
            *result = memFullErr;
            return nullptr;
        }
        *data = reinterpret_cast<intptr_t>(instance);
        AttachCall(instance, record, result);
        ResetInstance(instance);
    } else {
        AttachCall(instance, record, result);
    }
    LockMovable(instance);
    *result = noErr;
    return instance;
}

void ReleaseInstance(FilterRecord* record, intptr_t* data) {
    if (HostId == kHostFireworks && *data != 0)
        UnlockHandle(record->handleProcs, reinterpret_cast<Handle>(*data));
    else
        UnlockMovable(reinterpret_cast<void*>(*data));
}

void StartFilter(InstanceData* instance) {
    FilterRecord* record = instance->filterRecord;
    SetResult(instance, noErr);
    if (!CheckAdvanceState(record->advanceState, PluginModule())) {
        SetResult(instance, userCanceledErr);
        EmptyRequestedRects(record);
        return;
    }
    ResetInstance(instance);
    if (Result(instance) != noErr) return;
    // A host may call the filter on an image the property list does not
    // enable: a mode whose samples cannot be read ends the run before any
    // pixel is asked for.
    if (!ImageModeReadable(record->imageMode)) {
        instance->showDialog = 0;
        SetResult(instance, filterBadMode);
        EmptyRequestedRects(record);
        return;
    }
    ReadScriptParameters(instance);

    if (instance->showDialog != 0) {
        instance->showDialog = 0;
        // The dialog asks for the whole image when it opens, so the filter
        // rectangle is processed in image coordinates.
        ShowParameterDialog(instance);
        if (Result(instance) == userCanceledErr) {
            EmptyRequestedRects(record);
            return;
        }
        // The buffers hold the image and nothing beyond it, whatever part of
        // the filter rectangle lies outside.
        const Rect wholeImage = RectOfSize(record->imageSize);
        instance->processRect = IntersectRect(record->filterRect, wholeImage);
        instance->bufferOrigin = Point{0, 0};
    } else {
        RequestPixels(record, record->filterRect);
        // The buffers hold just the filter rectangle; the screen stays
        // anchored at the image's corner.
        const Rect& filter = record->filterRect;
        instance->processRect = Rect{0, 0, int16_t(filter.bottom - filter.top), int16_t(filter.right - filter.left)};
        instance->bufferOrigin = Point{filter.top, filter.left};
    }
    SetResult(instance, record->advanceState());
    // On success the rectangles stay requested for the continue selector.
    if (Result(instance) != noErr) EmptyRequestedRects(record);
}

void ContinueFilter(InstanceData* instance) {
    FilterRecord* record = instance->filterRecord;
    const Rect& filter = record->filterRect;
    // A host that goes on after a start that could not create the parameter
    // block has nothing to render with.
    if (record->parameters == nullptr)
        SetResult(instance, memFullErr);
    else if (HandleData(record->parameters) == nullptr)
        SetResult(instance, paramErr);  // a host handle without its block
    else if (filter.top != filter.bottom && filter.left != filter.right)
        RunHalftone(instance);
    EmptyRequestedRects(record);
}
}  // namespace

int IdentifyHost(const char* executablePath) {
    if (executablePath == nullptr) return kHostOther;
    const char* name = std::strrchr(executablePath, '\\');
    name = name != nullptr ? name + 1 : executablePath;
    for (const HostName& host : kHostNames)
        if (std::strcmp(name, host.executable) == 0) return host.id;
    return kHostOther;
}

void SetHostIdFromExecutable() {
    char path[256];
    GetHostExecutablePath(path, sizeof path);
    HostId = IdentifyHost(path);
}

void ResetInstance(InstanceData* instance) {
    FilterRecord* record = instance->filterRecord;
    record->supportsPadding = false;
    instance->previewPixels = nullptr;
    instance->previewMask = nullptr;
    instance->transparency = nullptr;
    instance->hasTransparency = (record->planes == 1 || record->planes == 3) && record->inTransparencyMask != 0;
    if (record->parameters != nullptr) return;
    // Always the plug-in's own handle, whatever the host offers.
    Handle block = AllocEmulatedHandle(int32_t(sizeof(FilterParameters)));
    if (block == nullptr) {
        SetResult(instance, memFullErr);
        return;
    }
    record->parameters = block;
    SetDefaultParameters(static_cast<FilterParameters*>(HandleData(block)), record->imageHRes);
}

extern "C" void DW_CALLBACK PluginMain(int16_t selector, void* record, intptr_t* data, int16_t* result) {
    if (selector == filterSelectorAbout) {
        *result = noErr;
        ShowAboutBox(static_cast<const AboutRecord*>(record));
        return;
    }

    auto* filterRecord = static_cast<FilterRecord*>(record);
    InstanceData* instance = HostId == kHostFireworks ? FindInstanceInHandle(filterRecord, data, result)
                                                      : FindInstanceAtAddress(filterRecord, data, result);
    if (instance == nullptr) return;
    if (HostId == kHostPremiere) filterRecord->wholeSize = filterRecord->imageSize;

    switch (selector) {
        case filterSelectorParameters:
            ResetInstance(instance);
            if (Result(instance) == noErr) instance->showDialog = 1;
            break;
        case filterSelectorPrepare:
            filterRecord->bufferSpace = 0;
            filterRecord->maxSpace = 0;
            break;
        case filterSelectorStart: StartFilter(instance); break;
        case filterSelectorContinue: ContinueFilter(instance); break;
        case filterSelectorFinish: WriteScriptParameters(instance); break;
        default: SetResult(instance, filterBadParameters); break;
    }
    ReleaseInstance(filterRecord, data);
}
