// The preview pane: the dialog's black-frame static, subclassed. It paints
// the composed preview through the host's displayPixels, shows the move
// cursor and pans the view when the user drags it.
#pragma once

#include <windows.h>

#include "core/Instance.h"

// Tells the pane which instance it shows; lParam is the instance.
constexpr UINT WM_PREVIEW_ATTACH = 0x8001;

// Installs the pane's window procedure on the dialog's control and attaches
// it with the dialog's WM_INITDIALOG parameters.
void SubclassPreviewPane(int control, HWND dialog, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PreviewPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintPreview(InstanceData* instance, HWND pane);
// While a long pass renders, the pointer over the pane is the busy one.
void SetPaneBusy(HWND pane, bool busy);
