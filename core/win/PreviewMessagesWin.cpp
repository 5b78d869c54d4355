#include <windows.h>

#include "core/PreviewYield.h"

namespace {
MSG previewMessage;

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
    while (PeekMessageW(&previewMessage, nullptr, 0, 0, PM_REMOVE)) {
        if (previewMessage.message == WM_CLOSE) {
            // The close is handled once the pass has unwound.
            DropPendingPreviewMessages();
            PostMessageW(previewMessage.hwnd, WM_CLOSE, previewMessage.wParam, previewMessage.lParam);
            return true;
        }
        TranslateMessage(&previewMessage);
        DispatchMessageW(&previewMessage);
        if (IsStopState(PreviewState)) return true;
    }
    return false;
}
