#include <windows.h>

#include "core/PreviewYield.h"

namespace {
bool IsStopState(int state) {
    return state == StopRequested || state == RerenderRequested || state == RezoomRequested;
}

void DropPendingPreviewMessages() {
    MSG dropped;
    while (PeekMessageW(&dropped, nullptr, WM_FULL_PREVIEW, WM_QUICK_PREVIEW, PM_REMOVE)) {
    }
}
}  // namespace

bool PumpPreviewMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_CLOSE) {
            // The close is handled once the pass has unwound.
            DropPendingPreviewMessages();
            PostMessageW(message.hwnd, WM_CLOSE, message.wParam, message.lParam);
            return true;
        }
        // As the dialog's own message loop does: Enter and Escape become OK
        // and Cancel, whichever control has the focus.
        HWND dialog = static_cast<HWND>(PreviewDialog);
        if (dialog == nullptr || !IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (IsStopState(PreviewState)) return true;
    }
    return false;
}
