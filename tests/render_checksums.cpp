// Renders a fixed table of cases through RunHalftone and prints one line per
// case: name, FNV-1a 64 checksum of the output buffer, result code. Every
// build (native, 32- and 64-bit Windows) must print the same lines.
//
//   render_checksums               print the lines
//   render_checksums --check FILE  compare with FILE, list the cases that differ
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/FilterParameters.h"
#include "screens/Screens.h"
#include "tests/TestHost.h"

namespace {

constexpr int kWidth = 97;
constexpr int kHeight = 61;

constexpr Fixed Dpi(int whole, int fraction16 = 0) { return Fixed(whole) * 65536 + fraction16; }

struct Row {
    const char* name;
    int16_t mode;
    int planes;
    Fixed resolution;
    const char* settings;  // "field=value ..." by the parameter table's field names
    Rect rect;             // processing rectangle; all zero means the whole image
};

// Each row is rendered with both screen types.
const Row kRows[] = {
    {"gray8-default", plugInModeGrayScale, 1, Dpi(72), "", {}},
    {"rgb8-300dpi", plugInModeRGBColor, 3, Dpi(300), "lines=40", {}},
    {"cmyk8-spot-mixed-angles", plugInModeCMYKColor, 5, Dpi(300), "lines=40 angle1=15 angle2=75 angle3=0 angle4=45", {}},
    {"gray8-alpha", plugInModeGrayScale, 2, Dpi(150), "lines=25", {}},
    {"gray16", plugInModeGray16, 1, Dpi(300), "lines=40", {}},
    {"rgb16-aa4", plugInModeRGB48, 3, Dpi(300), "lines=40 antialias=1 aaQuality=4", {}},
    {"rgb8-aa2", plugInModeRGBColor, 3, Dpi(150), "lines=25 antialias=1 aaQuality=2", {}},
    {"gray8-aa4", plugInModeGrayScale, 1, Dpi(150), "lines=25 antialias=1 aaQuality=4", {}},
    {"gray8-aa16", plugInModeGrayScale, 1, Dpi(150), "lines=25 antialias=1 aaQuality=16", {}},
    {"rgb8-invert", plugInModeRGBColor, 3, Dpi(150), "lines=25 invert=1", {}},
    {"rgb8-accurate-density", plugInModeRGBColor, 3, Dpi(150), "lines=25 accurateDensity=1", {}},
    {"gray8-angle0", plugInModeGrayScale, 1, Dpi(150), "lines=25 angle1=0", {}},
    {"gray8-angle15", plugInModeGrayScale, 1, Dpi(150), "lines=25 angle1=15", {}},
    {"gray8-angle90", plugInModeGrayScale, 1, Dpi(150), "lines=25 angle1=90", {}},
    {"gray8-angle135", plugInModeGrayScale, 1, Dpi(150), "lines=25 angle1=135", {}},
    {"gray8-angle179-accurate", plugInModeGrayScale, 1, Dpi(150), "lines=25 angle1=179 accurateDensity=1", {}},
    {"gray8-offset-scale", plugInModeGrayScale, 1, Dpi(150), "lines=25 offsetX=-100 offsetY=100 scale=50", {}},
    {"rgb8-offset-scale-density-50", plugInModeRGBColor, 3, Dpi(150), "lines=25 offsetX=37 offsetY=-13 scale=100 density=-50", {}},
    {"gray8-density+50", plugInModeGrayScale, 1, Dpi(150), "lines=25 density=50", {}},
    {"gray8-300.5dpi-accurate", plugInModeGrayScale, 1, Dpi(300, 0x8000), "lines=40 accurateDensity=1", {}},
    {"rgb8-subrect", plugInModeRGBColor, 3, Dpi(150), "lines=25 offsetX=5 angle2=30", {9, 13, 50, 80}},
    // Cells larger than a row band and windows wider than the image, with
    // many sub-samples.
    {"cmyk8-spots-aa8-accurate-big-cells", plugInModeCMYKColor, 6, Dpi(300),
     "lines=20 antialias=1 aaQuality=8 accurateDensity=1 angle1=15 angle2=75 angle3=0 angle4=45", {}},
    {"gray16-aa16-invert", plugInModeGray16, 1, Dpi(300), "lines=30 antialias=1 aaQuality=16 invert=1", {}},
    {"rgb16-alpha-aa3-density-scale", plugInModeRGB48, 4, Dpi(600), "lines=60 antialias=1 aaQuality=3 density=20 scale=30", {}},
    {"gray8-aa12-offset-angle60", plugInModeGrayScale, 1, Dpi(150), "lines=10 antialias=1 aaQuality=12 offsetX=-7 offsetY=3 angle1=60", {}},
    {"rgb8-aa5-subrect-invert", plugInModeRGBColor, 3, Dpi(300), "lines=45 antialias=1 aaQuality=5 invert=1 angle1=170", {3, 2, 58, 95}},
    // Cells many times the image, whose thresholds the image reads only in part.
    {"gray8-huge-cell-aa4", plugInModeGrayScale, 1, Dpi(600), "lines=2 scale=50 antialias=1 aaQuality=4", {}},
    {"gray8-huge-cell-offset", plugInModeGrayScale, 1, Dpi(300), "lines=1 density=30 offsetX=20 offsetY=-30 angle1=30", {}},
    {"rgb8-huge-cell-aa3-invert-subrect", plugInModeRGBColor, 3, Dpi(400),
     "lines=1 antialias=1 aaQuality=3 invert=1 density=-30 angle1=20 angle2=70", {5, 7, 40, 90}},
    {"gray16-huge-cell-aa8-accurate", plugInModeGray16, 1, Dpi(250),
     "lines=1 antialias=1 aaQuality=8 accurateDensity=1 angle1=10 density=25", {}},
};

// Gradients in different directions per channel, a fine checkerboard patch,
// and a bit pattern in the extra channels; integer arithmetic only.
uint16_t Sample8(int x, int y, int c) {
    if (x >= 60 && x < 84 && y >= 8 && y < 32 && c < 4) return ((x / 2 + y / 2) & 1) ? 230 : 20;
    switch (c) {
    case 0: return uint16_t(x * 255 / (kWidth - 1));
    case 1: return uint16_t(y * 255 / (kHeight - 1));
    case 2: return uint16_t((x + y) * 255 / (kWidth + kHeight - 2));
    case 3: return uint16_t(255 - x * y * 255 / ((kWidth - 1) * (kHeight - 1)));
    default: return uint16_t(((x ^ y) & 15) * 17);
    }
}

uint16_t Sample16(int x, int y, int c) {
    const int value = Sample8(x, y, c) * 128 + (x * 7 + y * 13) % 128;
    return uint16_t(value > 32768 ? 32768 : value);
}

bool ApplySettings(FilterParameters* block, const char* settings) {
    std::istringstream words(settings);
    std::string word;
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals == std::string::npos) return false;
        const std::string field = word.substr(0, equals);
        const ParameterInfo* found = nullptr;
        for (const ParameterInfo& info : kParameterTable)
            if (field == info.field) found = &info;
        if (found == nullptr) return false;
        ParameterField(*block, *found) = int16_t(std::stoi(word.substr(equals + 1)));
    }
    return true;
}

uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string RenderCase(const Row& row, int16_t type) {
    TestHost host(row.mode, row.planes, kWidth, kHeight);
    host.record.imageHRes = row.resolution;
    host.record.imageVRes = row.resolution;
    SetDefaultParameters(&host.parameters, row.resolution);
    host.parameters.type = type;
    char line[160];
    if (!ApplySettings(&host.parameters, row.settings)) {
        std::snprintf(line, sizeof line, "%s-%s bad-settings", kScreenTypeNames[type], row.name);
        return line;
    }
    const Rect whole{};
    if (std::memcmp(&row.rect, &whole, sizeof whole) != 0) host.instance.processRect = row.rect;
    const bool wide = host.depth() == 2;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            for (int c = 0; c < row.planes; c++) host.SetIn(x, y, c, wide ? Sample16(x, y, c) : Sample8(x, y, c));

    RunHalftone(&host.instance);

    std::snprintf(line, sizeof line, "%s-%s %016" PRIx64 " %d", kScreenTypeNames[type], row.name,
                  Fnv1a64(host.output), int(host.result));
    return line;
}

std::vector<std::string> RenderAll() {
    std::vector<std::string> lines;
    for (int16_t type = 0; type < 2; type++)
        for (const Row& row : kRows) lines.push_back(RenderCase(row, type));
    return lines;
}

std::string NameOf(const std::string& line) { return line.substr(0, line.find(' ')); }

int Check(const char* path, const std::vector<std::string>& lines) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        std::fprintf(stderr, "render_checksums: cannot read %s\n", path);
        return 2;
    }
    std::map<std::string, std::string> expected;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty() && line[0] != '#') expected[NameOf(line)] = line;
    }
    std::fclose(file);

    int differing = 0;
    for (const std::string& line : lines) {
        auto it = expected.find(NameOf(line));
        if (it == expected.end()) {
            std::printf("not in %s: %s\n", path, line.c_str());
            differing++;
        } else {
            if (it->second != line) {
                std::printf("differs: %s (expected %s)\n", line.c_str(), it->second.c_str());
                differing++;
            }
            expected.erase(it);
        }
    }
    for (const auto& missing : expected) {
        std::printf("no longer rendered: %s\n", missing.second.c_str());
        differing++;
    }
    if (differing != 0) {
        std::printf("%d of %zu cases differ from %s\n", differing, lines.size(), path);
        return 1;
    }
    std::printf("all %zu cases match %s\n", lines.size(), path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return Check(argv[2], RenderAll());
    if (argc != 1) {
        std::fprintf(stderr, "usage: render_checksums [--check FILE]\n");
        return 2;
    }
    for (const std::string& line : RenderAll()) std::printf("%s\n", line.c_str());
    return 0;
}
