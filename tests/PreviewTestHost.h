// A TestHost holding the whole image as the dialog has it, with a preview
// pane, an optional selection mask and the preview buffers, freed with it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/TestHost.h"
#include "ui/PreviewModel.h"

struct PreviewHost : TestHost {
    std::vector<uint8_t> mask;

    PreviewHost(int16_t imageMode, int planes, int width, int height, int paneWidth, int paneHeight, int dpi = 72)
        : TestHost(imageMode, planes, width, height, dpi) {
        // The pane sits somewhere in the dialog; only its size matters.
        instance.previewRect = Rect{12, 34, int16_t(12 + paneHeight), int16_t(34 + paneWidth)};
        instance.zoomLevel = 1;
        instance.previewCentreY = height / 2;
        instance.previewCentreX = width / 2;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < planes; ++c) SetIn(x, y, c, Pattern(x, y, c));
    }
    ~PreviewHost() { FreePreviewBuffers(&instance); }

    // A different value for every pixel and channel, within the mode's range.
    uint16_t Pattern(int x, int y, int c) const {
        const int value = (x * 7 + y * 13 + c * 50) % 256;
        return uint16_t(depth() == 1 ? value : value * 128);
    }

    int PaneWidth() const { return instance.previewRect.right - instance.previewRect.left; }
    int PaneHeight() const { return instance.previewRect.bottom - instance.previewRect.top; }

    void SetMask(uint8_t value) {
        const int width = record.imageSize.h;
        mask.assign(size_t(width) * size_t(record.imageSize.v), value);
        record.haveMask = 1;
        record.maskData = mask.data();
        record.maskRowBytes = width;
        record.maskRect = Rect{0, 0, record.imageSize.v, record.imageSize.h};
    }
    void SetOut(int x, int y, int c, uint16_t value) {
        const size_t offset = size_t(y) * size_t(record.outRowBytes) + size_t((x * record.planes + c) * depth());
        if (depth() == 1)
            output[offset] = uint8_t(value);
        else
            std::memcpy(&output[offset], &value, 2);
    }

    uint8_t Pixel(int row, int col, int k) const {
        return instance.previewPixels[(size_t(row) * PaneWidth() + col) * PreviewPixelBytes(&instance) + k];
    }
    uint8_t MaskAt(int row, int col) const { return instance.previewMask[size_t(row) * PaneWidth() + col]; }
    std::vector<uint8_t> Pixels() const {
        const uint8_t* p = instance.previewPixels;
        return std::vector<uint8_t>(p, p + size_t(PaneWidth()) * PaneHeight() * PreviewPixelBytes(&instance));
    }
};
