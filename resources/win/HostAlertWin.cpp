// The alert's text is Shift-JIS inside the program (the English one is
// ASCII, which Shift-JIS holds); it is converted explicitly from code page
// 932 and shown through the wide interfaces, so it reads correctly whatever
// the system's ANSI code page is. Its language is the user's.
#include <windows.h>

#include "resources/HostAlert.h"
#include "resources/win/ShiftJisText.h"
#include "resources/win/UiLanguage.h"

int LoadAlertString(void* module, int id, char* buffer, int capacity) {
    buffer[0] = 0;
    if (capacity <= 0) return 0;
    wchar_t wide[255];
    const int wideLength = LoadLocalString(static_cast<HMODULE>(module), id, wide, 255);
    if (wideLength <= 0) return 0;
    // Room for every character in two bytes; the text is cut afterwards.
    char bytes[2 * 255 + 1];
    int length = WideCharToMultiByte(932, 0, wide, wideLength, bytes, sizeof bytes, nullptr, nullptr);
    if (length <= 0) return 0;
    if (length > capacity - 1) length = capacity - 1;
    CopyMemory(buffer, bytes, length);
    buffer[length] = 0;
    return length;
}

int ShowAlertMessage(void* owner, const char* text) {
    wchar_t wide[kShiftJisTextChars];
    ShiftJisToWide(text, wide);
    return MessageBoxW(static_cast<HWND>(owner), wide, nullptr, MB_ICONEXCLAMATION | MB_OK);
}
