#include "screens/DotRasterizer.h"

#include <cstddef>

void RasterizeDot(int32_t x, int32_t y, double tone, int invert, int antialias, int q,
                  const float* fineCell, int nFine, const float* plainCell, int n,
                  const Rect& bounds, float* plane) {
    double t = invert ? 1.0 - tone : tone;
    // No threshold exceeds 1.0, so this dot covers its whole footprint.
    if (t > 0.996) t = 1.1;

    const int h = n / 2;
    const ptrdiff_t stride = ptrdiff_t(bounds.right) - ptrdiff_t(bounds.left);
    const double share = 1.0 / double(q * q);
    const float mark = invert ? 1.0f : 0.0f;

    // The footprint is 2h = n - 1 samples square; the cell's last row and
    // column are never read. Coordinates are 16-bit, as the host's rectangles.
    for (int i = 0; i < 2 * h; ++i) {
        const int16_t row = int16_t(y - h + i);
        if (row < bounds.top || row >= bounds.bottom) continue;
        for (int j = 0; j < 2 * h; ++j) {
            const int16_t column = int16_t(x - h + j);
            if (column < bounds.left || column >= bounds.right) continue;
            float& sample = plane[ptrdiff_t(row) * stride + column];
            if (!antialias) {
                if (t > plainCell[ptrdiff_t(i) * n + j]) sample = mark;
                continue;
            }
            int covered = 0;
            for (int s = 0; s < q; ++s) {
                const float* fineRow = fineCell + ptrdiff_t(i * q + s) * nFine + ptrdiff_t(j) * q;
                for (int k = 0; k < q; ++k) {
                    if (t > fineRow[k]) ++covered;
                }
            }
            if (covered == 0) continue;
            // Shares of overlapping dots add up until the sample is saturated.
            if (!invert) {
                if (sample > 0.0f) sample = float(double(sample) - covered * share);
            } else {
                if (sample < 1.0f) sample = float(double(sample) + covered * share);
            }
        }
    }
}
