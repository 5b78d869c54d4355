// A long session of the real plug-in DLL: one host process loads the built
// .8bf and calls its entry point run after run, on images of random layouts
// with random settings played back, cancels at random checkpoints, and now
// and then the parameter dialog, which a second thread works as a user
// would: it lets the preview run or not, sometimes changes a setting, and
// ends with OK, Cancel, Escape or Enter. The keys come as the keyboard sends
// them, to the focused control, right behind the change, so that they arrive
// while the preview renders: every one of them must close the dialog. Nothing
// may crash, a cancelled run leaves the image and the parameter block as they
// were, and after warm-up the process's GDI objects, USER objects, heap and
// private memory stay flat.
//
// DOTWISE_DLL_SOAK_RUNS sets the number of runs (300 by default, one in ten
// with the dialog); DOTWISE_DLL_SOAK_RUNS=1000 is the long session. Warm-up
// is the first half: the runs' settings vary, and the heap reaches the size
// its largest runs leave it at (a step of 1 to 2 MB under Wine, with render
// threads allocating side by side) within some 150 runs, after which a leak
// is all that can still make it grow.
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/DisplayPixels.h"
#include "tests/SoakSettings.h"
#include "tests/win/PluginDll.h"

namespace {
int SoakRuns() {
    const char* text = std::getenv("DOTWISE_DLL_SOAK_RUNS");
    const int runs = text != nullptr ? std::atoi(text) : 0;
    return runs > 0 ? runs : 300;
}
constexpr int kDialogEvery = 10;  // runs; the dialog opens on run 5, 15, 25, ...
// The dialog's image: large enough that a preview pass takes a while.
constexpr int kDialogWidth = 400, kDialogHeight = 300;

PluginMainProc LoadEntry() {
    static HMODULE module = LoadLibraryW(PluginPath().c_str());
    return module ? reinterpret_cast<PluginMainProc>(GetProcAddress(module, "PluginMain")) : nullptr;
}

bool Readable(const void* address, size_t bytes) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(address, &region, sizeof region) == 0 || region.State != MEM_COMMIT) return false;
    if (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) return false;
    return static_cast<const uint8_t*>(address) + bytes <=
           static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize;
}

// ---- GDI and USER objects.
// Windows counts them for GetGuiResources. Wine 8 answers 0 there, so under
// Wine the GDI objects are counted in the process's GDI handle table, where
// Wine keeps every live GDI object (24-byte entries, the handle's upper word
// at byte 12 and the object type at byte 14, 0 when free). The 64-bit PEB
// points at the table; a 32-bit process under Wine finds it through the
// 64-bit TEB, whose address Wine keeps in the 32-bit TEB's GdiBatchCount.
constexpr size_t kGdiEntries = 0x10000, kGdiEntryBytes = 24;

const uint8_t* WineGdiTable() {
#ifdef _WIN64
    const uint8_t* peb = reinterpret_cast<const uint8_t*>(__readgsqword(0x60));
    const uint64_t table = *reinterpret_cast<const uint64_t*>(peb + 0xF8);
#else
    const uint8_t* teb = reinterpret_cast<const uint8_t*>(NtCurrentTeb());
    const uint32_t teb64 = *reinterpret_cast<const uint32_t*>(teb + 0xF70);
    if (teb64 == 0 || !Readable(reinterpret_cast<const void*>(uintptr_t(teb64) + 0x60), 8)) return nullptr;
    const uint64_t peb64 = *reinterpret_cast<const uint64_t*>(uintptr_t(teb64) + 0x60);
    if (peb64 == 0 || peb64 > UINT32_MAX || !Readable(reinterpret_cast<const void*>(uintptr_t(peb64) + 0xF8), 8))
        return nullptr;
    const uint64_t table = *reinterpret_cast<const uint64_t*>(uintptr_t(peb64) + 0xF8);
    if (table > UINT32_MAX) return nullptr;
#endif
    const uint8_t* entries = reinterpret_cast<const uint8_t*>(uintptr_t(table));
    return entries != nullptr && Readable(entries, kGdiEntries * kGdiEntryBytes) ? entries : nullptr;
}

enum class CountMethod { GuiResources, WineTables, None };

struct GuiCounter {
    CountMethod gdiMethod = CountMethod::None, userMethod = CountMethod::None;
    const uint8_t* gdiTable = nullptr;

    int Gdi() const {
        if (gdiMethod == CountMethod::GuiResources) return int(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
        if (gdiMethod != CountMethod::WineTables) return -1;
        int live = 0;
        for (size_t i = 0; i < kGdiEntries; ++i) live += gdiTable[i * kGdiEntryBytes + 14] != 0;
        return live;
    }
    int User() const {
        if (userMethod == CountMethod::GuiResources) return int(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
        return userMethod == CountMethod::WineTables ? ProcessWindows() : -1;
    }

    // Every window of this process: top-level ones (hidden too), message-only
    // ones, and all their descendants.
    static BOOL CALLBACK CountDescendant(HWND, LPARAM counter) {
        ++*reinterpret_cast<int*>(counter);
        return TRUE;
    }
    static BOOL CALLBACK CountTree(HWND window, LPARAM counter) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != GetCurrentProcessId()) return TRUE;
        ++*reinterpret_cast<int*>(counter);
        EnumChildWindows(window, CountDescendant, counter);
        return TRUE;
    }
    static int ProcessWindows() {
        int count = 0;
        EnumWindows(CountTree, reinterpret_cast<LPARAM>(&count));
        for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
             window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr))
            CountTree(window, reinterpret_cast<LPARAM>(&count));
        return count;
    }

    // Chooses a way to count and proves it: eight brushes more are eight GDI
    // objects more, a window and its child two USER objects more, and
    // deleting them brings both counts back. A count that does not add up is
    // not used (-1).
    void Choose() {
        if (GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) != 0) {
            gdiMethod = userMethod = CountMethod::GuiResources;
        } else {
            userMethod = CountMethod::WineTables;
            GetStockObject(WHITE_BRUSH);  // the table exists once GDI has started
            gdiTable = WineGdiTable();
            if (gdiTable != nullptr) gdiMethod = CountMethod::WineTables;
        }
        // Wine gives a thread an input method window of its own while the
        // thread has any window: one stays open while the count is proved.
        HWND anchor = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        const int gdi = Gdi(), user = User();
        HBRUSH brushes[8];
        for (HBRUSH& brush : brushes) brush = CreateSolidBrush(RGB(1, 2, 3));
        HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 4, 4, window, nullptr, nullptr, nullptr);
        const bool gdiCounts = Gdi() == gdi + 8, userCounts = User() == user + 2;
        for (HBRUSH brush : brushes) DeleteObject(brush);
        DestroyWindow(window);
        const bool userBack = User() == user;
        DestroyWindow(anchor);
        if (!gdiCounts || Gdi() != gdi) gdiMethod = CountMethod::None;
        if (!userCounts || !userBack) userMethod = CountMethod::None;
    }
};

const char* MethodName(CountMethod method, bool gdi) {
    switch (method) {
        case CountMethod::GuiResources: return "GetGuiResources";
        case CountMethod::WineTables: return gdi ? "Wine's GDI handle table" : "windows of the process";
        case CountMethod::None: break;
    }
    return "none";
}

// ---- Memory.
// The bytes of every live block of every heap of the process (the C
// library's, the process heap with the plug-in's global memory, Wine's own).
size_t HeapBusyBytes() {
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    size_t busy = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return busy;
}

// Committed private memory: heaps, stacks, bitmaps, whatever the process
// allocated for itself. Wine leaves GetProcessMemoryInfo's PrivateUsage at 0,
// so it is added up region by region.
size_t PrivateBytes() {
    size_t bytes = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const uint8_t* address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
        if (static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize <= address) break;
    }
    return bytes;
}

struct Sample {
    int gdi, user;
    size_t heap, privateBytes;
};
Sample Measure(const GuiCounter& counter) {
    return Sample{counter.Gdi(), counter.User(), HeapBusyBytes(), PrivateBytes()};
}

// ---- The dialog, worked from a second thread.
std::atomic<int> paints{0};

OSErr DW_CALLBACK CountingDisplayPixels(const PSPixelMap* map, const VRect* source, int32_t row, int32_t column,
                                        void* device) {
    ++paints;
    return DisplayPixelsOnDevice(map, source, row, column, device);
}

enum class DialogEnd { Ok, Cancel, Escape, Enter };
enum class DialogChange { None, Invert, Angle1 };
struct DialogPlan {
    bool waitForPreview;
    DialogChange change;
    int angle;
    DialogEnd end;
};

constexpr int kPollMilliseconds = 20;
constexpr int kWaitPolls = 1500;  // 30 s: generous, a slow machine must not fail

LRESULT SendBounded(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 30000, &result);
    return LRESULT(result);
}

struct DialogDriver {
    DialogPlan plan;
    DWORD thread = GetCurrentThreadId();
    std::atomic<bool> ended{false};
    bool opened = false, leftOpen = false;
    int windowsOpen = -1;  // the process's windows while the dialog is open
    bool keyPressed = false, keyLost = false;
    std::thread worker;

    explicit DialogDriver(DialogPlan p) : plan(p) {
        worker = std::thread([this] { Drive(); });
    }
    void Finish() {
        ended = true;
        worker.join();
    }

    void Drive() {
        HWND dialog = nullptr;
        for (int i = 0; i < kWaitPolls && !ended && dialog == nullptr; ++i) {
            HWND found = FindWindowW(L"#32770", L"Dotwise 1.1.0");
            if (found && GetWindowThreadProcessId(found, nullptr) == thread && IsWindowVisible(found))
                dialog = found;
            else
                Sleep(kPollMilliseconds);
        }
        if (dialog == nullptr) return;
        opened = true;
        windowsOpen = GuiCounter::ProcessWindows();
        if (plan.waitForPreview) {
            // The unfiltered view, then the halftone (painting waits for an
            // empty queue, so the pane is asked to paint as well).
            const int before = paints;
            for (int i = 0; i < kWaitPolls / 3 && paints < before + 2 && IsWindow(dialog); ++i) {
                RedrawWindow(GetDlgItem(dialog, 1007), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                Sleep(kPollMilliseconds);
            }
        }
        switch (plan.change) {
            case DialogChange::None: break;
            case DialogChange::Invert:
                SendBounded(GetDlgItem(dialog, DW_PARAMETER(invert).buttonIds[0]), BM_CLICK);
                break;
            case DialogChange::Angle1: {
                HWND slider = GetDlgItem(dialog, DW_PARAMETER(angle1).sliderId);
                SendBounded(slider, TBM_SETPOS, TRUE, LPARAM(plan.angle));
                SendBounded(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, WORD(plan.angle)),
                            reinterpret_cast<LPARAM>(slider));
                break;
            }
        }
        switch (plan.end) {
            case DialogEnd::Ok: PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); break;
            case DialogEnd::Cancel: PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); break;
            case DialogEnd::Escape:
            case DialogEnd::Enter: {
                const UINT key = plan.end == DialogEnd::Escape ? VK_ESCAPE : VK_RETURN;
                GUITHREADINFO focus = {};
                focus.cbSize = sizeof focus;
                HWND target = GetGUIThreadInfo(thread, &focus) && focus.hwndFocus ? focus.hwndFocus : dialog;
                const LPARAM down = LPARAM(1 | MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16);
                PostMessageW(target, WM_KEYDOWN, key, down);
                PostMessageW(target, WM_KEYUP, key, down | LPARAM(3u << 30));
                keyPressed = true;
                // A key the dialog took closes it within moments, a pass or not.
                for (int i = 0; i < kWaitPolls / 3 && IsWindow(dialog); ++i) Sleep(kPollMilliseconds);
                if (IsWindow(dialog)) {
                    keyLost = true;
                    const int command = key == VK_ESCAPE ? IDCANCEL : IDOK;
                    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
                }
                break;
            }
        }
        for (int i = 0; i < kWaitPolls && IsWindow(dialog); ++i) Sleep(kPollMilliseconds);
        if (IsWindow(dialog)) {
            leftOpen = true;
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    }
};

// The dialog's n-th opening ends with OK, Cancel, Escape and Enter in turn.
DialogPlan RandomPlan(std::mt19937& random, int opening) {
    DialogPlan plan;
    plan.waitForPreview = random() % 2 == 0;
    plan.change = DialogChange(random() % 3);
    plan.angle = int(random() % 180);
    plan.end = DialogEnd(opening % 4);
    return plan;
}

bool Confirms(DialogEnd end) { return end == DialogEnd::Ok || end == DialogEnd::Enter; }

TEST(DllSoak, ALongSessionWithDialogsStaysFlat) {
    PluginMainProc entry = LoadEntry();
    ASSERT_NE(entry, nullptr) << "cannot load " << DOTWISE_PLUGIN_PATH;
    GuiCounter counter;
    counter.Choose();
    std::printf("GDI objects counted by %s, USER objects by %s\n", MethodName(counter.gdiMethod, true),
                MethodName(counter.userMethod, false));
    EXPECT_NE(counter.gdiMethod, CountMethod::None) << "no way to count GDI objects that adds up";
    EXPECT_NE(counter.userMethod, CountMethod::None) << "no way to count USER objects that adds up";

    std::mt19937 random(20261222);
    const int runs = SoakRuns();
    const int warmUp = runs / 2;
    intptr_t instanceSlot = 0;    // what the plug-in keeps between runs
    Handle parameters = nullptr;  // the block it made, kept by the host
    PlatformData platform = {};
    Sample atWarmUp{}, atStart = Measure(counter);
    int cancelled = 0, finished = 0, dialogs = 0, dialogCancels = 0, changes = 0;
    int firstWindowsOpen = -1, lastWindowsOpen = -1, keysPressed = 0, keysLost = 0;
    double dialogSeconds = 0;
    const auto started = std::chrono::steady_clock::now();

    for (int run = 0; run < runs; ++run) {
        if (run == warmUp) atWarmUp = Measure(counter);  // between runs: the last host is gone
        const SoakLayout layout = RandomLayout(random);
        const int dpi = std::uniform_int_distribution<int>(36, 300)(random);
        const bool withDialog = run % kDialogEvery == kDialogEvery / 2;
        const int width = 4 + int(random() % 28), height = 3 + int(random() % 20);
        PluginHost host(layout.mode, layout.planes, withDialog ? kDialogWidth : width, withDialog ? kDialogHeight : height,
                        dpi);
        host.entry = entry;
        host.data = instanceSlot;
        host.record.parameters = parameters;
        host.record.platformData = &platform;
        host.record.displayPixels = CountingDisplayPixels;
        const FilterParameters before = parameters != nullptr ? *host.Block() : FilterParameters{};
        const std::vector<DescriptorItem> settings = RandomSettings(random, dpi);
        const DialogPlan plan = RandomPlan(random, dialogs);
        const bool abortRun = random() % 3 == 0;
        const int abortAt = int(random() % 24);
        FilterParameters expected = PlayedBack(before, settings);

        OSErr outcome = noErr;
        if (withDialog) {
            ++dialogs;
            host.Call(filterSelectorParameters);
            ASSERT_EQ(host.result, noErr) << "run " << run;
            host.Play(settings, plugInDialogDisplay);
            host.AnswerAbort(-1);
            const auto opened = std::chrono::steady_clock::now();
            DialogDriver driver(plan);
            host.Call(filterSelectorPrepare);
            if (host.result == noErr) host.Call(filterSelectorStart);
            driver.Finish();
            // After OK the run itself, which the user may cancel as any other.
            const bool confirmed = host.result == noErr;
            if (confirmed) {
                host.AnswerAbort(abortRun ? abortAt : -1);
                host.Call(filterSelectorContinue);
            }
            dialogSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
            outcome = host.result;
            if (firstWindowsOpen < 0) firstWindowsOpen = driver.windowsOpen;
            lastWindowsOpen = driver.windowsOpen;
            keysPressed += driver.keyPressed;
            keysLost += driver.keyLost;
            ASSERT_TRUE(driver.opened) << "run " << run << ": no dialog appeared";
            EXPECT_FALSE(driver.leftOpen) << "run " << run << ": the dialog did not close";
            if (Confirms(plan.end)) {
                if (plan.change == DialogChange::Invert) expected.invert = expected.invert != 0 ? 0 : 1;
                if (plan.change == DialogChange::Angle1) expected.angle1 = int16_t(plan.angle);
                changes += plan.change != DialogChange::None;
                EXPECT_TRUE(confirmed) << "run " << run;
            } else {
                ++dialogCancels;
                EXPECT_EQ(outcome, userCanceledErr) << "run " << run;
            }
        } else {
            host.Play(settings, plugInDialogDontDisplay);
            host.AnswerAbort(abortRun ? abortAt : -1);
            for (int16_t s : {filterSelectorPrepare, filterSelectorStart, filterSelectorContinue}) {
                host.Call(s);
                if (host.result != noErr) break;
            }
            outcome = host.result;
        }
        const bool dialogCancelled = withDialog && !Confirms(plan.end);
        if (outcome == userCanceledErr) {
            ++cancelled;
            // Nothing of a cancelled run reaches the image: the input is as
            // delivered, and so is the output unless the dialog's previews
            // rendered into it (a full preview renders into the host's output
            // buffer; the output of a run that ends cancelled is the host's
            // to drop).
            if (!host.requests.empty()) {
                const PixelRequest& last = host.requests.back();
                std::vector<uint8_t> delivered;
                host.Deliver(last.in, last.inLoPlane, last.inHiPlane, delivered);
                EXPECT_EQ(host.inBuffer, delivered) << "run " << run;
                host.Deliver(last.out, last.outLoPlane, last.outHiPlane, delivered);
                if (!dialogCancelled) EXPECT_EQ(host.outBuffer, delivered) << "run " << run;
            }
        } else {
            ASSERT_EQ(outcome, noErr) << "run " << run;
            ++finished;
        }
        // Playback is the host's word, the dialog's OK the user's; neither a
        // cancel nor the run itself changes the block further.
        if (parameters != nullptr)
            EXPECT_TRUE(SameBlock(*host.Block(), expected)) << "run " << run << (withDialog ? " (dialog)" : "");
        if (outcome == noErr) {
            host.Call(filterSelectorFinish);
            EXPECT_EQ(host.written.size(), 14u) << "run " << run;
        }

        instanceSlot = host.data;
        parameters = host.record.parameters;
        host.data = 0;  // handed on to the next run's host, not freed
        host.record.parameters = nullptr;
        if (HasFatalFailure()) break;
    }
    const Sample atEnd = Measure(counter);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    PROCESS_MEMORY_COUNTERS_EX reported = {};
    reported.cb = sizeof reported;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&reported), sizeof reported);
    std::printf(
        "dll soak: %d runs, %d with the dialog (%d cancelled there, %d OK with a change), %d cancelled at a "
        "checkpoint, %d finished, %.1f s (%.1f s of them with the dialog open); %d of %d keys lost\n"
        "  GDI objects %d at the start, %d after warm-up, %d at the end\n"
        "  USER objects %d at the start, %d after warm-up, %d at the end; windows with the dialog open: %d the "
        "first time, %d the last\n"
        "  heap in use %zu at the start, %zu after warm-up, %zu at the end\n"
        "  private bytes %zu at the start, %zu after warm-up, %zu at the end\n"
        "  GetProcessMemoryInfo at the end: PrivateUsage %zu, PagefileUsage %zu, WorkingSetSize %zu\n",
        runs, dialogs, dialogCancels, changes, cancelled - dialogCancels, finished, seconds, dialogSeconds,
        keysLost, keysPressed, atStart.gdi, atWarmUp.gdi, atEnd.gdi, atStart.user, atWarmUp.user, atEnd.user,
        firstWindowsOpen, lastWindowsOpen, atStart.heap, atWarmUp.heap, atEnd.heap, atStart.privateBytes,
        atWarmUp.privateBytes, atEnd.privateBytes, size_t(reported.PrivateUsage), size_t(reported.PagefileUsage),
        size_t(reported.WorkingSetSize));

    // Flat: no GDI or USER object more than after warm-up, and no more heap
    // or private memory than a little allocator slack: between runs nothing
    // of a run is live any more, so a leak of a few bytes a run shows.
    EXPECT_LE(atEnd.gdi, atWarmUp.gdi);
    EXPECT_LE(atEnd.user, atWarmUp.user);
    EXPECT_EQ(lastWindowsOpen, firstWindowsOpen) << "the dialog opens with more windows than it did";
    EXPECT_LE(atEnd.heap, atWarmUp.heap + 8 * 1024);
    EXPECT_LE(atEnd.privateBytes, atWarmUp.privateBytes + 1024 * 1024);
    EXPECT_GT(dialogs, 0);
    EXPECT_GT(keysPressed, 0);
    EXPECT_EQ(keysLost, 0) << "Escape or Enter pressed during a preview did not close the dialog";
    EXPECT_GT(cancelled, 0);
    EXPECT_GT(finished, 0);

    // Done with the plug-in, the host frees what it left: its parameter block
    // (an emulated handle of locked global memory) and its instance record.
    FreeEmulatedHandle(parameters);
    FreeLockedMovable(reinterpret_cast<void*>(instanceSlot));
}
}  // namespace
