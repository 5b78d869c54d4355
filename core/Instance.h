// The per-instance record that every operation reaches the host through.
#pragma once

#include <cstdint>

#include "core/CallbackRelay.h"
#include "core/FilterParameters.h"
#include "core/FilterRecord.h"
#include "core/PreviewYield.h"

struct InstanceData {
    int16_t* resultSlot;         // the host's result variable of the current call
    FilterRecord* filterRecord;  // the host's record of the current call
    int16_t showDialog;          // show the dialog at the next start selector
    Rect previewRect;            // the preview pane in dialog client coordinates
    Rect processRect;            // rectangle of the render driver, in buffer coordinates
    Point bufferOrigin;          // image position of the buffers' first pixel: (0, 0) for the
                                 // whole image, the filter rectangle's corner when only it came
    int16_t zoomLevel;
    double previewCentreY;
    double previewCentreX;
    uint8_t* previewPixels;
    uint8_t* previewMask;
    int16_t hasTransparency;
    uint8_t* transparency;
    Rect latticeRect;            // when it holds processRect and is larger, the rectangle (buffer
                                 // coordinates) whose lattice walk places the round dots: the
                                 // preview renders part of the filter rectangle with the run's dots
};

// Image position of the processing rectangle's corner. The screen is anchored
// at the image's corner whichever part of the image the buffers hold, so a run
// without the dialog, the dialog's run and its preview place the same dots.
inline int32_t ProcessImageTop(const InstanceData* instance) {
    return int32_t(instance->processRect.top) + instance->bufferOrigin.v;
}
inline int32_t ProcessImageLeft(const InstanceData* instance) {
    return int32_t(instance->processRect.left) + instance->bufferOrigin.h;
}

// The parameter block, reached through the first word of the host's handle.
inline FilterParameters* Parameters(const InstanceData* instance) {
    return static_cast<FilterParameters*>(HandleData(instance->filterRecord->parameters));
}

inline void SetResult(InstanceData* instance, OSErr code) { *instance->resultSlot = code; }
inline OSErr Result(const InstanceData* instance) { return *instance->resultSlot; }

// The host's stop checks: true when the user asked to cancel.
inline bool HostAborted(const InstanceData* instance) {
    TestAbortProc abortProc = instance->filterRecord->abortProc;
    return abortProc != nullptr && abortProc() != 0;
}
// The stop check of every checkpoint: the preview's yield hook first, then the
// host; on a thread that renders a plane beside others, the relay's flag.
inline bool StopRequestedAtCheckpoint(const InstanceData* instance) {
    if (CallbackRelay* relay = CurrentCallbackRelay()) return relay->stop.load();
    return PreviewYield() || HostAborted(instance);
}
// There the value waits in the relay for the host's thread.
inline void ReportProgress(const InstanceData* instance, int32_t done, int32_t total) {
    if (CallbackRelay* relay = CurrentCallbackRelay()) {
        RelayProgress(relay, done);
        return;
    }
    ProgressProc progressProc = instance->filterRecord->progressProc;
    if (progressProc != nullptr) progressProc(done, total);
}
