#include "tests/win/dialog/DialogHarness.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "cli/DisplayPixels.h"
#include "cli/PluginLoader.h"
#include "tests/win/RealMouse.h"

namespace {
std::mutex captureLock;
std::vector<PaneCapture> captures;

OSErr DW_CALLBACK RecordingDisplayPixels(const PSPixelMap* map, const VRect* source, int32_t dstRow, int32_t dstCol,
                                         void* context) {
    PaneCapture capture;
    capture.width = map->bounds.right - map->bounds.left;
    capture.height = map->bounds.bottom - map->bounds.top;
    capture.colBytes = map->colBytes;
    capture.imageMode = map->imageMode;
    capture.dstRow = dstRow;
    capture.dstCol = dstCol;
    const size_t rowLength = size_t(capture.width) * size_t(capture.colBytes);
    capture.pixels.resize(rowLength * size_t(capture.height));
    for (int32_t row = 0; row < capture.height; ++row)
        std::memcpy(&capture.pixels[row * rowLength],
                    static_cast<const uint8_t*>(map->baseAddr) + row * intptr_t(map->rowBytes), rowLength);
    {
        std::lock_guard<std::mutex> hold(captureLock);
        captures.push_back(std::move(capture));
    }
    return DisplayPixelsOnDevice(map, source, dstRow, dstCol, context);
}

// Bounds of every wait: generous, since a slow machine must never fail a test.
constexpr int kPollMilliseconds = 20;
constexpr int kWaitPolls = 1500;       // 30 s
constexpr int kQuietMilliseconds = 400;

// The slow host. The plug-in asks abortProc at its checkpoints, on the
// dialog's thread between its turns at the dialog's messages: a dozen times
// or more in every full pass, even when other threads do most of the work.
// The first question after a paint of the pane begins a hold (a pass has
// begun since), and every question in it waits, so that a pass lasts the
// hold's length however fast the machine and whichever way the renderer
// goes, while the dialog still answers within one wait. The dialog, and so
// the slow answers, last only as long as the start selector: the run after
// OK is the host's own.
PluginMainProc slowHostsPlugin = nullptr;
TestAbortProc slowHostsOwnAbort = nullptr;
size_t paintsAtHold = SIZE_MAX;
DWORD holdStart = 0;

Boolean DW_CALLBACK SlowAbort() {
    const DWORD now = GetTickCount();
    const size_t paints = CaptureCount();
    if (paints != paintsAtHold) {
        paintsAtHold = paints;
        holdStart = now;
    }
    const DWORD held = now - holdStart;
    if (held < kSlowPassMilliseconds) Sleep(std::min(kSlowCheckMilliseconds, kSlowPassMilliseconds - held));
    return slowHostsOwnAbort != nullptr && slowHostsOwnAbort();
}

void DW_CALLBACK SlowHostPlugin(int16_t selector, void* record, intptr_t* data, int16_t* result) {
    FilterRecord* host = static_cast<FilterRecord*>(record);
    const bool start = selector == filterSelectorStart;
    if (start) {
        slowHostsOwnAbort = host->abortProc;
        host->abortProc = SlowAbort;
    }
    slowHostsPlugin(selector, record, data, result);
    if (start) host->abortProc = slowHostsOwnAbort;
}

Rect WholeImage(const Image& image) { return Rect{0, 0, int16_t(image.height), int16_t(image.width)}; }
bool IsEmpty(const Rect& r) { return r.top >= r.bottom || r.left >= r.right; }
}  // namespace

std::string WindowsPath(const std::string& unixPath) {
    std::string path = unixPath;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

PluginMainProc DialogPlugin() {
    static PluginMainProc entry = [] {
        PluginMainProc loaded = nullptr;
        std::string error;
        return LoadPluginEntry(WindowsPath(DOTWISE_PLUGIN_PATH), &loaded, &error) ? loaded : nullptr;
    }();
    return entry;
}

size_t CaptureCount() {
    std::lock_guard<std::mutex> hold(captureLock);
    return captures.size();
}

PaneCapture CaptureAt(size_t index) {
    std::lock_guard<std::mutex> hold(captureLock);
    return index < captures.size() ? captures[index] : PaneCapture();
}

Image TestImage(int width, int height) {
    Image image;
    image.format = FileFormat::Pam;
    image.model = ColourModel::Rgb;
    image.width = width;
    image.height = height;
    image.channels = image.colourChannels = 3;
    image.pamTupleType = "RGB";
    image.bitsPerSample = 8;
    image.pixels.resize(size_t(width) * height * 3);
    const int span = kHighSample - kLowSample + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                image.pixels[(size_t(y) * width + x) * 3 + k] = uint8_t(kLowSample + (x * 7 + y * 13 + k * 60) % span);
    return image;
}

bool ShowsHalftone(const PaneCapture& capture, const Image& image) {
    if (capture.pixels.empty()) return false;
    const int rows = image.height < capture.height ? image.height : capture.height;
    const int cols = image.width < capture.width ? image.width : capture.width;
    const int top = (capture.height - rows) / 2, left = (capture.width - cols) / 2;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            for (int k = 0; k < image.colourChannels && k < capture.colBytes; ++k) {
                const int sample = capture.Sample(top + i, left + j, k);
                if (sample < kLowSample || sample > kHighSample) return true;
            }
    return false;
}

bool WaitForCapture(size_t after) {
    for (int i = 0; i < kWaitPolls; ++i) {
        if (CaptureCount() > after) return true;
        Sleep(kPollMilliseconds);
    }
    return false;
}

bool WaitForNewView(size_t after) {
    const PaneCapture shown = CaptureAt(after);
    size_t seen = after + 1;
    for (int i = 0; i < kWaitPolls; ++i) {
        for (const size_t count = CaptureCount(); seen < count; ++seen)
            if (CaptureAt(seen).pixels != shown.pixels) return true;
        Sleep(kPollMilliseconds / 4);
    }
    return false;
}

void WaitForQuiet() {
    for (int i = 0; i < kWaitPolls; ++i) {
        const size_t before = CaptureCount();
        Sleep(kQuietMilliseconds);
        if (CaptureCount() == before) return;
    }
}

PaneCapture QuietCapture() {
    WaitForQuiet();
    const size_t count = CaptureCount();
    return count > 0 ? CaptureAt(count - 1) : PaneCapture();
}

long WaitForHalftone(size_t after, const Image& image) {
    long found = -1;
    for (int i = 0; i < kWaitPolls && found < 0; ++i) {
        const size_t count = CaptureCount();
        for (size_t k = after; k < count && found < 0; ++k)
            if (ShowsHalftone(CaptureAt(k), image)) found = long(k);
        if (found < 0) Sleep(kPollMilliseconds);
    }
    if (found < 0) return -1;
    // Later paints (a pass still finishing) come within moments.
    WaitForQuiet();
    for (size_t k = CaptureCount(); k-- > size_t(found);)
        if (ShowsHalftone(CaptureAt(k), image)) return long(k);
    return found;
}

void RunDialog(DialogRun* dialog) {
    {
        std::lock_guard<std::mutex> hold(captureLock);
        captures.clear();
    }
    PluginRun& run = dialog->run;
    run = PluginRun{};
    run.image = &dialog->image;
    run.filterRect = IsEmpty(dialog->filterRect) ? WholeImage(dialog->image) : dialog->filterRect;
    run.horizontalResolution = run.verticalResolution = dialog->resolution;
    run.playback = &dialog->playback;
    run.showDialog = true;
    run.displayPixels = RecordingDisplayPixels;
    run.storedParameters = dialog->stored;

    std::atomic<bool> ended{false};
    std::thread driver([dialog, &ended] {
        HWND window = nullptr;
        for (int i = 0; i < kWaitPolls && !ended && window == nullptr; ++i) {
            window = FindWindowW(L"#32770", kDialogTitle);
            if (window != nullptr && !IsWindowVisible(window)) window = nullptr;
            if (window == nullptr) Sleep(kPollMilliseconds);
        }
        if (window == nullptr) return;
        dialog->opened = true;
        if (dialog->drive) dialog->drive(window);
        for (int i = 0; i < kWaitPolls && IsWindow(window); ++i) Sleep(kPollMilliseconds);
        if (IsWindow(window)) {
            dialog->leftOpen = true;
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        }
    });
    PluginMainProc plugin = DialogPlugin();
    if (plugin != nullptr && dialog->slowHost) {
        slowHostsPlugin = plugin;
        paintsAtHold = SIZE_MAX;
        plugin = SlowHostPlugin;
    }
    dialog->result = plugin != nullptr ? RunPlugin(plugin, &run) : OSErr(paramErr);
    ended = true;
    driver.join();
}

OSErr RunWithoutDialog(Image* image, const Descriptor& playback, Rect filterRect) {
    PluginRun run{};
    run.image = image;
    run.filterRect = IsEmpty(filterRect) ? WholeImage(*image) : filterRect;
    run.horizontalResolution = run.verticalResolution = Fixed(72) << 16;
    run.playback = &playback;
    PluginMainProc plugin = DialogPlugin();
    return plugin != nullptr ? RunPlugin(plugin, &run) : OSErr(paramErr);
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 60000, &result);
    return LRESULT(result);
}

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::wstring Text(HWND dialog, int id) {
    wchar_t text[256] = {0};
    HWND window = id == 0 ? dialog : Item(dialog, id);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId())
        GetWindowTextW(window, text, 256);
    else
        Send(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    return text;
}

void SetText(HWND dialog, int id, const wchar_t* text) {
    Send(Item(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void TypeCharacter(HWND dialog, int id, wchar_t character) { Send(Item(dialog, id), WM_CHAR, WPARAM(character), 1); }

void Click(HWND dialog, int id) { Send(Item(dialog, id), BM_CLICK); }

bool Checked(HWND dialog, int id) { return Send(Item(dialog, id), BM_GETCHECK) == BST_CHECKED; }

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(Item(dialog, id)) != FALSE; }

int SliderPosition(HWND dialog, int id) { return int(Send(Item(dialog, id), TBM_GETPOS)); }

void MoveSlider(HWND dialog, int id, int position) {
    HWND slider = Item(dialog, id);
    Send(slider, TBM_SETPOS, TRUE, LPARAM(position));
    Send(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, WORD(int16_t(position))), reinterpret_cast<LPARAM>(slider));
}

void PaneMouse(HWND dialog, UINT message, int x, int y) {
    const WPARAM keys = message == WM_LBUTTONUP ? 0 : MK_LBUTTON;
    Send(Item(dialog, kPane), message, keys, MAKELPARAM(WORD(int16_t(x)), WORD(int16_t(y))));
}

void Focus(HWND dialog, int id) { Send(dialog, WM_NEXTDLGCTL, WPARAM(Item(dialog, id)), TRUE); }

HWND FocusedWindow(HWND dialog) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) ? info.hwndFocus : nullptr;
}

void PressKey(HWND dialog, UINT key, bool alt) {
    HWND target = FocusedWindow(dialog);
    if (target == nullptr) target = dialog;
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    const LPARAM down = LPARAM(1 | scan << 16 | (alt ? 1u << 29 : 0u));
    const LPARAM up = LPARAM(down | 3u << 30);
    PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, down);
    PostMessageW(target, alt ? WM_SYSKEYUP : WM_KEYUP, key, up);
}

bool ClickCloseBox(HWND dialog) {
    // The box is where the frame answers HTCLOSE, along the middle of the caption.
    RECT frame;
    GetWindowRect(dialog, &frame);
    POINT corner = {0, 0};
    ClientToScreen(dialog, &corner);
    const int y = (frame.top + corner.y) / 2;
    for (int x = frame.right - 1; x > frame.left; --x) {
        if (Send(dialog, WM_NCHITTEST, 0, MAKELPARAM(WORD(int16_t(x)), WORD(int16_t(y)))) == HTCLOSE) {
            ClickAt(POINT{x - 3, y});
            return true;
        }
    }
    return false;
}

void PointAt(HWND dialog, int id) {
    RECT area;
    GetWindowRect(Item(dialog, id), &area);
    SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
}

std::wstring Widen(const char* utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(size_t(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], length);
    wide.resize(wcslen(wide.c_str()));
    return wide;
}
