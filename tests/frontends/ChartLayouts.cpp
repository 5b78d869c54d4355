#include "tests/frontends/ChartLayouts.h"

#include <cstdlib>
#include <cstring>

#include "cli/TestChart.h"

namespace {
struct Layout {
    ColourModel model;
    bool alpha;
    int bits;
};

bool ParseLayout(const std::string& name, Layout* layout) {
    const bool gray = name.rfind("gray", 0) == 0;
    if (!gray && name.rfind("rgb", 0) != 0) return false;
    std::string rest = name.substr(gray ? 4 : 3);
    layout->model = gray ? ColourModel::Gray : ColourModel::Rgb;
    layout->alpha = !rest.empty() && rest[0] == 'a';
    if (layout->alpha) rest = rest.substr(1);
    if (rest != "8" && rest != "16") return false;
    layout->bits = std::atoi(rest.c_str());
    return true;
}

void SetSample16(Image* image, size_t at, uint32_t value) {
    if (image->bitsPerSample == 8) {
        image->pixels[at] = uint8_t(value / 257u);
    } else {
        const uint16_t sample = uint16_t(value);
        std::memcpy(&image->pixels[2 * at], &sample, 2);
    }
}

Image Relaid(const Image& chart, const Layout& layout) {
    Image image = WithLayout(chart);
    image.model = layout.model;
    image.colourChannels = layout.model == ColourModel::Gray ? 1 : 3;
    image.channels = image.colourChannels + (layout.alpha ? 1 : 0);
    image.bitsPerSample = layout.bits;
    image.pixels.assign(ImageRowBytes(image) * size_t(image.height), 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* rgb = &chart.pixels[(size_t(y) * size_t(chart.width) + size_t(x)) * 3];
            const size_t first = (size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels);
            // Deep samples between the 8-bit steps, alike in no two neighbours.
            const uint32_t fine = layout.bits == 16 ? uint32_t(x * 7 + y * 13) % 257u : 0u;
            for (int c = 0; c < image.colourChannels; ++c) {
                const uint32_t value = image.colourChannels == 1 ? (rgb[0] * 299u + rgb[1] * 587u + rgb[2] * 114u) / 1000u
                                                                 : rgb[c];
                SetSample16(&image, first + size_t(c), value * 257u + (value < 255 ? fine : 0u));
            }
            if (layout.alpha) SetSample16(&image, first + size_t(image.colourChannels), uint32_t(x * 65535 / (image.width - 1)));
        }
    ConvertImageFormat(&image, FileFormat::Png);
    return image;
}
}  // namespace

uint32_t Sample16(const Image& image, int x, int y, int c) {
    const bool hasAlpha = image.channels > image.colourChannels;
    int channel = c;
    if (c == 3) {
        if (!hasAlpha) return 65535;
        channel = image.colourChannels;
    } else if (image.colourChannels == 1) {
        channel = 0;
    }
    const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels) + size_t(channel);
    if (image.bitsPerSample == 8) return uint32_t(image.pixels[at]) * 257u;
    uint16_t value;
    std::memcpy(&value, &image.pixels[2 * at], 2);
    return value;
}

bool ChartInLayout(const std::string& name, int width, int height, bool flat, Image* image) {
    Layout layout;
    if (!ParseLayout(name, &layout)) return false;
    Image chart;
    DrawTestChart(width, height, &chart);
    if (flat) std::memset(chart.pixels.data(), 128, chart.pixels.size());
    *image = Relaid(chart, layout);
    return true;
}
