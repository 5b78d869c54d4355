// The alert for a host that lacks the advanceState callback, without which
// the filter cannot get its pixels.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

constexpr int16_t kHostAlertId = 16990;        // only tested for being non-zero
constexpr int16_t kHostAlertStringId = 16992;  // string resource with the message

// The message, Shift-JIS: "このフィルタを使うには、プラグインインターフェイス ^1
// 以降に対応したホストが必要です。" ^1 becomes the interface version the filter
// needs. The resource compiler's string table is generated from this text.
#define DW_HOST_ALERT_TEXT                                                                     \
    "\x82\xb1\x82\xcc\x83\x74\x83\x42\x83\x8b\x83\x5e\x82\xf0\x8e\x67\x82\xa4\x82\xc9\x82\xcd" \
    "\x81\x41\x83\x76\x83\x89\x83\x4f\x83\x43\x83\x93\x83\x43\x83\x93\x83\x5e\x81\x5b\x83\x74" \
    "\x83\x46\x83\x43\x83\x58\x20\x5e\x31\x20\x88\xc8\x8d\x7e\x82\xc9\x91\xce\x89\x9e\x82\xb5" \
    "\x82\xbd\x83\x7a\x83\x58\x83\x67\x82\xaa\x95\x4b\x97\x76\x82\xc5\x82\xb7\x81\x42"

// The same message where the user's language is not Japanese.
#define DW_HOST_ALERT_TEXT_ENGLISH "This filter needs a host that supports plug-in interface ^1 or later."

// True when the host offers advanceState; otherwise shows the alert naming
// interface version 3.0 and returns false (the caller then reports -128).
bool CheckAdvanceState(AdvanceStateProc advanceState, void* module);

// Shows string resource `stringId` of `module` with ^1 and ^2 replaced by
// the counted strings text1 and text2 (either may be null). Returns the
// message box's result, or 0 when nothing was shown.
int ShowHostAlert(void* module, void* owner, int16_t alertId, int16_t stringId, const uint8_t* text1,
                  const uint8_t* text2);

// Platform seam (resources/win/HostAlertWin.cpp, resources/HostAlertPortable.cpp).
// Loads string resource `id` as Shift-JIS bytes into `buffer` (capacity
// bytes, zero-terminated) and returns its length; 0 when it does not exist.
int LoadAlertString(void* module, int id, char* buffer, int capacity);
// Shows the zero-terminated Shift-JIS text with an exclamation icon and an
// OK button; returns the message box's result.
int ShowAlertMessage(void* owner, const char* text);

#ifndef _WIN32
// Portable build only: the text the last alert would have shown, or null
// when none has been shown since ClearLastAlert.
const char* LastAlertText();
void ClearLastAlert();
#endif
