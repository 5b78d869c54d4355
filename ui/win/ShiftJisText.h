// The program's texts are Shift-JIS. They are converted explicitly from code
// page 932 and shown through the wide interfaces, so that they read correctly
// whatever the system's ANSI code page is.
#pragma once

#include <windows.h>

void SetShiftJisText(HWND window, const char* text);
void SetDlgItemShiftJisText(HWND dialog, int id, const char* text);
