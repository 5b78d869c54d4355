#include "cli/DisplayPixels.h"

namespace {
int SamplesOfMode(int32_t mode) {
    switch (mode) {
        case plugInModeGrayScale: return 1;
        case plugInModeRGBColor: return 3;
        case plugInModeCMYKColor: return 4;
        default: return 0;
    }
}

// Coverage 0..255 of the pixel through every simple mask of the chain.
int Coverage(const PSPixelMap& map, int32_t row, int32_t col) {
    int coverage = 255;
    for (const PSPixelMask* mask = map.masks; mask != nullptr; mask = mask->next) {
        if (mask->maskDescription != 0 || mask->maskData == nullptr) continue;
        const uint8_t* data = static_cast<const uint8_t*>(mask->maskData);
        const uint8_t m = data[(row - map.bounds.top) * intptr_t(mask->rowBytes) +
                               (col - map.bounds.left) * intptr_t(mask->colBytes)];
        coverage = (coverage * m + 127) / 255;
    }
    return coverage;
}
}  // namespace

bool PixelMapToBgr(const PSPixelMap& map, const VRect& source, std::vector<uint8_t>* bgr, int32_t* width,
                   int32_t* height) {
    const int samples = SamplesOfMode(map.imageMode);
    if (samples == 0 || map.planeBytes != 1 || map.colBytes < samples || map.baseAddr == nullptr) return false;
    const int32_t top = source.top > map.bounds.top ? source.top : map.bounds.top;
    const int32_t left = source.left > map.bounds.left ? source.left : map.bounds.left;
    const int32_t bottom = source.bottom < map.bounds.bottom ? source.bottom : map.bounds.bottom;
    const int32_t right = source.right < map.bounds.right ? source.right : map.bounds.right;
    *width = right > left ? right - left : 0;
    *height = bottom > top ? bottom - top : 0;
    const size_t stride = (size_t(*width) * 3 + 3) & ~size_t(3);
    bgr->assign(stride * size_t(*height), 0);
    const uint8_t* base = static_cast<const uint8_t*>(map.baseAddr);
    for (int32_t row = top; row < bottom; ++row) {
        uint8_t* out = bgr->data() + size_t(row - top) * stride;
        for (int32_t col = left; col < right; ++col, out += 3) {
            const uint8_t* p = base + (row - map.bounds.top) * intptr_t(map.rowBytes) +
                               (col - map.bounds.left) * intptr_t(map.colBytes);
            int red, green, blue;
            if (samples == 1) {
                red = green = blue = p[0];
            } else if (samples == 3) {
                red = p[0], green = p[1], blue = p[2];
            } else {
                red = p[0] * p[3] / 255, green = p[1] * p[3] / 255, blue = p[2] * p[3] / 255;
            }
            const int coverage = map.masks != nullptr ? Coverage(map, row, col) : 255;
            if (coverage < 255) {
                const bool light = ((row / kCheckerSquare) + (col / kCheckerSquare)) % 2 == 0;
                const int back = light ? 255 : 204;
                red = (red * coverage + back * (255 - coverage) + 127) / 255;
                green = (green * coverage + back * (255 - coverage) + 127) / 255;
                blue = (blue * coverage + back * (255 - coverage) + 127) / 255;
            }
            out[0] = uint8_t(blue);
            out[1] = uint8_t(green);
            out[2] = uint8_t(red);
        }
    }
    return true;
}
