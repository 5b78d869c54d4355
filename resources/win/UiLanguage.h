// The language the plug-in speaks to the user: its resources exist in
// Japanese and in English, and it picks as the platform's own resource
// lookup does, by the user interface language: Japanese shows the Japanese
// resources, every other language the English ones.
#pragma once

#include <windows.h>

constexpr WORD kJapaneseResources = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
constexpr WORD kEnglishResources = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

bool JapaneseUserInterface();
// kJapaneseResources or kEnglishResources.
WORD ResourceLanguage();

// Dialog template `id` of the module in the user's language; the Japanese
// one where it has no other. Null when there is none.
const DLGTEMPLATE* DialogTemplate(HMODULE module, int id);
// Runs dialog `id` of the module in the user's language modally.
INT_PTR ShowModalDialog(HMODULE module, int id, HWND owner, DLGPROC procedure, LPARAM parameter);

// String resource `id` in the user's language (the Japanese one where it has
// no other) into `text`, `capacity` wide characters with the terminating
// zero; its length, 0 when there is none.
int LoadLocalString(HMODULE module, int id, wchar_t* text, int capacity);
