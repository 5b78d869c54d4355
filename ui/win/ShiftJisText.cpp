#include "ui/win/ShiftJisText.h"

void SetShiftJisText(HWND window, const char* text) {
    wchar_t wide[256];
    if (MultiByteToWideChar(932, 0, text, -1, wide, 256) <= 0) wide[0] = 0;
    SetWindowTextW(window, wide);
}

void SetDlgItemShiftJisText(HWND dialog, int id, const char* text) {
    SetShiftJisText(GetDlgItem(dialog, id), text);
}
