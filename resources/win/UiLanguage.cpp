#include "resources/win/UiLanguage.h"

namespace {
// RT_DIALOG and RT_STRING in the wide form, whatever UNICODE says.
const LPCWSTR kDialogType = MAKEINTRESOURCEW(5);
const LPCWSTR kStringType = MAKEINTRESOURCEW(6);

// The resource in the user's language, else the Japanese one.
HRSRC FindLocalResource(HMODULE module, LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceExW(module, type, name, ResourceLanguage());
    return found != nullptr ? found : FindResourceExW(module, type, name, kJapaneseResources);
}

const void* ResourceData(HMODULE module, HRSRC resource) {
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    return loaded != nullptr ? LockResource(loaded) : nullptr;
}
}  // namespace

bool JapaneseUserInterface() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

WORD ResourceLanguage() { return JapaneseUserInterface() ? kJapaneseResources : kEnglishResources; }

const DLGTEMPLATE* DialogTemplate(HMODULE module, int id) {
    HRSRC resource = FindLocalResource(module, kDialogType, MAKEINTRESOURCEW(id));
    return static_cast<const DLGTEMPLATE*>(ResourceData(module, resource));
}

INT_PTR ShowModalDialog(HMODULE module, int id, HWND owner, DLGPROC procedure, LPARAM parameter) {
    const DLGTEMPLATE* dialog = DialogTemplate(module, id);
    if (dialog == nullptr) return -1;
    return DialogBoxIndirectParamW(module, dialog, owner, procedure, parameter);
}

int LoadLocalString(HMODULE module, int id, wchar_t* text, int capacity) {
    if (capacity <= 0) return 0;
    text[0] = 0;
    // Strings come in blocks of sixteen, each a length followed by that many
    // wide characters.
    HRSRC resource = FindLocalResource(module, kStringType, MAKEINTRESOURCEW((id >> 4) + 1));
    const auto* entry = static_cast<const WCHAR*>(ResourceData(module, resource));
    if (entry == nullptr) return 0;
    for (int index = 0; index < (id & 15); ++index) entry += 1 + *entry;
    int length = *entry;
    if (length > capacity - 1) length = capacity - 1;
    CopyMemory(text, entry + 1, size_t(length) * sizeof(WCHAR));
    text[length] = 0;
    return length;
}
