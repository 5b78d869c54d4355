#include "screens/DotRasterizer.h"

#include <algorithm>
#include <cstddef>

#include "core/Memory.h"

bool BuildFineCellOrder(const float* fineCell, int nFine, int n, int q, FineCellOrder* order,
                        const TablePoll* poll, bool* stopped) {
    if (stopped != nullptr) *stopped = false;
    // For an odd n this is n - 1, the footprint RasterizeDot draws. With n = 5 and q = 4 there are
    // 4 × 4 runs of 16 values, 256 floats in all.
    const int32_t side = 2 * (n / 2);
    const int32_t perSample = q * q;
    *order = FineCellOrder{side, perSample, nullptr};
    order->sorted = static_cast<float*>(AllocateArray(size_t(side) * size_t(side) * size_t(perSample), sizeof(float)));
    if (order->sorted == nullptr) return false;
    TablePollCounter counter{poll, 0};
    for (int32_t i = 0; i < side; ++i) {
        for (int32_t j = 0; j < side; ++j) {
            // A sample's values are sorted as well as copied: they count twice.
            if (!counter.Add(2 * perSample)) {
                FreeFineCellOrder(order);
                if (stopped != nullptr) *stopped = true;
                return false;
            }
            float* run = order->sorted + (size_t(i) * size_t(side) + size_t(j)) * size_t(perSample);
            for (int s = 0; s < q; ++s)
                for (int k = 0; k < q; ++k) run[s * q + k] = fineCell[ptrdiff_t(i * q + s) * nFine + ptrdiff_t(j) * q + k];
            // CountBelow depends on the ascending order: it takes the first and last values as the
            // extremes and searches between them.
            std::sort(run, run + perSample);
        }
    }
    return true;
}

void FreeFineCellOrder(FineCellOrder* order) {
    FreeBlock(order->sorted);
    order->sorted = nullptr;
}

namespace {
// The sub-samples whose threshold lies below t: as many as the values of the
// sorted run below t.
int CountBelow(const float* run, int32_t count, double t) {
    // The two ends settle a full or an empty run without a search. A value equal to t does not
    // count: in 0.125, 0.25, 0.25, 0.5 a t of 0.25 gives 1, one of 0.125 gives 0 and one of 1.1
    // gives 4.
    if (t > double(run[count - 1])) return count;
    if (!(t > double(run[0]))) return 0;
    return int(std::lower_bound(run, run + count, t, [](float value, double limit) { return double(value) < limit; }) -
               run);
}
}  // namespace

bool RasterizeDot(int32_t x, int32_t y, double tone, int invert, int antialias, int q,
                  const float* fineCell, int nFine, const float* plainCell, int n,
                  const Rect& bounds, float* plane, const FineCellOrder* order, TablePollCounter* counter) {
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
        if (counter != nullptr && !counter->Add(2 * h)) return false;
        for (int j = 0; j < 2 * h; ++j) {
            const int16_t column = int16_t(x - h + j);
            if (column < bounds.left || column >= bounds.right) continue;
            float& sample = plane[ptrdiff_t(row) * stride + column];
            if (!antialias) {
                if (t > plainCell[ptrdiff_t(i) * n + j]) sample = mark;
                continue;
            }
            int covered = 0;
            if (order != nullptr) {
                covered = CountBelow(order->sorted + (size_t(i) * size_t(order->side) + size_t(j)) * size_t(order->perSample),
                                     order->perSample, t);
            } else {
                for (int s = 0; s < q; ++s) {
                    const float* fineRow = fineCell + ptrdiff_t(i * q + s) * nFine + ptrdiff_t(j) * q;
                    for (int k = 0; k < q; ++k) {
                        if (t > fineRow[k]) ++covered;
                    }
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
    return true;
}

namespace {
// The sub-samples of footprint sample (i, j) whose fine value lies below t:
// all or none when the bounds of the q × q box decide it, else counted one by
// one. Adds the values computed to *values.
int CountCoveredComputed(const DotCellGeometry& fine, int64_t i, int64_t j, int q, double t, int64_t* values) {
    const DotCellBox box{i * q, i * q + q - 1, j * q, j * q + q - 1};
    *values += 1;
    if (t > DotCellGreatestValue(fine, box)) return q * q;
    *values += 1;
    if (!(t > DotCellLeastValue(fine, box))) return 0;
    *values += int64_t(q) * q;
    int covered = 0;
    for (int s = 0; s < q; ++s)
        for (int k = 0; k < q; ++k)
            if (t > DotCellEntry(fine, box.i0 + s, box.j0 + k)) ++covered;
    return covered;
}
}  // namespace

bool RasterizeDotComputed(int32_t x, int32_t y, double tone, int invert, int antialias, int q,
                          const DotCellGeometry& fine, const DotCellGeometry& plain, const Rect& bounds, float* plane,
                          TablePollCounter* counter) {
    double t = invert ? 1.0 - tone : tone;
    if (t > 0.996) t = 1.1;
    // Every value lies in 0..1: a dot of t at most 0 covers nothing, and one
    // of 1.1 every sub-sample.
    if (!(t > 0.0)) return true;
    const bool solid = t > 1.0;

    const int64_t h = plain.n / 2;
    const ptrdiff_t stride = ptrdiff_t(bounds.right) - ptrdiff_t(bounds.left);
    const double share = 1.0 / double(q * q);
    const float mark = invert ? 1.0f : 0.0f;
    const int64_t top = std::max<int64_t>(bounds.top, int64_t(y) - h);
    const int64_t bottom = std::min<int64_t>(bounds.bottom, int64_t(y) + h);
    const int64_t left = std::max<int64_t>(bounds.left, int64_t(x) - h);
    const int64_t right = std::min<int64_t>(bounds.right, int64_t(x) + h);
    for (int64_t row = top; row < bottom; ++row) {
        const int64_t i = row - (int64_t(y) - h);
        int64_t values = 0;
        for (int64_t column = left; column < right; ++column) {
            const int64_t j = column - (int64_t(x) - h);
            float& sample = plane[ptrdiff_t(row) * stride + ptrdiff_t(column)];
            if (!antialias) {
                values += 1;
                if (solid || t > DotCellEntry(plain, i, j)) sample = mark;
                continue;
            }
            const int covered = solid ? q * q : CountCoveredComputed(fine, i, j, q, t, &values);
            if (covered == 0) continue;
            if (!invert) {
                if (sample > 0.0f) sample = float(double(sample) - covered * share);
            } else {
                if (sample < 1.0f) sample = float(double(sample) + covered * share);
            }
        }
        if (counter != nullptr && !counter->Add(values)) return false;
    }
    return true;
}
