// The program's two conversions from real numbers to integers.
#pragma once

#include <cstdint>

// Half away from zero: add 0.5 (subtract it for a negative value), then
// truncate toward zero.
inline int32_t RoundHalfAway(double value) {
    return int32_t(value >= 0.0 ? value + 0.5 : value - 0.5);
}

inline int32_t TruncateToInt(double value) { return int32_t(value); }
