#include "ui/win/ParameterBindings.h"

#include <commctrl.h>

#include <cstdio>

#include "ui/EditNumber.h"

namespace {

LRESULT SendToItem(HWND window, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendDlgItemMessageW(window, id, message, wParam, lParam);
}

int16_t SliderPosition(HWND window, int trackbar) { return int16_t(SendToItem(window, trackbar, TBM_GETPOS, 0, 0)); }
int16_t SliderMinimum(HWND window, int trackbar) {
    return int16_t(SendToItem(window, trackbar, TBM_GETRANGEMIN, 0, 0));
}
int16_t SliderMaximum(HWND window, int trackbar) {
    return int16_t(SendToItem(window, trackbar, TBM_GETRANGEMAX, 0, 0));
}

// Numbers are ASCII in every code page.
void WriteNumber(HWND window, int edit, int16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", int(value));
    SetDlgItemTextA(window, edit, text);
}

}  // namespace

void InitSliderRange(HWND window, int trackbar, int16_t minimum, int16_t maximum) {
    SendToItem(window, trackbar, TBM_SETRANGEMIN, TRUE, minimum);
    SendToItem(window, trackbar, TBM_SETRANGEMAX, TRUE, maximum);
}

void InitSliderAndEdit(HWND window, int trackbar, int edit, int16_t* field, int16_t value) {
    // Wine's trackbar places its thumb only when a position differs from the
    // one it holds; after a new range its thumb still stands where the old
    // range put it (0 of 0..100: the far left). A first position beside the
    // value, without redraw, makes the value a move on every platform.
    const int16_t beside = value != SliderMinimum(window, trackbar) ? SliderMinimum(window, trackbar)
                                                                     : SliderMaximum(window, trackbar);
    SendToItem(window, trackbar, TBM_SETPOS, FALSE, beside);
    SendToItem(window, trackbar, TBM_SETPOS, TRUE, value);
    // The trackbar keeps to its range, so a stored value outside it is
    // replaced in the block by the nearer bound.
    const int16_t position = SliderPosition(window, trackbar);
    *field = position;
    WriteNumber(window, edit, position);
    SendToItem(window, edit, EM_SETSEL, 0, -1);
}

int SliderScrolled(HWND window, int trackbar, int edit, int16_t* field) {
    const int16_t position = SliderPosition(window, trackbar);
    if (position == *field) return 0;
    // Writing the number makes the edit field notify at once, while the field
    // still holds the old value: that notification requests the preview.
    SetEditNumber(window, edit, SliderMinimum(window, trackbar), SliderMaximum(window, trackbar), position);
    *field = position;
    return 1;
}

bool EditChanged(HWND window, int edit, int trackbar, int16_t* field) {
    wchar_t wide[kEditNumberChars + 1];
    const int length = GetDlgItemTextW(window, edit, wide, kEditNumberChars + 1);
    // Only ASCII can be part of a number; anything else ends it.
    char text[kEditNumberChars + 1];
    for (int i = 0; i < length && i < kEditNumberChars; ++i) text[i] = wide[i] < 0x80 ? char(wide[i]) : '?';
    text[length < kEditNumberChars ? length : kEditNumberChars] = '\0';
    const int32_t number = ParseEditNumber(text);
    // Out of range: ignored, and the field keeps the text the user typed.
    if (number < SliderMinimum(window, trackbar) || number > SliderMaximum(window, trackbar) || number == *field)
        return false;
    SetSliderFromValue(window, trackbar, int16_t(number), field);
    *field = int16_t(number);
    return true;
}

void SetSliderFromValue(HWND window, int trackbar, int16_t value, int16_t* field) {
    const int16_t maximum = SliderMaximum(window, trackbar);
    const int16_t minimum = SliderMinimum(window, trackbar);
    if (value < minimum) value = minimum;
    if (value > maximum) value = maximum;
    SendToItem(window, trackbar, TBM_SETPOS, TRUE, value);
    *field = value;
}

void SetEditNumber(HWND window, int edit, int16_t minimum, int16_t maximum, int16_t value) {
    if (value < minimum) value = minimum;
    if (value > maximum) value = maximum;
    WriteNumber(window, edit, value);
    // The caret after the last character.
    const LRESULT length = SendToItem(window, edit, WM_GETTEXTLENGTH, 0, 0);
    SendToItem(window, edit, EM_SETSEL, WPARAM(length), length);
}

void SetCheckBox(HWND window, int box, int16_t value, int16_t* field) {
    CheckDlgButton(window, box, value != 0 ? BST_CHECKED : BST_UNCHECKED);
    // Stored as it was: a 5 stays 5 until the box changes.
    *field = value;
}

bool ReadCheckBox(HWND window, int box, int16_t* field) {
    const int16_t value = IsDlgButtonChecked(window, box) == BST_CHECKED ? 1 : 0;
    if (value == *field) return false;
    *field = value;
    return true;
}

void SetRadioGroup(HWND window, int16_t* field, int16_t value, int count, const int16_t* buttons) {
    bool matched = false;
    for (int i = 0; i < count; ++i) {
        if (i == value) {
            CheckDlgButton(window, buttons[i], BST_CHECKED);
            *field = value;
            matched = true;
        } else {
            CheckDlgButton(window, buttons[i], BST_UNCHECKED);
        }
    }
    if (!matched && count > 0) {
        CheckDlgButton(window, buttons[0], BST_CHECKED);
        *field = 0;
    }
}
