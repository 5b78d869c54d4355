// A host of the real plug-in for driving its dialog under Wine: the dialog
// runs modally on the calling thread inside dotwise's own host
// (cli/PluginHost), while a second thread finds it by its title and works
// its controls with window messages. Every paint of the preview pane that
// reaches displayPixels is kept, so that what the pane showed can be compared.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/ImageIO.h"
#include "cli/PluginHost.h"

constexpr wchar_t kDialogTitle[] = L"Dotwise 1.1.0";
constexpr int kPane = 1007, kZoomIn = 1002, kZoomOut = 1003, kZoomLabel = 1008;

// A path of the build (a Unix path) as Wine reaches it, through drive Z:.
std::string WindowsPath(const std::string& path);

// The plug-in's entry point, loaded once; null when it cannot be loaded.
PluginMainProc DialogPlugin();

// One paint of the pane: the pixel map as the plug-in passed it.
struct PaneCapture {
    int32_t width = 0, height = 0;  // the pane, PW × PH
    int32_t colBytes = 0, imageMode = 0;
    int32_t dstRow = 0, dstCol = 0;
    std::vector<uint8_t> pixels;  // height rows of width × colBytes bytes
    uint8_t Sample(int row, int col, int plane) const {
        return pixels[(size_t(row) * width + col) * colBytes + plane];
    }
};
size_t CaptureCount();
PaneCapture CaptureAt(size_t index);

// An 8-bit RGB image whose samples all lie in kLowSample..kHighSample and
// differ from pixel to pixel, so that no halftoned pixel (0 or 255 with
// anti-aliasing off, mostly so with it on) looks unfiltered and a shifted
// view is told from the original.
constexpr int kLowSample = 40, kHighSample = 215;
Image TestImage(int width, int height);

// True when the capture shows a halftone: some colour sample of the image's
// part of the pane (at 100 %) lies outside the test image's range.
bool ShowsHalftone(const PaneCapture& capture, const Image& image);

// Waits for a capture after `after` (an index) that shows a halftone, then
// for the pane to stay unpainted a moment; the index of the last halftone
// capture, or -1 when none came within the bound.
long WaitForHalftone(size_t after, const Image& image);
// Waits for a capture after `after` (an index) whose pixels differ from
// those of capture `after`: the pass that followed a change has painted.
// False when none came within the bound.
bool WaitForNewView(size_t after);
// Waits for any capture after `after`; false when none came within the bound.
bool WaitForCapture(size_t after);
// Waits for the pane to stay unpainted a moment; the last capture then.
PaneCapture QuietCapture();

// A slow host (DialogRun::slowHost) holds each full preview pass for about
// kSlowPassMilliseconds: from the pass's first stop check it answers every
// check after a wait of up to kSlowCheckMilliseconds, until the pass has
// lasted that long.
constexpr DWORD kSlowPassMilliseconds = 2000, kSlowCheckMilliseconds = 150;

struct DialogRun {
    Image image;
    Rect filterRect = {0, 0, 0, 0};         // empty: the whole image
    Fixed resolution = Fixed(72) << 16;
    const FilterParameters* stored = nullptr;  // the host's block from an earlier run
    Descriptor playback;                    // settings played back before the dialog opens
    std::function<void(HWND dialog)> drive;  // runs on the second thread
    bool slowHost = false;                   // every full pass lasts about kSlowPassMilliseconds

    OSErr result = 1;
    PluginRun run{};
    bool opened = false;
    bool leftOpen = false;  // the drive ended but the dialog did not close: closed by the harness
};

// Runs the plug-in with its dialog; `drive` gets the dialog once it is shown.
void RunDialog(DialogRun* dialog);

// The same settings without the dialog, for comparison.
OSErr RunWithoutDialog(Image* image, const Descriptor& playback, Rect filterRect = {0, 0, 0, 0});

// Messages to the dialog's controls, each bounded so that a dialog that has
// stopped answering fails the test instead of hanging it.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
HWND Item(HWND dialog, int id);
// The control's text (the dialog's own title for id 0); asked with WM_GETTEXT
// when the dialog belongs to another process, whose edit texts
// GetWindowTextW does not read.
std::wstring Text(HWND dialog, int id);
void SetText(HWND dialog, int id, const wchar_t* text);
void TypeCharacter(HWND dialog, int id, wchar_t character);
void Click(HWND dialog, int id);
bool Checked(HWND dialog, int id);
bool Enabled(HWND dialog, int id);
int SliderPosition(HWND dialog, int id);
// Moves the trackbar as a drag of its thumb does: position, then the scroll message.
void MoveSlider(HWND dialog, int id, int position);
// The pane's mouse messages, in pane client coordinates.
void PaneMouse(HWND dialog, UINT message, int x, int y);
// Moves the keyboard focus to the control, as a Tab or a click would.
void Focus(HWND dialog, int id);
// The control that has the keyboard focus on the dialog's thread.
HWND FocusedWindow(HWND dialog);
// A key pressed and released as the keyboard delivers it: posted to the
// focused control, Alt held for a system key (Alt+F4).
void PressKey(HWND dialog, UINT key, bool alt = false);
// A click of the real mouse on the dialog's close box.
bool ClickCloseBox(HWND dialog);
// Puts the real mouse pointer on the control's centre.
void PointAt(HWND dialog, int id);

std::wstring Widen(const char* utf8);

