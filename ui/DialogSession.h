// The parameter dialog's state apart from its windows: the run it edits, the
// block as it was when the dialog opened, and whether the dialog still takes
// edits. A process shows one parameter dialog at a time, so the dialog's
// state (here, in the scheduler and in the pane) belongs to the one thread
// that has claimed the dialog.
#pragma once

#include "core/Instance.h"

struct DialogSession {
    InstanceData* instance;
    FilterParameters savedParameters;  // all thirty bytes, from before anything touched them
    bool open;                         // from the dialog's start until OK or a cancel
};

// The dialog's start: the block is saved and edits are taken.
void OpenDialogSession(DialogSession* session, InstanceData* instance);

// OK (confirmed) stores 0 and keeps the block as edited; any other way out
// stores -128 and puts the saved block back. Either way the preview buffers
// are freed and the session takes no edit any more: whatever a control
// reports while the dialog goes away (an edit field losing the focus) leaves
// the block alone.
void CloseDialogSession(DialogSession* session, bool confirmed);

// The field of a parameter row for the controls to write, or null once the
// session no longer takes edits.
int16_t* EditableField(const DialogSession* session, const ParameterInfo& info);

// Claiming the one dialog of the process. A second request on the thread
// that holds it (a host calling the filter again from inside the dialog's
// message handling) is refused; one on another thread is to wait.
enum class DialogClaim { Claimed, HeldByThisThread, HeldByAnotherThread };
DialogClaim ClaimDialog();
void ReleaseDialog();
