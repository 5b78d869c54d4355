#include "resources/win/ShiftJisText.h"

void ShiftJisToWide(const char* text, wchar_t (&wide)[kShiftJisTextChars]) {
    if (MultiByteToWideChar(932, 0, text, -1, wide, kShiftJisTextChars) <= 0) wide[0] = 0;
}

void SetShiftJisText(HWND window, const char* text) {
    wchar_t wide[kShiftJisTextChars];
    ShiftJisToWide(text, wide);
    SetWindowTextW(window, wide);
}

void SetDlgItemShiftJisText(HWND dialog, int id, const char* text) {
    SetShiftJisText(GetDlgItem(dialog, id), text);
}
