// The parameter dialog of the built plug-in DLL under Wine, opened through
// PluginMain by a minimal host: it shows the captions of the user's language
// (Japanese or English) through the wide interfaces whatever the ANSI code
// page, brings stored values into range, and restores all thirty bytes on
// Cancel.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/FilterParameters.h"
#include "host/HostInterface.h"
#include "tests/win/ExpectedLanguage.h"
#include "tests/win/PluginDll.h"

namespace {


// An RGB image whose advanceState delivers the requested rectangle of the
// input and output, no mask; displayPixels keeps what it was asked to show.
struct DialogHost {
    static constexpr int kWidth = 64, kHeight = 48, kPlanes = 3;
    FilterRecord record;
    PlatformData platform = {0};
    std::vector<uint8_t> input, output;
    FilterParameters block = {};
    void* blockData = &block;  // a handle: its first word points to the data
    intptr_t data = 0;
    int16_t result = 0;
    std::atomic<int> displays{0};
    PSPixelMap shown = {};
    VRect shownArea = {};
    int32_t shownRow = -1, shownColumn = -1;
    bool shownWithDevice = false;

    DialogHost() : input(size_t(kWidth) * kHeight * kPlanes), output(input.size()) {
        std::memset(&record, 0, sizeof record);
        active = this;
        for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i * 7);
        record.imageMode = plugInModeRGBColor;
        record.planes = kPlanes;
        record.imageSize = Point{kHeight, kWidth};
        record.filterRect = Rect{8, 10, 40, 50};
        record.imageHRes = record.imageVRes = Fixed(72) << 16;
        record.advanceState = AdvanceState;
        record.displayPixels = DisplayPixels;
        record.platformData = &platform;
        record.parameters = reinterpret_cast<Handle>(&blockData);
    }
    ~DialogHost() {
        if (data != 0) GlobalFree(GlobalHandle(reinterpret_cast<void*>(data)));
        active = nullptr;
    }

    static DialogHost* active;
    static OSErr DW_CALLBACK AdvanceState() {
        DialogHost& host = *active;
        FilterRecord& r = host.record;
        const Rect in = r.inRect;
        const int32_t rowBytes = kWidth * kPlanes;
        r.inRowBytes = r.outRowBytes = rowBytes;
        const size_t corner = size_t(in.top) * rowBytes + size_t(in.left) * kPlanes;
        r.inData = host.input.data() + corner;
        r.outData = host.output.data() + corner;
        return noErr;
    }
    static OSErr DW_CALLBACK DisplayPixels(const PSPixelMap* source, const VRect* area, int32_t row, int32_t column,
                                           void* device) {
        DialogHost& host = *active;
        ++host.displays;
        host.shown = *source;
        host.shownArea = *area;
        host.shownRow = row;
        host.shownColumn = column;
        host.shownWithDevice = device != nullptr;
        return noErr;
    }
};
DialogHost* DialogHost::active = nullptr;

std::wstring Text(HWND window) {
    wchar_t text[256] = {0};
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring Wide(const char* utf8) {
    wchar_t text[256] = {0};
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text, 256);
    return text;
}

// Finds the dialog on the calling thread from a second thread, reads it and
// ends it with `command`; gives up (closing it) when it does not close.
struct DialogSession {
    DWORD thread = GetCurrentThreadId();
    std::atomic<bool> finished{false};
    HWND dialog = nullptr;
    bool closedByTest = false;
    std::wstring title, caption;
    std::vector<std::pair<std::wstring, std::wstring>> labels;  // expected, shown
    std::wstring lines, density, resolution;
    bool typeZeroTicked = false;
    RECT pane = {};
    bool paintedOnRequest = false;
};

std::thread Drive(DialogSession& session, int command) {
    return std::thread([&session, command] {
        for (int i = 0; i < 500 && !session.finished && !session.dialog; ++i) {
            HWND found = FindWindowW(L"#32770", L"Dotwise 1.1.0");
            if (found && GetWindowThreadProcessId(found, nullptr) == session.thread && IsWindowVisible(found))
                session.dialog = found;
            else
                Sleep(20);
        }
        HWND dialog = session.dialog;
        if (!dialog) return;
        session.title = Text(dialog);
        session.caption = Text(GetDlgItem(dialog, 1009));
        const bool japanese = UserInterfaceIsJapanese();
        for (const ParameterInfo& info : kParameterTable) {
            const int id = info.control == ControlKind::CheckBox ? info.buttonIds[0] : info.labelId;
            if (id != 0)
                session.labels.push_back(
                    {Wide(japanese ? info.captionUtf8 : info.captionEnglish), Text(GetDlgItem(dialog, id))});
        }
        session.lines = Text(GetDlgItem(dialog, DW_PARAMETER(lines).editId));
        session.density = Text(GetDlgItem(dialog, DW_PARAMETER(density).editId));
        session.resolution = Text(GetDlgItem(dialog, DW_PARAMETER(dpi).editId));
        session.typeZeroTicked = SendMessageW(GetDlgItem(dialog, 1027), BM_GETCHECK, 0, 0) == BST_CHECKED;
        GetClientRect(GetDlgItem(dialog, 1007), &session.pane);
        // Painting waits for an empty queue, which a busy machine may never
        // give the dialog before the command below: paint the pane now.
        RedrawWindow(GetDlgItem(dialog, 1007), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        session.paintedOnRequest = DialogHost::active->displays > 0;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), LPARAM(GetDlgItem(dialog, command)));
        for (int i = 0; i < 250 && IsWindow(dialog); ++i) Sleep(20);
        if (IsWindow(dialog)) {
            session.closedByTest = true;
            EndDialog(dialog, 0);
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
    });
}

struct EndCase {
    const char* name;
    int command;
    int16_t result;
};

class ParameterDialog : public testing::TestWithParam<EndCase> {};

TEST_P(ParameterDialog, ShowsItsCaptionsClampsAndEnds) {
    if (const char* codePage = std::getenv("DOTWISE_EXPECT_ANSI_CODE_PAGE")) {
        ASSERT_EQ(GetACP(), UINT(std::atoi(codePage)));
    }
    if (const char* problem = LanguageSetupProblem()) FAIL() << problem;
    HMODULE module = LoadLibraryW(PluginPath().c_str());
    ASSERT_NE(module, nullptr);
    auto pluginMain = reinterpret_cast<PluginMainProc>(GetProcAddress(module, "PluginMain"));
    ASSERT_NE(pluginMain, nullptr);

    DialogHost host;
    // Values that only playback can store: outside every range.
    FilterParameters& block = host.block;
    for (const ParameterInfo& info : kParameterTable) ParameterField(block, info) = info.defaultValue;
    block.type = 5;
    block.dpi = 300;
    block.lines = 500;
    block.density = -80;
    block.aaQuality = 1;
    block.invert = 5;
    const FilterParameters stored = block;

    pluginMain(filterSelectorParameters, &host.record, &host.data, &host.result);
    ASSERT_EQ(host.result, 0);
    DialogSession session;
    std::thread driver = Drive(session, GetParam().command);
    pluginMain(filterSelectorStart, &host.record, &host.data, &host.result);
    session.finished = true;
    driver.join();

    ASSERT_NE(session.dialog, nullptr) << "no parameter dialog appeared";
    EXPECT_FALSE(session.closedByTest) << "the dialog did not close";
    EXPECT_EQ(session.title, L"Dotwise 1.1.0");
    EXPECT_EQ(session.caption, UserInterfaceIsJapanese() ? L"オプション" : L"Options");
    for (const auto& label : session.labels) EXPECT_EQ(label.second, label.first);
    EXPECT_EQ(session.lines, L"120");
    EXPECT_EQ(session.density, L"-50");
    EXPECT_EQ(session.resolution, L"72.00");
    EXPECT_TRUE(session.typeZeroTicked);

    // The pane painted the preview through the host: 8-bit RGB, three bytes
    // a pixel, no mask, at the pane's own corner.
    ASSERT_TRUE(session.paintedOnRequest) << "the pane did not paint when asked to";
    const int32_t width = session.pane.right, height = session.pane.bottom;
    EXPECT_EQ(host.shown.version, 1);
    EXPECT_EQ(host.shown.imageMode, plugInModeRGBColor);
    EXPECT_EQ(host.shown.rowBytes, 3 * width);
    EXPECT_EQ(host.shown.colBytes, 3);
    EXPECT_EQ(host.shown.planeBytes, 1);
    EXPECT_NE(host.shown.baseAddr, nullptr);
    EXPECT_EQ(host.shown.masks, nullptr);
    EXPECT_EQ(host.shown.mat, nullptr);
    const VRect whole = {0, 0, height, width};
    for (const VRect& r : {host.shown.bounds, host.shownArea})
        EXPECT_TRUE(r.top == whole.top && r.left == whole.left && r.bottom == whole.bottom && r.right == whole.right)
            << r.top << ' ' << r.left << ' ' << r.bottom << ' ' << r.right;
    EXPECT_EQ(host.shownRow, 0);
    EXPECT_EQ(host.shownColumn, 0);
    EXPECT_TRUE(host.shownWithDevice);
    EXPECT_EQ(host.result, GetParam().result);
    if (GetParam().result == userCanceledErr) {
        EXPECT_EQ(std::memcmp(&block, &stored, sizeof block), 0) << "the thirty bytes are not restored";
    } else {
        EXPECT_EQ(block.type, 0);
        EXPECT_EQ(block.dpi, 300);
        EXPECT_EQ(block.lines, 120);
        EXPECT_EQ(block.density, -50);
        EXPECT_EQ(block.aaQuality, 2);
        EXPECT_EQ(block.invert, 5);  // a check box keeps what was stored until it changes
    }
}

// A host whose parameters handle has lost its block: no dialog to edit it,
// and the run reports the handle instead of reading through it.
TEST(ParameterDialogWithoutABlock, OpensNoDialogAndTheRunReportsTheHandle) {
    HMODULE module = LoadLibraryW(PluginPath().c_str());
    ASSERT_NE(module, nullptr);
    auto pluginMain = reinterpret_cast<PluginMainProc>(GetProcAddress(module, "PluginMain"));
    ASSERT_NE(pluginMain, nullptr);
    DialogHost host;
    host.blockData = nullptr;
    pluginMain(filterSelectorParameters, &host.record, &host.data, &host.result);
    ASSERT_EQ(host.result, 0);
    DialogSession session;
    std::thread driver = Drive(session, IDCANCEL);
    pluginMain(filterSelectorStart, &host.record, &host.data, &host.result);
    session.finished = true;
    driver.join();
    EXPECT_EQ(session.dialog, nullptr);
    EXPECT_EQ(host.result, 0);
    pluginMain(filterSelectorContinue, &host.record, &host.data, &host.result);
    EXPECT_EQ(host.result, paramErr);
}

std::string EndName(const testing::TestParamInfo<EndCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(, ParameterDialog,
                         testing::Values(EndCase{"Cancel", IDCANCEL, userCanceledErr}, EndCase{"Ok", IDOK, noErr}),
                         EndName);

}  // namespace

#endif
