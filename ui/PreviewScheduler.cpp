#include "ui/PreviewScheduler.h"

#include "ui/PreviewModel.h"

namespace {
// Every operation goes through these, so an op left null does nothing.
void Post(void* window, unsigned message) {
    if (PreviewWindows.post != nullptr) PreviewWindows.post(window, message);
}
void DropPending(unsigned message) {
    if (PreviewWindows.dropPending != nullptr) PreviewWindows.dropPending(message);
}
void Invalidate(void* pane) {
    if (PreviewWindows.invalidate != nullptr) PreviewWindows.invalidate(pane);
}
void* ParentOf(void* pane) { return PreviewWindows.parentOf != nullptr ? PreviewWindows.parentOf(pane) : nullptr; }
void FullPassBegins(void* pane) {
    if (PreviewWindows.fullPassBegins != nullptr) PreviewWindows.fullPassBegins(pane);
}
void FullPassEnds(void* pane) {
    if (PreviewWindows.fullPassEnds != nullptr) PreviewWindows.fullPassEnds(pane);
}

// Set at the dialog's start until the pane first paints.
bool firstFullPassAwaitsPaint = false;
}  // namespace

PreviewWindowOps PreviewWindows = {};

void RunPreview(InstanceData* instance, void* pane, bool fullPass) {
    PreviewState = Rendering;
    if (fullPass) {
        firstFullPassAwaitsPaint = false;
        FullPassBegins(pane);
    }
    ComposePreview(instance, fullPass);
    if (fullPass) FullPassEnds(pane);
    Invalidate(pane);
    if (PreviewState == RerenderRequested) {
        Post(ParentOf(pane), WM_FULL_PREVIEW);
    } else if (PreviewState == RezoomRequested) {
        Post(ParentOf(pane), WM_QUICK_PREVIEW);
        Post(ParentOf(pane), WM_FULL_PREVIEW);
    }
    PreviewState = Idle;
}

void RequestPreview(void* dialog) {
    if (PreviewState == Idle)
        Post(dialog, WM_FULL_PREVIEW);
    else if (PreviewState == Rendering)
        PreviewState = RerenderRequested;
}

void StartPreviews(InstanceData* instance, void* pane) {
    RunPreview(instance, pane, false);
    firstFullPassAwaitsPaint = true;
}

void PanePainted(void* pane) {
    if (!firstFullPassAwaitsPaint) return;
    firstFullPassAwaitsPaint = false;
    if (PreviewState == Idle) RequestPreview(ParentOf(pane));
}

void HandlePreviewMessage(InstanceData* instance, void* pane, unsigned message) {
    if (message != WM_FULL_PREVIEW && message != WM_QUICK_PREVIEW) return;
    // Taken by the yield hook while a pass runs: a pass nested in it would end
    // in Idle and leave the outer pass deaf to every later stop, so the outer
    // pass is stopped and the asked-for passes follow it instead.
    if (PreviewState != Idle) {
        if (message == WM_QUICK_PREVIEW && (PreviewState == Rendering || PreviewState == RerenderRequested))
            PreviewState = RezoomRequested;
        else if (PreviewState == Rendering)
            PreviewState = RerenderRequested;
        return;
    }
    DropPending(message);
    RunPreview(instance, pane, message == WM_FULL_PREVIEW);
}

bool ZoomRequested() {
    if (PreviewState == Idle) return true;
    // A pass is running or ending: it stops, and the quick and full passes at
    // the new level follow it. A pending stop (close or drag) stays.
    if (PreviewState == Rendering || PreviewState == RerenderRequested) PreviewState = RezoomRequested;
    return false;
}

bool CloseRequested() {
    if (PreviewState == Idle) return true;
    // The pass still uses the buffers that closing frees: stop it, let
    // nothing follow it, and close once it has unwound.
    PreviewState = StopRequested;
    return false;
}

void PaneButtonPressed() {
    if (PreviewState == Rendering) PreviewState = StopRequested;
}

void PaneButtonReleased(void* pane) {
    if (PreviewState == Idle)
        Post(ParentOf(pane), WM_FULL_PREVIEW);
    else if (PreviewState == Rendering)
        PreviewState = RerenderRequested;
}
