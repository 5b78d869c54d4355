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
#include "ui/ParameterDialog.h"
#include "ui/PreviewModel.h"
#include "ui/PreviewScheduler.h"
#include "ui/win/CentreDialog.h"
#include "ui/win/ParameterBindings.h"
#include "ui/win/PreviewPane.h"
#include "ui/win/ShiftJisText.h"

namespace {

constexpr int kDialogTemplate = 102;
constexpr int kPreviewPane = 1007;
constexpr int kZoomIn = 1002;
constexpr int kZoomOut = 1003;
constexpr int kZoomLabel = 1008;
constexpr int kMainOptionsGroup = 1009;
constexpr int kAntialiasGroup = 1043;
constexpr int kDensityGroup = 1044;

// Shift-JIS: "オプション", "濃度調整".
const char kMainOptionsCaption[] = "\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93";
const char kDensityOptionsCaption[] = "\x94\x5a\x93\x78\x92\xb2\x90\xae";

InstanceData* dialogInstance = nullptr;
FilterParameters savedParameters;
char zoomLabelText[12];
// Set by WM_INITDIALOG: a dialog that could not be created never sets it.
bool dialogOpened = false;

int16_t* FieldOf(const InstanceData* instance, const ParameterInfo& info) {
    return &ParameterField(*Parameters(instance), info);
}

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

const PreviewWindowOps kWindowOps = {PostPreviewMessage, DropPendingMessages, InvalidatePane, ParentWindow};

void SetZoomLabel(HWND window, const InstanceData* instance) {
    std::snprintf(zoomLabelText, sizeof zoomLabelText, "%d%%", ZoomPercent(instance));
    SetDlgItemShiftJisText(window, kZoomLabel, zoomLabelText);
}

void InitialiseControls(HWND window, InstanceData* instance) {
    FilterRecord* record = instance->filterRecord;
    SetDlgItemShiftJisText(window, kMainOptionsGroup, kMainOptionsCaption);
    SetDlgItemShiftJisText(window, kAntialiasGroup, DW_PARAMETER(antialias).caption);
    SetDlgItemShiftJisText(window, kDensityGroup, kDensityOptionsCaption);
    const ParameterInfo& type = DW_PARAMETER(type);
    SetDlgItemShiftJisText(window, type.labelId, type.caption);
    for (int i = 0; i < 2; ++i) SetDlgItemShiftJisText(window, type.buttonIds[i], kScreenTypeTerms[i]);
    SetRadioGroup(window, FieldOf(instance, type), *FieldOf(instance, type), 2, type.buttonIds);

    const ParameterInfo& resolution = DW_PARAMETER(dpi);
    SetDlgItemShiftJisText(window, resolution.labelId, resolution.caption);
    char number[32];
    std::snprintf(number, sizeof number, "%.2f", ResolutionToDouble(record->imageHRes));
    SetDlgItemTextA(window, resolution.editId, number);

    for (int i = 0; i < DialogRows().count; ++i) {
        const ParameterInfo& row = *DialogRows().rows[i];
        int16_t* field = FieldOf(instance, row);
        SetDlgItemShiftJisText(window, row.labelId, row.caption);
        InitSliderRange(window, row.sliderId, row.minimum, row.maximum);
        InitSliderAndEdit(window, row.sliderId, row.editId, field, *field);
    }
    for (const ParameterInfo& info : kParameterTable) {
        if (info.control != ControlKind::CheckBox) continue;
        SetDlgItemShiftJisText(window, info.buttonIds[0], info.caption);
        SetCheckBox(window, info.buttonIds[0], *FieldOf(instance, info), FieldOf(instance, info));
    }
}

INT_PTR InitDialog(HWND window, WPARAM wParam, LPARAM lParam) {
    auto* instance = reinterpret_cast<InstanceData*>(lParam);
    dialogOpened = true;
    std::memcpy(&savedParameters, Parameters(instance), sizeof savedParameters);
    dialogInstance = instance;
    SetShiftJisText(window, DW_PRODUCT_NAME " " DW_PRODUCT_VERSION);
    CentreDialog(window);
    SubclassPreviewPane(kPreviewPane, window, wParam, lParam);
    GetPreviewRect(kPreviewPane, &instance->previewRect, window);
    // Without its buffers the pane stays empty; the settings can still be edited.
    AllocPreviewBuffers(instance);
    InitPreview(instance);
    InitialiseControls(window, instance);
    UpdateControlEnabling(window, instance);
    // The unfiltered region before the first message is handled.
    RunPreview(instance, PaneOf(window), false);
    RequestPreview(window);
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
    InstanceData* instance = dialogInstance;
    if (confirmed) {
        SetResult(instance, noErr);
    } else {
        SetResult(instance, userCanceledErr);
        std::memcpy(Parameters(instance), &savedParameters, sizeof savedParameters);
    }
    FreePreviewBuffers(instance);
    EndDialog(window, code);
    return 1;
}

INT_PTR Zoom(HWND window, bool in) {
    InstanceData* instance = dialogInstance;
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
    InstanceData* instance = dialogInstance;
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
        SetRadioGroup(window, FieldOf(instance, type), id == type.buttonIds[0] ? 0 : 1, 2, type.buttonIds);
        UpdateControlEnabling(window, instance);
        RequestPreview(window);
        return 1;
    }
    if (const ParameterInfo* box = CheckBoxWithId(id)) {
        if (ReadCheckBox(window, id, FieldOf(instance, *box))) {
            if (box == &DW_PARAMETER(antialias)) UpdateControlEnabling(window, instance);
            RequestPreview(window);
        }
        return 1;
    }
    if (const ParameterInfo* row = RowWithEdit(id)) {
        if (EditChanged(window, id, row->sliderId, FieldOf(instance, *row))) RequestPreview(window);
        return 1;
    }
    return 0;
}

INT_PTR Scrolled(HWND window, LPARAM lParam) {
    if (lParam == 0) return 0;
    const ParameterInfo* row = RowWithSlider(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
    if (row == nullptr) return 0;
    return SliderScrolled(window, row->sliderId, row->editId, FieldOf(dialogInstance, *row));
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
    if (!dialogOpened) return 0;
    switch (message) {
        case WM_COMMAND: return Command(window, wParam, lParam);
        case WM_HSCROLL: return Scrolled(window, lParam);
        case WM_CLOSE: return CloseDialog(window, WM_CLOSE, wParam, lParam, false, LOWORD(wParam));
        case WM_FULL_PREVIEW:
        case WM_QUICK_PREVIEW:
            HandlePreviewMessage(dialogInstance, PaneOf(window), message);
            return 1;
        default: return 0;
    }
}

void ShowParameterDialog(InstanceData* instance) {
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
    if (HandleData(record->parameters) != nullptr)
        DialogBoxParamW(static_cast<HINSTANCE>(PluginModule()), MAKEINTRESOURCEW(kDialogTemplate), owner,
                        ParameterDialogProc, reinterpret_cast<LPARAM>(instance));
    PreviewState = Idle;
    if (dialogOpened) {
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
