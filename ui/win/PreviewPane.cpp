#include "ui/win/PreviewPane.h"

#include "host/HostInterface.h"
#include "ui/PreviewModel.h"
#include "ui/PreviewScheduler.h"

namespace {
WNDPROC savedPaneProc = nullptr;
InstanceData* paneInstance = nullptr;
HCURSOR previewCursor = nullptr;
HCURSOR busyCursor = nullptr;
bool busy = false;
int dragging = 0;
int16_t lastMouseX = 0;
int16_t lastMouseY = 0;

// Mouse positions are signed: with the capture held they can lie left of or
// above the pane.
int16_t MouseX(LPARAM lParam) { return int16_t(LOWORD(lParam)); }
int16_t MouseY(LPARAM lParam) { return int16_t(HIWORD(lParam)); }

HCURSOR PaneCursor() { return busy ? busyCursor : previewCursor; }
}  // namespace

void SubclassPreviewPane(int control, HWND dialog, WPARAM wParam, LPARAM lParam) {
    HWND pane = GetDlgItem(dialog, control);
    savedPaneProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(pane, GWLP_WNDPROC));
    SetWindowLongPtrW(pane, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PreviewPaneProc));
    SendMessageW(pane, WM_PREVIEW_ATTACH, wParam, lParam);
}

LRESULT CALLBACK PreviewPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            PaintPreview(paneInstance, window);
            PanePainted(window);
            return 1;
        case WM_SETCURSOR: SetCursor(PaneCursor()); return 1;
        case WM_LBUTTONDOWN:
            SetCursor(PaneCursor());
            // A running render stops before the drag starts.
            PaneButtonPressed();
            SetCapture(window);
            lastMouseX = MouseX(lParam);
            lastMouseY = MouseY(lParam);
            dragging = 1;
            return 1;
        case WM_MOUSEMOVE:
            SetCursor(PaneCursor());
            if (dragging == 1) {
                const int16_t x = MouseX(lParam);
                const int16_t y = MouseY(lParam);
                PanPreview(paneInstance, x - lastMouseX, y - lastMouseY);
                lastMouseY = y;
                lastMouseX = x;
                RunPreview(paneInstance, window, false);
            }
            return 1;
        case WM_LBUTTONUP:
            ReleaseCapture();
            dragging = 0;
            PaneButtonReleased(window);
            return 1;
        case WM_PREVIEW_ATTACH:
            previewCursor = LoadCursorA(nullptr, IDC_SIZEALL);
            // The pane still answers the mouse while it renders: the pointer
            // that says work goes on in the background.
            busyCursor = LoadCursorA(nullptr, IDC_APPSTARTING);
            busy = false;
            paneInstance = reinterpret_cast<InstanceData*>(lParam);
            return 1;
        default: return CallWindowProcW(savedPaneProc, window, message, wParam, lParam);
    }
}

void SetPaneBusy(HWND pane, bool nowBusy) {
    if (busy == nowBusy) return;
    busy = nowBusy;
    // The pointer changes at once where it stands over the pane, not only
    // when it next moves.
    POINT pointer;
    if (GetCursorPos(&pointer) && WindowFromPoint(pointer) == pane) SetCursor(PaneCursor());
}

void PaintPreview(InstanceData* instance, HWND pane) {
    PAINTSTRUCT paint;
    HDC device = BeginPaint(pane, &paint);
    // Without every buffer the image calls for, or without the host's
    // displayPixels, there is nothing to show; the pane is still validated.
    const FilterRecord* record = instance != nullptr ? instance->filterRecord : nullptr;
    if (record == nullptr || record->displayPixels == nullptr || !PreviewBuffersReady(instance)) {
        EndPaint(pane, &paint);
        return;
    }
    const int32_t bytes = PreviewPixelBytes(instance);
    const int32_t width = instance->previewRect.right - instance->previewRect.left;
    const int32_t height = instance->previewRect.bottom - instance->previewRect.top;

    RECT area;
    GetWindowRect(pane, &area);
    MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&area), 2);

    PSPixelMap map = {};
    map.version = 1;
    map.bounds = VRect{0, 0, height, width};
    // The preview holds 8-bit samples whatever the image's depth.
    map.imageMode = record->imageMode;
    if (map.imageMode == plugInModeGray16) map.imageMode = plugInModeGrayScale;
    if (map.imageMode == plugInModeRGB48) map.imageMode = plugInModeRGBColor;
    if (map.imageMode == plugInModeCMYK64) map.imageMode = plugInModeCMYKColor;
    map.rowBytes = bytes * width;
    map.colBytes = bytes;
    map.planeBytes = 1;
    map.baseAddr = instance->previewPixels;
    PSPixelMask mask = {};
    mask.maskDescription = 0;  // the simple mask kind
    if (record->isFloating) {
        mask.maskData = instance->previewMask;
        mask.rowBytes = width;
        mask.colBytes = 1;
        map.masks = &mask;
    } else if (record->inLayerPlanes != 0 && record->inTransparencyMask != 0 && instance->hasTransparency) {
        // The transparency byte behind each pixel's colour bytes.
        mask.maskData = instance->previewPixels + bytes - 1;
        mask.rowBytes = bytes * width;
        mask.colBytes = bytes;
        map.masks = &mask;
    }
    record->displayPixels(&map, &map.bounds, area.top, area.left, device);
    EndPaint(pane, &paint);
}
