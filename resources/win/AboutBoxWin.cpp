#include <windows.h>

#include "host/Platform.h"
#include "resources/AboutBox.h"
#include "resources/ProductInfo.h"
#include "resources/win/CentreDialog.h"
#include "resources/win/ShiftJisText.h"
#include "resources/win/UiLanguage.h"

namespace {

constexpr int kAboutTemplate = 101;
constexpr int kAboutTextControl = 1001;

// The text control has no SS_NOTIFY, so it answers HTTRANSPARENT to hit
// tests and a click on the text reaches the box like a click beside it.
INT_PTR CALLBACK AboutDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            // The text is Shift-JIS in the program: convert it explicitly
            // rather than through the system's ANSI code page.
            SetDlgItemShiftJisText(window, kAboutTextControl, DW_ABOUT_TEXT);
            CentreDialog(window);
            return TRUE;
        }
        case WM_LBUTTONDOWN:
        case WM_CLOSE:
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        case WM_COMMAND:
            // Enter and Escape arrive as commands; they leave the box open.
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void ShowAboutBox(const AboutRecord* about) {
    HWND owner = nullptr;
    if (about && about->platformData) owner = reinterpret_cast<HWND>(about->platformData->hwnd);
    ShowModalDialog(static_cast<HMODULE>(PluginModule()), kAboutTemplate, owner, AboutDialogProc, 0);
}
