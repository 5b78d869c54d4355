// How the text of a parameter row's edit field becomes a number.
#pragma once

#include <cstdint>

// Only this many characters of an edit field count.
constexpr int kEditNumberChars = 7;

// The decimal integer at the start of the first kEditNumberChars characters
// of `text`: leading white space, an optional sign, then digits up to the
// first character that is not one. No digits (an empty text, a lone sign, a
// letter first) gives 0; whatever follows the digits is ignored.
int32_t ParseEditNumber(const char* text);
