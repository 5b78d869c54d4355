#include "resources/win/CentreDialog.h"

void CentreDialog(HWND window) {
    RECT desktop;
    RECT dialog;
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(window, &dialog);
    const int width = dialog.right - dialog.left;
    const int height = dialog.bottom - dialog.top;
    const int x = (desktop.left + desktop.right - width) / 2;
    const int y = (desktop.top + desktop.bottom - height) / 3;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
