// The parameter dialog's window procedure and the helpers it is built from.
#pragma once

#include <windows.h>

#include "core/Instance.h"

INT_PTR CALLBACK ParameterDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Enables or disables each of the `count` controls.
void EnableControls(HWND window, bool enable, int count, const int16_t* ids);
// The accurate-density box follows the screen type, the anti-aliasing
// quality row the antialias box.
void UpdateControlEnabling(HWND window, const InstanceData* instance);
// The control's window rectangle in the dialog's client coordinates.
void GetPreviewRect(int control, Rect* target, HWND dialog);
