// The small operations that tie the parameter dialog's controls to the
// fields of the parameter block. They work on the block in place: the dialog
// keeps no copy of the settings while it is open.
#pragma once

#include <windows.h>

#include <cstdint>

// The trackbar's range, minimum first, each with redraw.
void InitSliderRange(HWND window, int trackbar, int16_t minimum, int16_t maximum);
// A row's first setting: the trackbar takes the value (clamped to its range),
// the field takes the trackbar's position, the edit field shows it selected.
void InitSliderAndEdit(HWND window, int trackbar, int edit, int16_t* field, int16_t value);
// The row's trackbar moved: 1 when the field changed, else 0.
int SliderScrolled(HWND window, int trackbar, int edit, int16_t* field);
// Any notification of the row's edit field: true when the field changed.
bool EditChanged(HWND window, int edit, int trackbar, int16_t* field);
void SetSliderFromValue(HWND window, int trackbar, int16_t value, int16_t* field);
void SetEditNumber(HWND window, int edit, int16_t minimum, int16_t maximum, int16_t value);
void SetCheckBox(HWND window, int box, int16_t value, int16_t* field);
bool ReadCheckBox(HWND window, int box, int16_t* field);
// Ticks the button whose position in `buttons` equals the value; a value
// that names no button ticks the first and stores 0.
void SetRadioGroup(HWND window, int16_t* field, int16_t value, int count, const int16_t* buttons);
