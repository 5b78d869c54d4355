// The modal parameter dialog of template 102. Every trackbar row, check box
// and the radio pair come from the parameter table; the handlers edit the
// host's parameter block in place and end with a preview request.
#include "ui/win/ParameterDialogWin.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Rect.h"
#include "host/PixelRequest.h"
#include "host/Platform.h"
#include "resources/PluginResources.h"
#include "resources/ProductInfo.h"
#include "ui/DialogSession.h"
#include "ui/ParameterDialog.h"
#include "ui/PreviewModel.h"
#include "ui/PreviewScheduler.h"
#include "resources/win/CentreDialog.h"
#include "ui/win/ParameterBindings.h"
#include "ui/win/PreviewPane.h"
#include "resources/win/ShiftJisText.h"
#include "resources/win/UiLanguage.h"

namespace {

constexpr int kDialogTemplate = 102;
constexpr int kPreviewPane = 1007;
constexpr int kZoomIn = 1002;
constexpr int kZoomOut = 1003;
constexpr int kZoomLabel = 1008;
constexpr int kMainOptionsGroup = 1009;
constexpr int kAntialiasGroup = 1043;
constexpr int kDensityGroup = 1044;

// The dialog's texts beyond the parameter rows' captions, in its two
// languages; Shift-JIS, of which ASCII is part.
struct DialogTexts {
    const char* mainOptions;
    const char* toneOptions;  // the group of the scale, density and invert rows
    const char* screenTypes[2];
};
// "オプション", "濃度調整".
const DialogTexts kJapaneseTexts = {"\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93", "\x94\x5a\x93\x78\x92\xb2\x90\xae",
                                    {kScreenTypeTerms[0], kScreenTypeTerms[1]}};
const DialogTexts kEnglishTexts = {"Options", "Tone", {"Round dots", "Tiles"}};

// Chosen when the dialog opens, with its template.
bool inJapanese = true;

const DialogTexts& Texts() { return inJapanese ? kJapaneseTexts : kEnglishTexts; }
const char* Caption(const ParameterInfo& info) { return inJapanese ? info.caption : info.captionEnglish; }

// Shows the busy pointer over the pane once a full pass has run this long.
constexpr UINT_PTR kBusyTimer = 1;
constexpr UINT kBusyMilliseconds = 250;

DialogSession session;
char zoomLabelText[12];
// Set by WM_INITDIALOG: a dialog that could not be created never sets it.
bool dialogOpened = false;

// Null once the dialog has closed: nothing writes the block after that.
int16_t* FieldOf(const ParameterInfo& info) { return EditableField(&session, info); }

// The trackbar rows in the order the dialog sets them up: the table's, with
// the anti-aliasing quality row before the density row.
struct SliderRows {
    const ParameterInfo* rows[kParameterCount];
    int count;
};

SliderRows MakeSliderRows() {
    SliderRows list = {};
    for (const ParameterInfo& info : kParameterTable)
        // The resolution row only shows the image's resolution.
        if (info.control == ControlKind::Slider && &info != &DW_PARAMETER(dpi)) list.rows[list.count++] = &info;
    const ParameterInfo** end = list.rows + list.count;
    const ParameterInfo** density = std::find(list.rows, end, &DW_PARAMETER(density));
    const ParameterInfo** quality = std::find(list.rows, end, &DW_PARAMETER(aaQuality));
    if (density < quality && quality != end) std::rotate(density, quality, quality + 1);
    return list;
}

const SliderRows& DialogRows() {
    static const SliderRows rows = MakeSliderRows();
    return rows;
}

const ParameterInfo* RowWithEdit(int id) {
    for (int i = 0; i < DialogRows().count; ++i)
        if (DialogRows().rows[i]->editId == id) return DialogRows().rows[i];
    return nullptr;
}

const ParameterInfo* RowWithSlider(int id) {
    for (int i = 0; i < DialogRows().count; ++i)
        if (DialogRows().rows[i]->sliderId == id) return DialogRows().rows[i];
    return nullptr;
}

const ParameterInfo* CheckBoxWithId(int id) {
    for (const ParameterInfo& info : kParameterTable)
        if (info.control == ControlKind::CheckBox && info.buttonIds[0] == id) return &info;
    return nullptr;
}

HWND PaneOf(HWND dialog) { return GetDlgItem(dialog, kPreviewPane); }

// What the scheduler needs from the window system.
void PostPreviewMessage(void* window, unsigned message) { PostMessageW(static_cast<HWND>(window), message, 0, 0); }
void DropPendingMessages(unsigned message) {
    MSG dropped;
    while (PeekMessageW(&dropped, nullptr, message, message, PM_REMOVE)) {
    }
}
void InvalidatePane(void* pane) {
    // The whole pane, without erasing: it repaints every pixel from the
    // preview buffer.
    InvalidateRect(static_cast<HWND>(pane), nullptr, FALSE);
}
void* ParentWindow(void* pane) { return GetParent(static_cast<HWND>(pane)); }
void WatchFullPass(void* pane) { SetTimer(GetParent(static_cast<HWND>(pane)), kBusyTimer, kBusyMilliseconds, nullptr); }
void EndFullPass(void* pane) {
    KillTimer(GetParent(static_cast<HWND>(pane)), kBusyTimer);
    SetPaneBusy(static_cast<HWND>(pane), false);
}

const PreviewWindowOps kWindowOps = {PostPreviewMessage, DropPendingMessages, InvalidatePane,
                                     ParentWindow,       WatchFullPass,       EndFullPass};

// The resolution's field shows every digit of its number: a text wider than
// the field widens it to the left, over the row's hidden trackbar.
void FitResolutionField(HWND window, const ParameterInfo& row) {
    HWND field = GetDlgItem(window, row.editId);
    wchar_t text[32];
    const int length = GetWindowTextW(field, text, 32);
    SIZE extent = {};
    HDC device = GetDC(field);
    HGDIOBJ previous = SelectObject(device, reinterpret_cast<HGDIOBJ>(SendMessageW(field, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(device, text, length, &extent);
    SelectObject(device, previous);
    ReleaseDC(field, device);
    RECT shown = {};
    SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
    const int missing = extent.cx - (shown.right - shown.left);
    if (missing <= 0) return;
    RECT frame, free;
    GetWindowRect(field, &frame);
    GetWindowRect(GetDlgItem(window, row.sliderId), &free);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&frame), 2);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&free), 2);
    // A pixel more on either side of the text, as the edit field's own margins keep.
    const int left = std::max<int>(frame.left - missing - 2, free.left);
    SetWindowPos(field, nullptr, left, frame.top, frame.right - left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetZoomLabel(HWND window, const InstanceData* instance) {
    std::snprintf(zoomLabelText, sizeof zoomLabelText, "%d%%", ZoomPercent(instance));
    SetDlgItemShiftJisText(window, kZoomLabel, zoomLabelText);
}

void InitialiseControls(HWND window, InstanceData* instance) {
    FilterRecord* record = instance->filterRecord;
    SetDlgItemShiftJisText(window, kMainOptionsGroup, Texts().mainOptions);
    SetDlgItemShiftJisText(window, kAntialiasGroup, Caption(DW_PARAMETER(antialias)));
    SetDlgItemShiftJisText(window, kDensityGroup, Texts().toneOptions);
    const ParameterInfo& type = DW_PARAMETER(type);
    SetDlgItemShiftJisText(window, type.labelId, Caption(type));
    for (int i = 0; i < 2; ++i) SetDlgItemShiftJisText(window, type.buttonIds[i], Texts().screenTypes[i]);
    SetRadioGroup(window, FieldOf(type), *FieldOf(type), 2, type.buttonIds);

    const ParameterInfo& resolution = DW_PARAMETER(dpi);
    SetDlgItemShiftJisText(window, resolution.labelId, Caption(resolution));
    char number[32];
    std::snprintf(number, sizeof number, "%.2f", ResolutionToDouble(record->imageHRes));
    SetDlgItemTextA(window, resolution.editId, number);
    FitResolutionField(window, resolution);

    for (int i = 0; i < DialogRows().count; ++i) {
        const ParameterInfo& row = *DialogRows().rows[i];
        int16_t* field = FieldOf(row);
        SetDlgItemShiftJisText(window, row.labelId, Caption(row));
        InitSliderRange(window, row.sliderId, row.minimum, row.maximum);
        InitSliderAndEdit(window, row.sliderId, row.editId, field, *field);
    }
    for (const ParameterInfo& info : kParameterTable) {
        if (info.control != ControlKind::CheckBox) continue;
        SetDlgItemShiftJisText(window, info.buttonIds[0], Caption(info));
        SetCheckBox(window, info.buttonIds[0], *FieldOf(info), FieldOf(info));
    }
}

INT_PTR InitDialog(HWND window, WPARAM wParam, LPARAM lParam) {
    auto* instance = reinterpret_cast<InstanceData*>(lParam);
    dialogOpened = true;
    OpenDialogSession(&session, instance);
    PreviewDialog = window;
    SetShiftJisText(window, DW_PRODUCT_NAME " " DW_PRODUCT_VERSION);
    CentreDialog(window);
    SubclassPreviewPane(kPreviewPane, window, wParam, lParam);
    GetPreviewRect(kPreviewPane, &instance->previewRect, window);
    // Without its buffers the pane stays empty; the settings can still be edited.
    AllocPreviewBuffers(instance);
    InitPreview(instance);
    InitialiseControls(window, instance);
    UpdateControlEnabling(window, instance);
    // The unfiltered region before the first message is handled; the full
    // pass once the dialog is on the screen.
    StartPreviews(instance, PaneOf(window));
    return 1;
}

// OK, Cancel and the close request. While a pass renders, the pass is told
// to stop and the request comes back once it has unwound, so that nothing
// it uses is freed under it.
INT_PTR CloseDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool confirmed, INT_PTR code) {
    if (!CloseRequested()) {
        PostMessageW(window, message, wParam, lParam);
        // A close left unhandled lets the platform queue a Cancel as well.
        return message == WM_CLOSE ? 0 : 1;
    }
    CloseDialogSession(&session, confirmed);
    EndDialog(window, code);
    return 1;
}

INT_PTR Zoom(HWND window, bool in) {
    InstanceData* instance = session.instance;
    const int level = instance->zoomLevel + (in ? -1 : 1);
    if (level < kMinZoomLevel) {
        instance->zoomLevel = kMinZoomLevel;
        return 1;
    }
    // The same at the other end: the region stays below 32768 pixels.
    if (level > MaxZoomLevel(instance)) {
        instance->zoomLevel = MaxZoomLevel(instance);
        return 1;
    }
    instance->zoomLevel = int16_t(level);
    SetZoomLabel(window, instance);
    if (ZoomRequested()) {
        RunPreview(instance, PaneOf(window), false);
        RunPreview(instance, PaneOf(window), true);
    }
    return 1;
}

INT_PTR Command(HWND window, WPARAM wParam, LPARAM lParam) {
    InstanceData* instance = session.instance;
    const int id = LOWORD(wParam);
    const bool clicked = HIWORD(wParam) == BN_CLICKED;
    const ParameterInfo& type = DW_PARAMETER(type);
    if (id == IDOK || id == IDCANCEL) {
        if (!clicked) return 0;
        return CloseDialog(window, WM_COMMAND, wParam, lParam, id == IDOK, id);
    }
    if (id == kZoomIn || id == kZoomOut) return clicked ? Zoom(window, id == kZoomIn) : 0;
    if (id == type.buttonIds[0] || id == type.buttonIds[1]) {
        if (!clicked) return 0;
        // Also when the button was selected already.
        SetRadioGroup(window, FieldOf(type), id == type.buttonIds[0] ? 0 : 1, 2, type.buttonIds);
        UpdateControlEnabling(window, instance);
        RequestPreview(window);
        return 1;
    }
    if (const ParameterInfo* box = CheckBoxWithId(id)) {
        if (ReadCheckBox(window, id, FieldOf(*box))) {
            if (box == &DW_PARAMETER(antialias)) UpdateControlEnabling(window, instance);
            RequestPreview(window);
        }
        return 1;
    }
    if (const ParameterInfo* row = RowWithEdit(id)) {
        if (EditChanged(window, id, row->sliderId, FieldOf(*row))) RequestPreview(window);
        return 1;
    }
    return 0;
}

INT_PTR Scrolled(HWND window, LPARAM lParam) {
    if (lParam == 0) return 0;
    const ParameterInfo* row = RowWithSlider(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
    if (row == nullptr) return 0;
    return SliderScrolled(window, row->sliderId, row->editId, FieldOf(*row));
}

}  // namespace

void EnableControls(HWND window, bool enable, int count, const int16_t* ids) {
    for (int i = 0; i < count; ++i) EnableWindow(GetDlgItem(window, ids[i]), enable ? TRUE : FALSE);
}

void UpdateControlEnabling(HWND window, const InstanceData* instance) {
    const FilterParameters& block = *Parameters(instance);
    const int16_t accurate[] = {DW_PARAMETER(accurateDensity).buttonIds[0]};
    if (block.type == 0 || block.type == 1) EnableControls(window, block.type == 0, 1, accurate);
    const ParameterInfo& quality = DW_PARAMETER(aaQuality);
    const int16_t qualityRow[] = {quality.labelId, quality.sliderId, quality.editId};
    if (block.antialias == 0 || block.antialias == 1) EnableControls(window, block.antialias == 1, 3, qualityRow);
}

void GetPreviewRect(int control, Rect* target, HWND dialog) {
    RECT area;
    GetWindowRect(GetDlgItem(dialog, control), &area);
    POINT topLeft = {area.left, area.top};
    POINT bottomRight = {area.right, area.bottom};
    ScreenToClient(dialog, &topLeft);
    ScreenToClient(dialog, &bottomRight);
    *target = Rect{int16_t(topLeft.y), int16_t(topLeft.x), int16_t(bottomRight.y), int16_t(bottomRight.x)};
}

INT_PTR CALLBACK ParameterDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return InitDialog(window, wParam, lParam);
    // Closed: the controls' last notifications (an edit field losing the
    // focus as the dialog goes) change nothing.
    if (!dialogOpened || !session.open) return 0;
    switch (message) {
        case WM_COMMAND: return Command(window, wParam, lParam);
        case WM_HSCROLL: return Scrolled(window, lParam);
        case WM_CLOSE: return CloseDialog(window, WM_CLOSE, wParam, lParam, false, LOWORD(wParam));
        case WM_FULL_PREVIEW:
        case WM_QUICK_PREVIEW:
            HandlePreviewMessage(session.instance, PaneOf(window), message);
            return 1;
        case WM_TIMER:
            if (wParam != kBusyTimer) return 0;
            KillTimer(window, kBusyTimer);
            if (PreviewState != Idle) SetPaneBusy(PaneOf(window), true);
            return 1;
        default: return 0;
    }
}

void ShowParameterDialog(InstanceData* instance) {
    // One dialog in the process at a time: a run on another thread waits for
    // the open one to close, taking the messages other threads send it
    // meanwhile (the open dialog disables its owner, which may be this
    // thread's window). A request from inside the open dialog is refused.
    DialogClaim claim;
    while ((claim = ClaimDialog()) == DialogClaim::HeldByAnotherThread) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_SENDMESSAGE);
        MSG sent;
        PeekMessageW(&sent, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    if (claim == DialogClaim::HeldByThisThread) {
        SetResult(instance, userCanceledErr);
        return;
    }
    // The trackbars are common controls: registered here, so that the dialog
    // opens in any host.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    PreviewWindows = kWindowOps;
    FilterRecord* record = instance->filterRecord;
    const PlatformData* platform = record->platformData;
    HWND owner = platform != nullptr ? reinterpret_cast<HWND>(platform->hwnd) : nullptr;
    dialogOpened = false;
    // A host handle without its block leaves nothing to edit; the run then
    // reports it.
    // In the user's language, as the platform would pick it.
    inJapanese = JapaneseUserInterface();
    if (HandleData(record->parameters) != nullptr)
        ShowModalDialog(static_cast<HMODULE>(PluginModule()), kDialogTemplate, owner, ParameterDialogProc,
                        reinterpret_cast<LPARAM>(instance));
    PreviewState = Idle;
    PreviewDialog = nullptr;
    session.open = false;
    const bool opened = dialogOpened;
    ReleaseDialog();
    if (opened) {
        // Closing freed them already; anything that ended the dialog otherwise
        // must not leak them.
        FreePreviewBuffers(instance);
        return;
    }
    // No dialog: the run goes on with the settings as they are, on the whole
    // image that the start selector expects after a dialog. Its own
    // advanceState reports the result.
    RequestPixels(record, RectOfSize(record->imageSize));
    record->advanceState();
}
