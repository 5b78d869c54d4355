// The program's texts are Shift-JIS. They are converted explicitly from code
// page 932 and shown through the wide interfaces, so that they read correctly
// whatever the system's ANSI code page is.
#pragma once

#include <windows.h>

// Texts up to this many wide characters, the terminating zero included.
constexpr int kShiftJisTextChars = 256;
// `text` in wide characters, empty when it cannot be converted.
void ShiftJisToWide(const char* text, wchar_t (&wide)[kShiftJisTextChars]);
void SetShiftJisText(HWND window, const char* text);
void SetDlgItemShiftJisText(HWND dialog, int id, const char* text);
