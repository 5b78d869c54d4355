// The built plug-in DLL under Wine: its resources as a host reads them, the
// entry point named in its property list, the About box and the alert shown
// to a host without advanceState.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "core/FilterParameters.h"
#include "host/HostInterface.h"

namespace {

constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
const LPCWSTR kDialog = MAKEINTRESOURCEW(5);
const LPCWSTR kVersion = MAKEINTRESOURCEW(16);

// The build passes a Unix path; Wine reaches it through drive Z:.
std::wstring PluginPath() {
    std::string path = DOTWISE_PLUGIN_PATH;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return std::wstring(path.begin(), path.end());
}

HMODULE LoadPluginAsData() { return LoadLibraryExW(PluginPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE); }

typedef void(DW_CALLBACK* PluginMainProc)(int16_t, void*, intptr_t*, int16_t*);

PluginMainProc LoadPluginMain() {
    HMODULE module = LoadLibraryW(PluginPath().c_str());
    return module ? reinterpret_cast<PluginMainProc>(GetProcAddress(module, "PluginMain")) : nullptr;
}

std::string ResourceBytes(HMODULE module, LPCWSTR type, int id) {
    HRSRC resource = FindResourceExW(module, type, MAKEINTRESOURCEW(id), kJapanese);
    if (!resource) return {};
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    return data ? std::string(data, SizeofResource(module, resource)) : std::string();
}

uint32_t ReadU32(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

BOOL CALLBACK CountLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR count) {
    EXPECT_EQ(language, kJapanese);
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}
BOOL CALLBACK CountName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR count) {
    return EnumResourceLanguagesW(module, type, name, CountLanguage, count);
}
BOOL CALLBACK CountType(HMODULE module, LPWSTR type, LONG_PTR count) {
    return EnumResourceNamesW(module, type, CountName, count);
}

TEST(PluginResources, AllAreJapaneseWithTheirSizes) {
    HMODULE module = LoadPluginAsData();
    ASSERT_NE(module, nullptr) << "cannot load " << DOTWISE_PLUGIN_PATH;
    const struct {
        LPCWSTR type;
        int id;
        size_t size;
    } expected[] = {{L"PIPL", 16000, 2186}, {L"AETE", 16000, 481}, {kDialog, 101, 88}, {kDialog, 102, 2174}};
    for (const auto& e : expected) EXPECT_EQ(ResourceBytes(module, e.type, e.id).size(), e.size) << e.id;
    EXPECT_FALSE(ResourceBytes(module, kVersion, 1).empty());

    // No resource in any other language.
    int resources = 0;
    EnumResourceTypesW(module, CountType, reinterpret_cast<LONG_PTR>(&resources));
    EXPECT_EQ(resources, 6);  // PIPL, AETE, two dialogs, version, the alert's string block
    FreeLibrary(module);
}

TEST(PluginResources, TheAlertStringIsThere) {
    HMODULE module = LoadPluginAsData();
    ASSERT_NE(module, nullptr);
    wchar_t text[256];
    const int length = LoadStringW(module, 16992, text, 256);
    EXPECT_EQ(std::wstring(text, length),
              L"このフィルタを使うには、プラグインインターフェイス ^1 以降に対応したホストが必要です。");
    FreeLibrary(module);
}

TEST(PluginResources, TheEntryPointNamedInThePropertyListIsExported) {
    HMODULE data = LoadPluginAsData();
    ASSERT_NE(data, nullptr);
    const std::string list = ResourceBytes(data, L"PIPL", 16000);
    FreeLibrary(data);
    const uint32_t wanted = sizeof(void*) == 8 ? FourCC("8664") : FourCC("wx86");
    std::string entryPoint;
    size_t at = 10;
    for (uint32_t i = 0; i < ReadU32(list, 6) && at + 16 <= list.size(); ++i) {
        const uint32_t key = ReadU32(list, at + 4);
        const uint32_t length = ReadU32(list, at + 12);
        if (key == wanted) entryPoint = list.substr(at + 16, length).c_str();
        at += 16 + length;
    }
    EXPECT_EQ(at, list.size());
    ASSERT_EQ(entryPoint, "PluginMain");

    HMODULE module = LoadLibraryW(PluginPath().c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, entryPoint.c_str()), nullptr);
    if (sizeof(void*) == 4) EXPECT_NE(GetProcAddress(module, "_DLLMain@12"), nullptr);
}

// Control id → class (an atom as "#N", or the class name) of a standard
// dialog template.
std::map<int, std::wstring> DialogControls(const std::string& bytes) {
    std::map<int, std::wstring> controls;
    const auto* words = reinterpret_cast<const uint16_t*>(bytes.data());
    const size_t count = bytes.size() / 2;
    size_t w = 0;
    auto skipText = [&](std::wstring* out) {
        if (w < count && words[w] == 0xFFFF) {
            if (out) *out = L"#" + std::to_wstring(words[w + 1]);
            w += 2;
            return;
        }
        const size_t start = w;
        while (w < count && words[w] != 0) ++w;
        if (out) out->assign(reinterpret_cast<const wchar_t*>(words + start), w - start);
        ++w;
    };
    const uint16_t items = words[4];
    w = 9;  // style, extended style, count, x, y, cx, cy
    skipText(nullptr);  // menu
    skipText(nullptr);  // class
    skipText(nullptr);  // title
    ++w;                // point size (the template has a font)
    skipText(nullptr);  // face
    for (uint16_t i = 0; i < items && w < count; ++i) {
        w = (w + 1) & ~size_t(1);  // DWORD alignment
        const int id = words[w + 8];
        w += 9;
        std::wstring className;
        skipText(&className);
        skipText(nullptr);
        w += 1 + words[w] / 2;  // creation data
        controls[id] = className;
    }
    return controls;
}

TEST(PluginResources, TheParameterDialogHasEveryControlOfTheParameterTable) {
    HMODULE module = LoadPluginAsData();
    ASSERT_NE(module, nullptr);
    const std::map<int, std::wstring> controls = DialogControls(ResourceBytes(module, kDialog, 102));
    FreeLibrary(module);
    EXPECT_EQ(controls.size(), 48u);
    auto classOf = [&](int id) {
        const auto found = controls.find(id);
        return found == controls.end() ? std::wstring(L"(missing)") : found->second;
    };
    for (const ParameterInfo& info : kParameterTable) {
        SCOPED_TRACE(info.field);
        if (info.labelId) EXPECT_EQ(classOf(info.labelId), L"#130");
        if (info.sliderId) EXPECT_EQ(classOf(info.sliderId), L"msctls_trackbar32");
        if (info.editId) EXPECT_EQ(classOf(info.editId), L"#129");
        for (int16_t button : info.buttonIds)
            if (button) EXPECT_EQ(classOf(button), L"#128");
    }
}

// Waits on a second thread for a dialog-class window of the calling thread,
// runs `act` on it, and gives up (closing it) if it does not go away.
struct DialogWatch {
    DWORD thread = GetCurrentThreadId();
    std::atomic<bool> done{false};
    HWND found = nullptr;
    bool closedByTest = false;
};

BOOL CALLBACK FindDialogWindow(HWND window, LPARAM result) {
    wchar_t name[16];
    if (GetClassNameW(window, name, 16) && std::wcscmp(name, L"#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(result) = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindThreadDialog(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(thread, FindDialogWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

template <typename Act>
std::thread Watch(DialogWatch& watch, Act act) {
    return std::thread([&watch, act] {
        for (int i = 0; i < 1500 && !watch.done && !watch.found; ++i) {
            watch.found = FindThreadDialog(watch.thread);
            if (!watch.found) Sleep(20);
        }
        if (!watch.found) return;
        act(watch.found);
        for (int i = 0; i < 500 && IsWindow(watch.found); ++i) Sleep(20);
        if (IsWindow(watch.found)) {
            // Not closed: close it so that the test fails instead of hanging.
            watch.closedByTest = true;
            EndDialog(watch.found, 0);
            PostMessageW(watch.found, WM_CLOSE, 0, 0);
        }
    });
}

std::wstring WindowText(HWND window) {
    wchar_t text[512] = {0};
    GetWindowTextW(window, text, 512);
    return text;
}

void Click(POINT screen) {
    SetCursorPos(screen.x, screen.y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

enum class CloseBy { ClickOnText, ClickBesideText, AltF4 };

std::string CloseByName(const testing::TestParamInfo<CloseBy>& info) {
    const char* const names[] = {"ClickOnText", "ClickBesideText", "AltF4"};
    return names[int(info.param)];
}

class AboutBoxTest : public testing::TestWithParam<CloseBy> {};

TEST_P(AboutBoxTest, ShowsTheProductTextCentredAndCloses) {
    PluginMainProc pluginMain = LoadPluginMain();
    ASSERT_NE(pluginMain, nullptr);
    const CloseBy closeBy = GetParam();
    std::wstring text;
    RECT box = {}, desktop = {};
    bool openAfterCommands = false;
    DialogWatch watch;
    std::thread watcher = Watch(watch, [&](HWND dialog) {
        HWND label = GetDlgItem(dialog, 1001);
        text = WindowText(label);
        GetWindowRect(dialog, &box);
        GetWindowRect(GetDesktopWindow(), &desktop);
        // Enter and Escape reach the box as commands and leave it open.
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        openAfterCommands = IsWindow(dialog) != FALSE;
        RECT labelRect;
        GetWindowRect(label, &labelRect);
        switch (closeBy) {
            case CloseBy::ClickOnText:
                Click({(labelRect.left + labelRect.right) / 2, (labelRect.top + labelRect.bottom) / 2});
                break;
            case CloseBy::ClickBesideText: {
                POINT corner = {2, 2};
                ClientToScreen(dialog, &corner);
                Click(corner);
                break;
            }
            case CloseBy::AltF4:
                PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
        }
    });
    PlatformData platform = {0};
    AboutRecord about = {};
    about.platformData = &platform;
    intptr_t data = 0;
    int16_t result = 1;
    pluginMain(filterSelectorAbout, &about, &data, &result);
    watch.done = true;
    watcher.join();

    ASSERT_NE(watch.found, nullptr) << "no About box appeared";
    EXPECT_FALSE(watch.closedByTest) << "the box did not close";
    EXPECT_TRUE(openAfterCommands);
    EXPECT_EQ(text, L"Dotwise\n\n1.1.0\n\nCopyright (C) 2026 Velmar\n\nConvert to halftone");
    const int width = box.right - box.left, height = box.bottom - box.top;
    EXPECT_EQ(box.left, (desktop.left + desktop.right - width) / 2);
    EXPECT_EQ(box.top, (desktop.top + desktop.bottom - height) / 3);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(data, 0);  // the about selector makes no instance
}

INSTANTIATE_TEST_SUITE_P(Closing, AboutBoxTest,
                         testing::Values(CloseBy::ClickOnText, CloseBy::ClickBesideText, CloseBy::AltF4),
                         CloseByName);

TEST(PluginAlert, AHostWithoutAdvanceStateGetsTheJapaneseMessageAndACancelledRun) {
    if (const char* codePage = std::getenv("DOTWISE_EXPECT_ANSI_CODE_PAGE")) {
        ASSERT_EQ(GetACP(), UINT(std::atoi(codePage)));
    }
    PluginMainProc pluginMain = LoadPluginMain();
    ASSERT_NE(pluginMain, nullptr);
    std::wstring text;
    DialogWatch watch;
    std::thread watcher = Watch(watch, [&](HWND box) {
        text = WindowText(GetDlgItem(box, 0xFFFF));  // the message box's text control
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    FilterRecord record;
    std::memset(&record, 0, sizeof record);  // no advanceState
    intptr_t data = 0;
    int16_t result = 0;
    pluginMain(filterSelectorStart, &record, &data, &result);
    watch.done = true;
    watcher.join();

    ASSERT_NE(watch.found, nullptr) << "no message box appeared";
    EXPECT_FALSE(watch.closedByTest);
    EXPECT_EQ(text, L"このフィルタを使うには、プラグインインターフェイス 3.0 以降に対応したホストが必要です。");
    EXPECT_EQ(result, -128);
}

}  // namespace

#endif
