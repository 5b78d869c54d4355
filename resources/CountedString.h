// Counted strings: a length byte followed by up to 255 characters. The
// routines keep a zero byte after the last character, so the characters can
// also be read as a zero-terminated text; after AppendCounted a string holds
// at most 254 characters.
#pragma once

#include <cstdint>

typedef uint8_t CountedString[256];

// Appends `count` bytes of `source` from byte index `from` on: index 1 for a
// counted source, 0 for a zero-terminated one.
void AppendCounted(uint8_t* destination, const void* source, int from, int count);

// Replaces ^0, ^1 and ^2 in `text` by the counted strings text0..text2, in
// place; a null text counts as empty.
void SubstituteParams(uint8_t* text, const uint8_t* text0, const uint8_t* text1, const uint8_t* text2);

// A value of 0 or more as decimal text with at most `places` (1 or more)
// decimals; one trailing zero is left out, at least one decimal is written.
void FormatDecimal(uint8_t* destination, double value, int places);

// A signed value in base 10, with a minus sign when negative.
void FormatInteger(uint8_t* destination, int32_t value);
