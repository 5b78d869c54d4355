#include "ui/EditNumber.h"

namespace {
// The C locale's white space, whatever locale the host runs in.
bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

int32_t ParseEditNumber(const char* text) {
    int at = 0;
    auto more = [&] { return at < kEditNumberChars && text[at] != '\0'; };
    while (more() && IsWhiteSpace(text[at])) ++at;
    bool negative = false;
    if (more() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Seven characters hold at most seven digits: no overflow.
    int32_t value = 0;
    while (more() && IsDigit(text[at])) value = value * 10 + (text[at++] - '0');
    return negative ? -value : value;
}
