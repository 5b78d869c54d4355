// The built plug-in DLL under Wine: its resources as a host reads them, the
// entry point named in its property list, the About box and the alert shown
// to a host without advanceState.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/FilterParameters.h"
#include "host/HostInterface.h"
#include "resources/PluginResources.h"
#include "tests/win/ExpectedLanguage.h"
#include "tests/win/PluginDll.h"
#include "tests/win/RealMouse.h"

namespace {

constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const LPCWSTR kDialog = MAKEINTRESOURCEW(5);
const LPCWSTR kString = MAKEINTRESOURCEW(6);
const LPCWSTR kVersion = MAKEINTRESOURCEW(16);

HMODULE LoadPluginAsData() { return LoadLibraryExW(PluginPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE); }

PluginMainProc LoadPluginMain() {
    HMODULE module = LoadLibraryW(PluginPath().c_str());
    return module ? reinterpret_cast<PluginMainProc>(GetProcAddress(module, "PluginMain")) : nullptr;
}

std::string ResourceBytes(HMODULE module, LPCWSTR type, int id, WORD language = kJapanese) {
    HRSRC resource = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
    if (!resource) return {};
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    return data ? std::string(data, SizeofResource(module, resource)) : std::string();
}

uint32_t ReadU32(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Resources by language.
struct LanguageCount {
    int japanese = 0, english = 0, other = 0;
};
BOOL CALLBACK CountLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR counts) {
    auto* count = reinterpret_cast<LanguageCount*>(counts);
    ++(language == kJapanese ? count->japanese : language == kEnglish ? count->english : count->other);
    return TRUE;
}
BOOL CALLBACK CountName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR count) {
    return EnumResourceLanguagesW(module, type, name, CountLanguage, count);
}
BOOL CALLBACK CountType(HMODULE module, LPWSTR type, LONG_PTR count) {
    return EnumResourceNamesW(module, type, CountName, count);
}

// The Japanese resources are as they always were; the English user interface
// has its dialogs and the alert's string beside them, nothing else.
TEST(PluginResources, JapaneseWithTheirSizesAndEnglishDialogsBeside) {
    HMODULE module = LoadPluginAsData();
    ASSERT_NE(module, nullptr) << "cannot load " << DOTWISE_PLUGIN_PATH;
    const struct {
        LPCWSTR type;
        int id;
        size_t size;
    } expected[] = {{L"PIPL", 16000, 2186}, {L"AETE", 16000, 481}, {kDialog, 101, 88}, {kDialog, 102, 2174}};
    for (const auto& e : expected) EXPECT_EQ(ResourceBytes(module, e.type, e.id).size(), e.size) << e.id;
    EXPECT_FALSE(ResourceBytes(module, kVersion, 1).empty());
    for (int id : {101, 102}) EXPECT_FALSE(ResourceBytes(module, kDialog, id, kEnglish).empty()) << id;
    const int alertBlock = 16992 / 16 + 1;
    EXPECT_FALSE(ResourceBytes(module, kString, alertBlock).empty());
    EXPECT_FALSE(ResourceBytes(module, kString, alertBlock, kEnglish).empty());

    LanguageCount count;
    EnumResourceTypesW(module, CountType, reinterpret_cast<LONG_PTR>(&count));
    EXPECT_EQ(count.japanese, 6);  // PIPL, AETE, two dialogs, version, the alert's string block
    EXPECT_EQ(count.english, 3);   // two dialogs, the alert's string block
    EXPECT_EQ(count.other, 0);
    FreeLibrary(module);
}

// String `id` of the given language, read from its block of sixteen.
std::wstring StringOf(HMODULE module, int id, WORD language) {
    const std::string block = ResourceBytes(module, kString, id / 16 + 1, language);
    const auto* entry = reinterpret_cast<const wchar_t*>(block.data());
    const auto* end = entry + block.size() / 2;
    for (int index = 0; index < id % 16 && entry < end; ++index) entry += 1 + *entry;
    return entry < end ? std::wstring(entry + 1, std::min<size_t>(*entry, size_t(end - entry - 1))) : std::wstring();
}

const wchar_t kJapaneseAlert[] = L"このフィルタを使うには、プラグインインターフェイス ^1 以降に対応したホストが必要です。";
const wchar_t kEnglishAlert[] = L"This filter needs a host that supports plug-in interface ^1 or later.";

TEST(PluginResources, TheAlertStringIsThereInBothLanguages) {
    HMODULE module = LoadPluginAsData();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(StringOf(module, 16992, kJapanese), kJapaneseAlert);
    EXPECT_EQ(StringOf(module, 16992, kEnglish), kEnglishAlert);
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
    for (const WORD language : {kJapanese, kEnglish}) {
        SCOPED_TRACE(language == kJapanese ? "Japanese" : "English");
        const std::map<int, std::wstring> controls = DialogControls(ResourceBytes(module, kDialog, 102, language));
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
    FreeLibrary(module);
}

// The property list and the terminology are the generator's bytes, whose
// content tests/resources_data_test.cpp parses: what the host reads is
// exactly what was checked there.
TEST(PluginResources, PropertyListAndTerminologyAreTheGeneratedBytes) {
    HMODULE module = LoadPluginAsData();
    ASSERT_NE(module, nullptr);
    const std::vector<uint8_t> list = BuildPropertyList(sizeof(void*) == 8 ? FourCC("8664") : FourCC("wx86"));
    const std::vector<uint8_t> terminology = BuildTerminology();
    EXPECT_EQ(ResourceBytes(module, L"PIPL", kPropertyListId), std::string(list.begin(), list.end()));
    EXPECT_EQ(ResourceBytes(module, L"AETE", kTerminologyId), std::string(terminology.begin(), terminology.end()));
    FreeLibrary(module);
}

// Dialog templates written out byte by byte from their controls, so that no
// default style of a resource-script keyword and no spelling of a class name
// can change what the platform reads.
struct TemplateWriter {
    std::string bytes;
    void U16(uint32_t v) {
        bytes += char(v & 0xFF);
        bytes += char(v >> 8 & 0xFF);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Text(const wchar_t* text) {
        for (; *text; ++text) U16(*text);
        U16(0);
    }
    void Align() {
        while (bytes.size() % 4) bytes += '\0';
    }
};

constexpr uint16_t kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kTrackbar = 0;  // 0: by name
const wchar_t* const kDialogFont = L"ＭＳ Ｐゴシック";

struct TemplateControl {
    uint16_t id;
    uint16_t atom;
    const wchar_t* text;
    uint32_t style;
    int16_t x, y, cx, cy;
};

constexpr uint32_t kDefaultPush = 0x50010001, kPush = 0x50010000, kClickFrame = 0x50000107,
                   kCentredLabel = 0x50020201, kGroupBox = 0x50000007, kText = 0x50020000,
                   kRadio = 0x50010009, kLabel = 0x50020200, kHiddenSlider = 0x48000018,
                   kDisabledField = 0x58810080, kSlider = 0x50000018, kField = 0x50810080,
                   kCheckBox = 0x50010003;

const TemplateControl kParameterDialogControls[] = {
    {1, kButton, L"OK", kDefaultPush, 112, 7, 50, 14},
    {2, kButton, L"ｷｬﾝｾﾙ", kPush, 112, 25, 50, 14},
    {1007, kStatic, L"", kClickFrame, 7, 7, 68, 78},
    {1002, kButton, L"+", kPush, 80, 15, 13, 15},
    {1008, kStatic, L"100%", kCentredLabel, 75, 40, 24, 15},
    {1003, kButton, L"-", kPush, 80, 60, 13, 15},
    {1009, kButton, L"Main Option", kGroupBox, 7, 90, 157, 135},
    {1029, kStatic, L"Type", kText, 110, 50, 25, 12},
    {1027, kButton, L"Dot1", kRadio, 110, 63, 31, 12},
    {1028, kButton, L"Dot2", kRadio, 110, 75, 31, 12},
    {1016, kStatic, L"DPI", kLabel, 15, 100, 25, 12},
    {1018, kTrackbar, L"Slider1", kHiddenSlider, 45, 100, 85, 12},
    {1017, kEdit, L"", kDisabledField, 130, 100, 25, 12},
    {1010, kStatic, L"Line", kLabel, 15, 115, 25, 12},
    {1012, kTrackbar, L"Slider1", kSlider, 45, 115, 85, 12},
    {1011, kEdit, L"", kField, 130, 115, 25, 12},
    {1013, kStatic, L"Angle1", kLabel, 15, 130, 25, 12},
    {1015, kTrackbar, L"Slider1", kSlider, 45, 130, 85, 12},
    {1014, kEdit, L"", kField, 130, 130, 25, 12},
    {1019, kStatic, L"Angle2", kLabel, 15, 145, 25, 12},
    {1021, kTrackbar, L"Slider1", kSlider, 45, 145, 85, 12},
    {1020, kEdit, L"", kField, 130, 145, 25, 12},
    {1023, kStatic, L"Angle3", kLabel, 15, 160, 25, 12},
    {1025, kTrackbar, L"Slider1", kSlider, 45, 160, 85, 12},
    {1024, kEdit, L"", kField, 130, 160, 25, 12},
    {1031, kStatic, L"Angle4", kLabel, 15, 175, 25, 12},
    {1033, kTrackbar, L"Slider1", kSlider, 45, 175, 85, 12},
    {1042, kEdit, L"", kField, 130, 175, 25, 12},
    {1045, kStatic, L"OffsetX", kLabel, 15, 190, 25, 12},
    {1046, kTrackbar, L"Slider1", kSlider, 45, 190, 85, 12},
    {1047, kEdit, L"", kField, 130, 190, 25, 12},
    {1051, kStatic, L"OffsetY", kLabel, 15, 205, 25, 12},
    {1052, kTrackbar, L"Slider1", kSlider, 45, 205, 85, 12},
    {1053, kEdit, L"", kField, 130, 205, 25, 12},
    {1043, kButton, L"AntiAlias", kGroupBox, 7, 230, 157, 42},
    {1022, kButton, L"Antialias", kCheckBox, 13, 240, 60, 12},
    {1039, kStatic, L"AAQuality", kLabel, 13, 255, 25, 12},
    {1041, kTrackbar, L"Slider1", kSlider, 43, 256, 85, 12},
    {1040, kEdit, L"", kField, 130, 255, 25, 12},
    {1044, kButton, L"Density Option", kGroupBox, 7, 275, 157, 55},
    {1038, kStatic, L"Scale", kLabel, 13, 285, 25, 12},
    {1037, kTrackbar, L"Slider1", kSlider, 43, 285, 85, 12},
    {1032, kEdit, L"", kField, 129, 285, 25, 12},
    {1034, kStatic, L"Density", kLabel, 13, 300, 25, 12},
    {1036, kTrackbar, L"Slider1", kSlider, 43, 300, 85, 12},
    {1035, kEdit, L"", kField, 129, 300, 25, 12},
    {1030, kButton, L"Invert", kCheckBox, 13, 315, 40, 8},
    {1026, kButton, L"Accurate Density", kCheckBox, 58, 315, 65, 8},
};

// The About box: an extended template with one centred text.
std::string AboutTemplate() {
    TemplateWriter w;
    w.U16(1);
    w.U16(0xFFFF);
    w.U32(0);           // help id
    w.U32(0);           // extended style
    w.U32(0x800000C0);  // pop-up, modal frame, own font
    w.U16(1);
    for (int v : {0, 0, 162, 100}) w.U16(uint16_t(v));
    w.U16(0);  // no menu
    w.U16(0);  // no class
    w.U16(0);  // no title
    w.U16(9);
    w.U16(0);      // weight
    w.U16(0x100);  // not italic, character set 1
    w.Text(kDialogFont);
    w.Align();
    w.U32(0);  // help id
    w.U32(0x10);
    w.U32(0x50020001);
    for (int v : {7, 7, 148, 86}) w.U16(uint16_t(v));
    w.U32(1001);
    w.U16(0xFFFF);
    w.U16(kStatic);
    w.Text(L"");
    w.U16(0);  // no creation data
    return w.bytes;
}

std::string ParameterDialogTemplate() {
    TemplateWriter w;
    w.U32(0x80C800C0);  // pop-up, title bar, system menu, modal frame, own font
    w.U32(0);
    w.U16(sizeof kParameterDialogControls / sizeof kParameterDialogControls[0]);
    for (int v : {0, 0, 171, 335}) w.U16(uint16_t(v));
    w.U16(0);  // no menu
    w.U16(0);  // no class
    w.Text(L"ﾀﾞｲｱﾛｸﾞ");
    w.U16(9);
    w.Text(kDialogFont);
    for (const TemplateControl& c : kParameterDialogControls) {
        w.Align();
        w.U32(c.style);
        w.U32(0);  // no extended style
        for (int16_t v : {c.x, c.y, c.cx, c.cy}) w.U16(uint16_t(v));
        w.U16(c.id);
        if (c.atom == kTrackbar) {
            w.Text(L"msctls_trackbar32");
        } else {
            w.U16(0xFFFF);
            w.U16(c.atom);
        }
        w.Text(c.text);
        w.U16(0);  // no creation data
    }
    return w.bytes;
}

// Offset of the first byte that differs, or -1 when the two are equal.
long FirstDifference(const std::string& a, const std::string& b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(common);
}

TEST(PluginResources, DialogTemplatesAreByteForByteTheirControls) {
    HMODULE module = LoadPluginAsData();
    ASSERT_NE(module, nullptr);
    const std::string about = ResourceBytes(module, kDialog, 101);
    const std::string parameters = ResourceBytes(module, kDialog, 102);
    FreeLibrary(module);
    EXPECT_EQ(about.size(), 88u);
    EXPECT_EQ(FirstDifference(about, AboutTemplate()), -1);
    EXPECT_EQ(parameters.size(), 2174u);
    EXPECT_EQ(FirstDifference(parameters, ParameterDialogTemplate()), -1);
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
                ClickAt({(labelRect.left + labelRect.right) / 2, (labelRect.top + labelRect.bottom) / 2});
                break;
            case CloseBy::ClickBesideText: {
                POINT corner = {2, 2};
                ClientToScreen(dialog, &corner);
                ClickAt(corner);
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

TEST(PluginAlert, AHostWithoutAdvanceStateGetsTheMessageInTheUsersLanguageAndACancelledRun) {
    if (const char* codePage = std::getenv("DOTWISE_EXPECT_ANSI_CODE_PAGE")) {
        ASSERT_EQ(GetACP(), UINT(std::atoi(codePage)));
    }
    if (const char* problem = LanguageSetupProblem()) FAIL() << problem;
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
    EXPECT_EQ(text, UserInterfaceIsJapanese()
                        ? L"このフィルタを使うには、プラグインインターフェイス 3.0 以降に対応したホストが必要です。"
                        : L"This filter needs a host that supports plug-in interface 3.0 or later.");
    EXPECT_EQ(result, -128);
}

}  // namespace

#endif
