#include "screens/DotCell.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/Memory.h"
#include "core/Numeric.h"
#include "core/PortableMath.h"

float* BuildDotCell(double diameter, int supersample, int factor, int* size) {
    // The odd count comes first and is multiplied afterwards, so a supersampled
    // side is even whenever the factor is.
    int64_t n = int64_t(TruncateToInt(diameter)) + 2;
    if (n % 2 == 0) n += 1;
    double scaled = diameter;
    if (supersample != 0) {
        n *= factor;
        scaled = diameter * factor;
    }
    *size = int(n);
    // 64-bit count: a huge cell must fail as out of memory, not wrap around.
    const uint64_t count = uint64_t(n) * uint64_t(n);
    if (n <= 0 || n > INT32_MAX || count > SIZE_MAX) return nullptr;
    float* cell = static_cast<float*>(AllocateArray(size_t(count), sizeof(float)));
    if (cell == nullptr) return nullptr;

    const double r = scaled / std::sqrt(2.0);  // side of the square screen cell
    const double r2 = r * r;
    const double hr = r * 0.5;        // the dot touches the cell's sides here
    const double hx = scaled * 0.5;   // and covers the whole cell from here on
    const double m = double(n) * 0.5 - 0.7071067;

    for (int64_t i = 0; i < n; ++i) {
        for (int64_t j = 0; j < n; ++j) {
            const double dj = double(j) - m;
            const double di = double(i) - m;
            const double d = std::sqrt(dj * dj + di * di);
            double v;
            if (d <= hr) {
                v = d * d * kPi / r2;
            } else if (d >= hx) {
                v = 1.0;
            } else {
                // The disc minus the four segments that stick out beyond the sides.
                const double theta = PortableAcos(hr / d);
                const double area = d * d * kPi;
                v = (area - 4.0 * (theta * 0.3183098861837907 * area - PortableSin(theta) * d * hr)) / r2;
            }
            cell[size_t(i * n + j)] = float(v);
        }
    }
    return cell;
}
