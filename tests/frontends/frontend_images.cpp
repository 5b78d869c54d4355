// The images of the GEGL and GIMP tests, and their comparisons.
//
//   frontend_images chart LAYOUT OUT.png [WIDTH HEIGHT]
//       the test chart as LAYOUT: gray8, gray16, rgb8, rgb16, with "a" for
//       alpha (graya8, rgba16, ...); 16-bit samples are not multiples of 257,
//       and alpha is a ramp, so both survive only when passed through.
//   frontend_images flat LAYOUT OUT.png WIDTH HEIGHT
//       a flat middle grey
//   frontend_images same EXPECTED ACTUAL [--only X,Y,W,H | --except X,Y,W,H]
//       exit 0 when the pixels are the same, gray taken as equal RGB,
//       8-bit samples as 16-bit ones times 257, no alpha as opaque; else
//       exit 1 with the count and the first difference
//   frontend_images dots SCREENSHOT.png MINIMUM
//       exit 0 when the screenshot holds at least MINIMUM pure black and as
//       many pure white pixels: a flat grey screened without anti-aliasing
//       is nothing else, and a dialog of grey controls has few of either
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/ImageIO.h"
#include "cli/TestChart.h"
#include "tests/frontends/ChartLayouts.h"

namespace {
bool ParseRect(const char* text, int rect[4]) {
    return std::sscanf(text, "%d,%d,%d,%d", &rect[0], &rect[1], &rect[2], &rect[3]) == 4;
}

int Write(const std::string& path, const Image& image) {
    std::string error;
    if (WriteImageAtomically(path, image, &error) != WriteOutcome::Written) {
        std::fprintf(stderr, "frontend_images: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

bool Read(const std::string& path, Image* image) {
    std::string error;
    if (ReadImage(path, image, &error)) return true;
    std::fprintf(stderr, "frontend_images: %s\n", error.c_str());
    return false;
}

int Same(int argc, char** argv) {
    Image expected, actual;
    if (!Read(argv[2], &expected) || !Read(argv[3], &actual)) return 2;
    if (expected.width != actual.width || expected.height != actual.height) {
        std::fprintf(stderr, "%s is %d x %d, %s %d x %d\n", argv[2], expected.width, expected.height, argv[3],
                     actual.width, actual.height);
        return 1;
    }
    int rect[4] = {0, 0, expected.width, expected.height};
    bool only = true;
    if (argc == 6) {
        only = std::strcmp(argv[4], "--only") == 0;
        if ((!only && std::strcmp(argv[4], "--except") != 0) || !ParseRect(argv[5], rect)) return 2;
    }
    long differences = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const bool inside = x >= rect[0] && x < rect[0] + rect[2] && y >= rect[1] && y < rect[1] + rect[3];
            if (inside != only) continue;
            for (int c = 0; c < 4; ++c) {
                const uint32_t a = Sample16(expected, x, y, c), b = Sample16(actual, x, y, c);
                if (a == b) continue;
                if (differences++ == 0)
                    std::fprintf(stderr, "first difference at %d,%d channel %d: %u, not %u\n", x, y, c, b, a);
            }
        }
    if (differences == 0) return 0;
    std::fprintf(stderr, "%s and %s: %ld samples differ\n", argv[2], argv[3], differences);
    return 1;
}

int Dots(char** argv) {
    Image shot;
    if (!Read(argv[2], &shot)) return 2;
    const long minimum = std::atol(argv[3]);
    long black = 0, white = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            bool allBlack = true, allWhite = true;
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = Sample16(shot, x, y, c);
                allBlack = allBlack && v == 0;
                allWhite = allWhite && v == 65535;
            }
            black += allBlack;
            white += allWhite;
        }
    std::printf("%s: %ld black and %ld white pixels\n", argv[2], black, white);
    return black >= minimum && white >= minimum ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command == "chart" && (argc == 4 || argc == 6)) || (command == "flat" && argc == 6)) {
        Image image;
        const int width = argc == 6 ? std::atoi(argv[4]) : 320, height = argc == 6 ? std::atoi(argv[5]) : 240;
        if (width < kChartMinimumSide || height < kChartMinimumSide ||
            !ChartInLayout(argv[2], width, height, command == "flat", &image))
            return 2;
        return Write(argv[3], image);
    }
    if (command == "same" && (argc == 4 || argc == 6)) return Same(argc, argv);
    if (command == "dots" && argc == 4) return Dots(argv);
    std::fputs("usage: frontend_images chart|flat LAYOUT OUT.png [WIDTH HEIGHT]\n"
               "       frontend_images same EXPECTED ACTUAL [--only|--except X,Y,W,H]\n"
               "       frontend_images dots SCREENSHOT MINIMUM\n",
               stderr);
    return 2;
}
