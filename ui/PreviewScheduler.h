// When preview passes run. One scheduling state (PreviewState), two private
// messages that ask for a pass, and the events of the dialog and the pane
// that move the state. No threads and no timers: a running full pass is
// stopped through the yield hook and the next one is posted.
#pragma once

#include "core/Instance.h"

// What the scheduler needs from the window system. The dialog's window code
// fills it in; tests put recording fakes in its place.
struct PreviewWindowOps {
    // Posts a private message, wParam and lParam 0, to a window.
    void (*post)(void* window, unsigned message);
    // Removes every pending message of that kind from the thread's queue.
    void (*dropPending)(unsigned message);
    // Invalidates the pane's whole area without erasing its background.
    void (*invalidate)(void* pane);
    // The pane's parent: the dialog.
    void* (*parentOf)(void* pane);
    // A full pass begins and ends: one that runs long shows a busy sign
    // until it ends.
    void (*fullPassBegins)(void* pane);
    void (*fullPassEnds)(void* pane);
};
// Starts empty; an op left null does nothing.
extern PreviewWindowOps PreviewWindows;

// One pass: quick (unfiltered) or full (halftoned), then the pane repaints
// and whatever a handler asked for meanwhile is posted.
void RunPreview(InstanceData* instance, void* pane, bool fullPass);

// Every parameter change ends here.
void RequestPreview(void* dialog);

// The dialog's start: a quick pass at once. The first full pass waits for
// the pane's first paint, so that the dialog is on the screen with the
// unfiltered view before the slower pass begins.
void StartPreviews(InstanceData* instance, void* pane);
// The pane has painted: the first full pass is requested if it is still to
// come (a pass already running covers it).
void PanePainted(void* pane);

// The dialog's handling of WM_FULL_PREVIEW and WM_QUICK_PREVIEW: duplicates
// dropped, then one pass. Taken by the yield hook during a pass, the message
// runs no pass inside it: the running pass is stopped and the passes asked
// for are posted when it ends. Other messages are ignored.
void HandlePreviewMessage(InstanceData* instance, void* pane, unsigned message);

// Zoom "+" or "-" after the level changed: true (only while no pass runs)
// when the caller is to run a quick and then a full pass now; false when a
// running pass was told to stop and the passes follow when it has.
bool ZoomRequested();

// OK, Cancel or close: true (only while no pass runs) when the dialog may
// close now; false when the running pass was told to stop with nothing to
// follow, and the request must be posted again.
bool CloseRequested();

// The pane's mouse button pressed and released.
void PaneButtonPressed();
void PaneButtonReleased(void* pane);
