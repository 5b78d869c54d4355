// The yield hook's message handling, which exists only where there is a
// window system's message queue.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "core/PreviewYield.h"

namespace {

constexpr UINT kStopMessage = WM_USER + 1;
std::vector<UINT> dispatched;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_FULL_PREVIEW || message == WM_QUICK_PREVIEW || message == WM_USER ||
        message == kStopMessage || message == WM_CLOSE)
        dispatched.push_back(message);
    if (message == kStopMessage) PreviewState = RerenderRequested;
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

class PreviewYieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"DotwiseYieldTest";
        RegisterClassW(&windowClass);
        window = CreateWindowW(L"DotwiseYieldTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        dispatched.clear();
    }
    void TearDown() override {
        PreviewState = Idle;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        DestroyWindow(window);
    }
    std::vector<UINT> Pending() {
        std::vector<UINT> pending;
        MSG message;
        while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) pending.push_back(message.message);
        return pending;
    }
    HWND window = nullptr;
};

TEST_F(PreviewYieldTest, IdleTakesNoMessage) {
    PostMessageW(window, WM_USER, 0, 0);
    EXPECT_FALSE(PreviewYield());
    EXPECT_TRUE(dispatched.empty());
    EXPECT_EQ(Pending(), std::vector<UINT>{WM_USER});
}

TEST_F(PreviewYieldTest, DispatchesUntilTheQueueIsEmpty) {
    PreviewState = Rendering;
    PostMessageW(window, WM_USER, 0, 0);
    PostMessageW(window, WM_FULL_PREVIEW, 0, 0);
    EXPECT_FALSE(PreviewYield());
    EXPECT_EQ(dispatched, (std::vector<UINT>{WM_USER, WM_FULL_PREVIEW}));
    EXPECT_TRUE(Pending().empty());
}

TEST_F(PreviewYieldTest, StopStateEndsThePassAndKeepsTheRest) {
    PreviewState = Rendering;
    PostMessageW(window, kStopMessage, 0, 0);
    PostMessageW(window, WM_USER, 0, 0);
    EXPECT_TRUE(PreviewYield());
    EXPECT_EQ(dispatched, std::vector<UINT>{kStopMessage});
    EXPECT_EQ(Pending(), std::vector<UINT>{WM_USER});
}

// A close request drops every pending preview message and is posted again
// with its parameters, to be handled once the pass has unwound.
TEST_F(PreviewYieldTest, CloseRequestIsDeferred) {
    PreviewState = Rendering;
    PostMessageW(window, WM_FULL_PREVIEW, 0, 0);
    PostMessageW(window, WM_CLOSE, 7, 9);
    PostMessageW(window, WM_QUICK_PREVIEW, 0, 0);
    PostMessageW(window, WM_FULL_PREVIEW, 0, 0);
    EXPECT_TRUE(PreviewYield());
    EXPECT_EQ(dispatched, std::vector<UINT>{WM_FULL_PREVIEW});
    EXPECT_EQ(PreviewState, Rendering);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_CLOSE));
    EXPECT_EQ(message.wParam, WPARAM(7));
    EXPECT_EQ(message.lParam, LPARAM(9));
    EXPECT_TRUE(Pending().empty());
}

// While a pass runs, the keys for the dialog go through its keyboard
// handling, as between passes: Escape in an edit field is the Cancel
// command, Enter the OK command. Without it they went to the field and were
// lost.
std::vector<WPARAM> commands;
LRESULT CALLBACK DialogLikeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        commands.push_back(LOWORD(wParam));
        PreviewState = StopRequested;  // what the dialog does with a close during a pass
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(PreviewYieldKeys, EnterAndEscapeReachTheDialogDuringAPass) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DialogLikeProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"DotwiseYieldDialog";
    RegisterClassW(&windowClass);
    HWND dialog = CreateWindowW(L"DotwiseYieldDialog", L"", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
    ASSERT_NE(dialog, nullptr);
    HWND field = CreateWindowW(L"EDIT", L"7", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, dialog, nullptr,
                               windowClass.hInstance, nullptr);
    ASSERT_NE(field, nullptr);
    commands.clear();
    PreviewDialog = dialog;
    for (const UINT key : {VK_ESCAPE, VK_RETURN}) {
        PreviewState = Rendering;
        PostMessageW(field, WM_KEYDOWN, key, 1);
        EXPECT_TRUE(PreviewYield()) << key;
    }
    PreviewDialog = nullptr;
    PreviewState = Idle;
    EXPECT_EQ(commands, (std::vector<WPARAM>{IDCANCEL, IDOK}));
    DestroyWindow(dialog);
}

}  // namespace
#endif
