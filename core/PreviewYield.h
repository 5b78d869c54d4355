// The preview's scheduling state and the cooperative yield hook that the
// render driver and the renderers call at their checkpoints.
#pragma once

enum PreviewStateValue : int {
    Idle = 0,
    StopRequested = 1,
    RerenderRequested = 2,
    RezoomRequested = 3,
    Rendering = 4,
};

// Private messages of the parameter dialog.
constexpr unsigned WM_FULL_PREVIEW = 0x8064;
constexpr unsigned WM_QUICK_PREVIEW = 0x8065;

// Each thread has its own: a dialog's passes on one thread never make the
// renders of another thread pump messages or stop.
extern thread_local int PreviewState;
// The dialog whose passes run on this thread, null while none is open: while
// a pass runs, the messages for it and its controls go through its keyboard
// handling (Enter, Escape, Tab), as they do between passes.
extern thread_local void* PreviewDialog;

// True means stop now. Returns false at once while no preview pass runs, so
// renders outside the dialog never touch the message queue.
bool PreviewYield();

// The platform half: takes and dispatches the thread's pending messages until
// a handler sets a stop state (true) or the queue is empty (false). A close
// request drops the pending preview messages, is posted again and stops the
// pass.
bool PumpPreviewMessages();
