#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "core/Memory.h"
#include "tests/PreviewTestHost.h"
#include "ui/PreviewModel.h"
#include "ui/PreviewScheduler.h"

namespace {

// Stand-ins for the dialog and its pane; the fake parent of the pane is the dialog.
int dialogWindow, paneWindow;
void* const kDialog = &dialogWindow;
void* const kPane = &paneWindow;

// The window system as the scheduler sees it: a queue of posted messages and
// a log of every call.
struct FakeWindows {
    std::deque<std::pair<void*, unsigned>> queue;
    std::vector<std::string> log;
};
FakeWindows* fake = nullptr;

std::string Name(unsigned message) {
    return message == WM_FULL_PREVIEW ? "full" : message == WM_QUICK_PREVIEW ? "quick" : std::to_string(message);
}
void FakePost(void* window, unsigned message) {
    fake->queue.emplace_back(window, message);
    fake->log.push_back(std::string(window == kDialog ? "post " : "post elsewhere ") + Name(message));
}
void FakeDrop(unsigned message) {
    auto& q = fake->queue;
    q.erase(std::remove_if(q.begin(), q.end(), [&](const auto& m) { return m.second == message; }), q.end());
    fake->log.push_back("drop " + Name(message));
}
void FakeInvalidate(void* pane) { fake->log.push_back(pane == kPane ? "invalidate" : "invalidate elsewhere"); }
void* FakeParent(void* pane) { return pane == kPane ? kDialog : nullptr; }

using Log = std::vector<std::string>;

// What a handler dispatched inside a full pass does, simulated by the host's
// stop check: it runs the event and answers stop once the state says so, as
// the yield hook does.
void (*eventDuringPass)() = nullptr;
int eventsRun = 0;
bool closedInPass = false;
InstanceData* passInstance = nullptr;
std::vector<uint8_t> seenDuringPass;
Boolean DW_CALLBACK EventAtCheckpoint() {
    if (eventDuringPass != nullptr && eventsRun++ == 0) eventDuringPass();
    return Boolean(PreviewState == StopRequested || PreviewState == RerenderRequested ||
                   PreviewState == RezoomRequested);
}

class PreviewScheduling : public ::testing::Test {
  protected:
    PreviewScheduling() : host(plugInModeGrayScale, 1, 60, 40, 30, 20, 300) {
        fake = &windows;
        saved = PreviewWindows;
        PreviewWindows = PreviewWindowOps{FakePost, FakeDrop, FakeInvalidate, FakeParent};
        PreviewState = Idle;
        EXPECT_TRUE(AllocPreviewBuffers(&host.instance));
    }
    ~PreviewScheduling() override {
        PreviewWindows = saved;
        PreviewState = Idle;
        fake = nullptr;
    }

    // The dialog's message loop: hands the queued preview messages to the
    // handler until none is left.
    void HandleQueue() {
        while (!windows.queue.empty()) {
            const unsigned message = windows.queue.front().second;
            windows.queue.pop_front();
            windows.log.push_back("handle " + Name(message));
            HandlePreviewMessage(&host.instance, kPane, message);
        }
    }
    // What a quick pass shows now; the buffers are left as they were.
    std::vector<uint8_t> Unfiltered() {
        const std::vector<uint8_t> shown = host.Pixels();
        ComposePreview(&host.instance, false);
        const std::vector<uint8_t> unfiltered = host.Pixels();
        std::copy(shown.begin(), shown.end(), host.instance.previewPixels);
        return unfiltered;
    }

    // One pass with `event` handled at its first checkpoint.
    void RunPassWith(void (*event)(), bool fullPass) {
        host.record.abortProc = EventAtCheckpoint;
        passInstance = &host.instance;
        eventDuringPass = event;
        eventsRun = 0;
        RunPreview(&host.instance, kPane, fullPass);
        eventDuringPass = nullptr;
    }

    FakeWindows windows;
    PreviewWindowOps saved{};
    PreviewHost host;
};

TEST_F(PreviewScheduling, EachEventMovesTheStateAndPostsAsItShould) {
    struct Case {
        const char* event;
        int before;
        int after;
        bool answer;  // what ZoomRequested and CloseRequested return
        Log log;
    };
    const Case cases[] = {
        {"request", Idle, Idle, false, {"post full"}},
        {"request", Rendering, RerenderRequested, false, {}},
        {"request", StopRequested, StopRequested, false, {}},
        {"request", RerenderRequested, RerenderRequested, false, {}},
        {"request", RezoomRequested, RezoomRequested, false, {}},
        {"zoom", Idle, Idle, true, {}},
        {"zoom", Rendering, RezoomRequested, false, {}},
        {"zoom", RerenderRequested, RezoomRequested, false, {}},
        {"zoom", RezoomRequested, RezoomRequested, false, {}},
        {"zoom", StopRequested, StopRequested, false, {}},
        {"close", Idle, Idle, true, {}},
        {"close", Rendering, StopRequested, false, {}},
        {"close", RerenderRequested, StopRequested, false, {}},
        {"close", RezoomRequested, StopRequested, false, {}},
        {"close", StopRequested, StopRequested, false, {}},
        {"press", Idle, Idle, false, {}},
        {"press", Rendering, StopRequested, false, {}},
        {"press", RerenderRequested, RerenderRequested, false, {}},
        {"release", Idle, Idle, false, {"post full"}},
        {"release", Rendering, RerenderRequested, false, {}},
        {"release", StopRequested, StopRequested, false, {}},
        {"release", RezoomRequested, RezoomRequested, false, {}},
    };
    for (const Case& c : cases) {
        windows.log.clear();
        PreviewState = c.before;
        const std::string event = c.event;
        bool answer = false;
        if (event == "request") RequestPreview(kDialog);
        if (event == "zoom") answer = ZoomRequested();
        if (event == "close") answer = CloseRequested();
        if (event == "press") PaneButtonPressed();
        if (event == "release") PaneButtonReleased(kPane);
        EXPECT_EQ(PreviewState, c.after) << c.event << " in state " << c.before;
        EXPECT_EQ(answer, c.answer) << c.event << " in state " << c.before;
        EXPECT_EQ(windows.log, c.log) << c.event << " in state " << c.before;
    }
}

// Every request while idle posts; the first one handled drops the rest.
TEST_F(PreviewScheduling, TenRequestsWhileIdleGiveOnePass) {
    for (int i = 0; i < 10; ++i) RequestPreview(kDialog);
    EXPECT_EQ(windows.queue.size(), 10u);
    windows.log.clear();
    HandleQueue();
    EXPECT_EQ(windows.log, (Log{"handle full", "drop full", "invalidate"}));
    EXPECT_EQ(PreviewState, Idle);
    EXPECT_EQ(host.result, noErr);
    EXPECT_FALSE(host.progress.empty());  // the full pass ran the driver
}

TEST_F(PreviewScheduling, QuickMessageRunsAnUnfilteredPass) {
    windows.queue.emplace_back(kDialog, WM_QUICK_PREVIEW);
    windows.queue.emplace_back(kDialog, WM_QUICK_PREVIEW);
    HandleQueue();
    EXPECT_EQ(windows.log, (Log{"handle quick", "drop quick", "invalidate"}));
    EXPECT_TRUE(host.progress.empty());
    EXPECT_EQ(host.abortCalls, 0);  // a quick pass has no checkpoint
    EXPECT_EQ(host.Pixels(), Unfiltered());
}

// The yield hook can hand the dialog a preview message while a pass runs: no
// pass runs inside it, the running one stops and the passes follow it.
TEST_F(PreviewScheduling, PreviewMessageDuringAPassStopsIt) {
    struct Case {
        unsigned message;
        int before, after;
    };
    for (const Case& c : {Case{WM_FULL_PREVIEW, Rendering, RerenderRequested},
                          Case{WM_QUICK_PREVIEW, Rendering, RezoomRequested},
                          Case{WM_QUICK_PREVIEW, RerenderRequested, RezoomRequested},
                          Case{WM_FULL_PREVIEW, StopRequested, StopRequested},
                          Case{WM_FULL_PREVIEW, RezoomRequested, RezoomRequested}}) {
        windows.log.clear();
        PreviewState = c.before;
        HandlePreviewMessage(&host.instance, kPane, c.message);
        EXPECT_EQ(PreviewState, c.after) << Name(c.message) << " in state " << c.before;
        EXPECT_TRUE(windows.log.empty()) << Name(c.message) << " in state " << c.before;
    }
    PreviewState = Idle;
    HandlePreviewMessage(&host.instance, kPane, 0x8001);
    EXPECT_TRUE(windows.log.empty());
}

TEST_F(PreviewScheduling, EventDuringAFullPassStopsItAndPostsWhatFollows) {
    struct Case {
        const char* name;
        void (*event)();
        Log posts;
    };
    const Case cases[] = {
        {"parameter change", [] { RequestPreview(kDialog); }, {"post full"}},
        {"zoom",
         [] {
             ++passInstance->zoomLevel;
             EXPECT_FALSE(ZoomRequested());
         },
         {"post quick", "post full"}},
        {"close", [] { EXPECT_FALSE(CloseRequested()); }, {}},
        {"pane pressed", [] { PaneButtonPressed(); }, {}},
        {"pane released", [] { PaneButtonReleased(kPane); }, {"post full"}},
        {"queued full preview", [] { HandlePreviewMessage(nullptr, kPane, WM_FULL_PREVIEW); }, {"post full"}},
    };
    for (const Case& c : cases) {
        windows.log.clear();
        RunPassWith(c.event, true);

        // The stopped pass shows the region it was started for, unfiltered.
        host.instance.zoomLevel = 1;
        EXPECT_EQ(eventsRun, 1) << c.name;
        EXPECT_EQ(host.result, userCanceledErr) << c.name;
        EXPECT_EQ(PreviewState, Idle) << c.name;
        Log expected = {"invalidate"};
        expected.insert(expected.end(), c.posts.begin(), c.posts.end());
        EXPECT_EQ(windows.log, expected) << c.name;
        EXPECT_EQ(host.Pixels(), Unfiltered()) << c.name;
    }
}

// A change during a full pass: that pass shows the unfiltered region, the
// next one the halftone; a close during a pass closes once it has ended.
TEST_F(PreviewScheduling, StoppedPassIsFollowedByACompleteOne) {
    RunPassWith([] { RequestPreview(kDialog); }, true);
    ASSERT_EQ(windows.queue.size(), 1u);
    HandleQueue();
    EXPECT_EQ(host.result, noErr);
    EXPECT_NE(host.Pixels(), Unfiltered());

    closedInPass = true;
    RunPassWith([] { closedInPass = CloseRequested(); }, true);
    EXPECT_FALSE(closedInPass);
    EXPECT_TRUE(windows.queue.empty());
    EXPECT_TRUE(CloseRequested());
}

// A repaint while the render runs shows the last preview, not a blank.
TEST_F(PreviewScheduling, PaneKeepsTheLastPreviewWhileTheRenderRuns) {
    RunPreview(&host.instance, kPane, false);
    const std::vector<uint8_t> quick = host.Pixels();
    RunPassWith(
        [] {
            const uint8_t* p = passInstance->previewPixels;
            seenDuringPass.assign(p, p + 30 * 20);
        },
        true);
    EXPECT_EQ(host.result, noErr);
    EXPECT_EQ(seenDuringPass, quick);
    EXPECT_NE(host.Pixels(), quick);
}

TEST_F(PreviewScheduling, QuickPassCannotBeStopped) {
    RunPassWith([] { RequestPreview(kDialog); }, false);
    EXPECT_EQ(eventsRun, 0);
    EXPECT_EQ(windows.log, (Log{"invalidate"}));
    EXPECT_EQ(PreviewState, Idle);
}

TEST_F(PreviewScheduling, ClickWithoutDragPostsOneFullPass) {
    PaneButtonPressed();
    PaneButtonReleased(kPane);
    EXPECT_EQ(windows.log, (Log{"post full"}));
    EXPECT_EQ(PreviewState, Idle);
}

// Without its buffers the dialog goes on: passes run, compose nothing and
// leave the result alone.
TEST_F(PreviewScheduling, PassWithoutBuffersDoesNothingButRepaint) {
    FreePreviewBuffers(&host.instance);
    FailAllocationAfter(0);
    EXPECT_FALSE(AllocPreviewBuffers(&host.instance));
    FailAllocationAfter(-1);
    host.result = 17;
    RequestPreview(kDialog);
    HandleQueue();
    RunPreview(&host.instance, kPane, false);
    EXPECT_EQ(host.result, 17);
    EXPECT_TRUE(host.progress.empty());
    EXPECT_EQ(PreviewState, Idle);
    EXPECT_EQ(windows.log, (Log{"post full", "handle full", "drop full", "invalidate", "invalidate"}));
}

// The dialog shows itself and the unfiltered view before the first full
// pass: that pass is asked for once the pane has painted, and only once.
TEST_F(PreviewScheduling, TheFirstFullPassWaitsForThePanesFirstPaint) {
    StartPreviews(&host.instance, kPane);
    EXPECT_EQ(windows.log, (Log{"invalidate"}));
    EXPECT_EQ(host.Pixels(), Unfiltered());
    PanePainted(kPane);
    PanePainted(kPane);
    EXPECT_EQ(windows.log, (Log{"invalidate", "post full"}));

    // A full pass that ran first (a change before the first paint), or runs
    // while the pane paints, is the first one.
    for (const bool during : {false, true}) {
        StartPreviews(&host.instance, kPane);
        windows.log.clear();
        if (during) {
            PreviewState = Rendering;
            PanePainted(kPane);
            PreviewState = Idle;
        } else {
            RunPreview(&host.instance, kPane, true);
        }
        PanePainted(kPane);
        EXPECT_EQ(std::count(windows.log.begin(), windows.log.end(), "post full"), 0) << during;
    }
}

// Only a full pass, which can run long, shows the busy sign; the sign goes
// once the pass has ended, whether it finished or stopped.
std::vector<std::string>* busyLog = nullptr;
TEST_F(PreviewScheduling, FullPassesAloneAreWatchedForTheBusySign) {
    Log log;
    busyLog = &log;
    PreviewWindows.fullPassBegins = [](void* pane) { busyLog->push_back(pane == kPane ? "begins" : "elsewhere"); };
    PreviewWindows.fullPassEnds = [](void* pane) { busyLog->push_back(pane == kPane ? "ends" : "elsewhere"); };
    RunPreview(&host.instance, kPane, false);
    EXPECT_TRUE(log.empty());
    RunPreview(&host.instance, kPane, true);
    EXPECT_EQ(log, (Log{"begins", "ends"}));
    log.clear();
    RunPassWith([] { RequestPreview(kDialog); }, true);
    EXPECT_EQ(host.result, userCanceledErr);
    EXPECT_EQ(log, (Log{"begins", "ends"}));
    busyLog = nullptr;
}

TEST_F(PreviewScheduling, NullOperationsDoNothing) {
    PreviewWindows = PreviewWindowOps{};
    RequestPreview(kDialog);
    HandlePreviewMessage(&host.instance, kPane, WM_QUICK_PREVIEW);
    PaneButtonReleased(kPane);
    PreviewState = RezoomRequested;
    RunPreview(&host.instance, kPane, false);
    EXPECT_EQ(PreviewState, Idle);
    EXPECT_TRUE(windows.log.empty());
}

}  // namespace
