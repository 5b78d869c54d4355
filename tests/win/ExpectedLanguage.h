// Which language the plug-in is to speak in a test: the user interface
// language of the process, which a test run can set (tests/win/run-in-locale.sh)
// and name in DOTWISE_EXPECT_UI_LANGUAGE ("ja" or "en") to have it checked.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <cstring>

inline bool UserInterfaceIsJapanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

// Null when the run's language is the one it names (or it names none), else
// what went wrong.
inline const char* LanguageSetupProblem() {
    const char* expected = std::getenv("DOTWISE_EXPECT_UI_LANGUAGE");
    if (expected == nullptr) return nullptr;
    if (std::strcmp(expected, "ja") == 0) return UserInterfaceIsJapanese() ? nullptr : "the user interface is not Japanese";
    return UserInterfaceIsJapanese() ? "the user interface is Japanese" : nullptr;
}
