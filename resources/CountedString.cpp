#include "resources/CountedString.h"

#include <cmath>

void AppendCounted(uint8_t* destination, const void* source, int from, int count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    int length = destination[0];
    if (count < 0) count = 0;
    if (length + count > 255) count = 255 - length;
    for (int i = 0; i < count; ++i) destination[++length] = bytes[from + i];
    // The last byte is kept for the terminating zero.
    if (length == 255) length = 254;
    destination[0] = uint8_t(length);
    destination[length + 1] = 0;
}

void SubstituteParams(uint8_t* text, const uint8_t* text0, const uint8_t* text1, const uint8_t* text2) {
    const uint8_t* replacements[3] = {text0, text1, text2};
    int position = 0;
    bool caretPending = false;
    while (position < text[0]) {
        ++position;
        const uint8_t c = text[position];
        if (c == '^') {
            caretPending = true;
        } else if (caretPending && c >= '0' && c <= '2') {
            caretPending = false;
            const uint8_t* replacement = replacements[c - '0'];
            CountedString result = {0};
            AppendCounted(result, text, 1, position - 2);  // before the caret
            if (replacement) AppendCounted(result, replacement, 1, replacement[0]);
            AppendCounted(result, text, position + 1, text[0] - position);  // after the digit
            for (int i = 0; i <= result[0] + 1; ++i) text[i] = result[i];
            // Go on with what now stands where the digit was: the
            // replacement's first character is not scanned again.
            --position;
        } else {
            caretPending = false;
        }
    }
}

void FormatInteger(uint8_t* destination, int32_t value) {
    destination[0] = 0;
    destination[1] = 0;
    int64_t magnitude = value;  // 64 bits, so that the most negative value has a magnitude
    if (magnitude < 0) {
        AppendCounted(destination, "-", 0, 1);
        magnitude = -magnitude;
    }
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    while (count > 0) AppendCounted(destination, &digits[--count], 0, 1);
}

static double PowerOfTen(int exponent) {
    double result = 1.0;
    for (int i = 0; i < exponent; ++i) result *= 10.0;
    return result;
}

void FormatDecimal(uint8_t* destination, double value, int places) {
    destination[0] = 0;
    destination[1] = 0;
    // Round at the last decimal place, half up.
    const double t = value * PowerOfTen(places);
    if (std::trunc((t - std::trunc(t)) * 10.0) >= 5.0) value += 5.0 / PowerOfTen(places + 1);
    if (places > 1) {
        const double u = value * PowerOfTen(places - 1);
        if ((u - std::trunc(u)) * 10.0 < 1.0) --places;
    }
    const double integerPart = std::trunc(value);
    FormatInteger(destination, int32_t(integerPart));
    AppendCounted(destination, ".", 0, 1);
    double fraction = value - integerPart;
    do {
        fraction *= 10.0;
        const double digit = std::trunc(fraction);
        const char c = char('0' + int(digit));
        AppendCounted(destination, &c, 0, 1);
        fraction -= digit;
        --places;
    } while (fraction > 0.0 && places > 0);
}
