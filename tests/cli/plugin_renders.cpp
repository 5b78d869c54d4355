// Runs `dotwise` over a fixed table of settings and image layouts on PAM
// files and prints one line per case: name, FNV-1a 64 checksum of the output
// file, exit code. The native build links the plug-in in; the Windows builds
// load the .8bf, so comparing their lines with the native build's golden file
// holds the real DLLs to the same pixels.
//
//   plugin_renders DOTWISE                         print the lines
//   plugin_renders --check FILE DOTWISE [AS PLUGIN] compare with FILE; with AS,
//       run a copy of DOTWISE named AS (a host name the plug-in knows) with
//       --plugin PLUGIN, over the first cases only
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/ImageIO.h"

namespace {
namespace fs = std::filesystem;

struct Layout {
    const char* name;
    ColourModel model;
    const char* tupleType;
    int channels;
    int bits;
};
const Layout kLayouts[] = {
    {"gray8", ColourModel::Gray, "GRAYSCALE", 1, 8},
    {"gray8-alpha", ColourModel::Gray, "GRAYSCALE_ALPHA", 2, 8},
    {"rgb8", ColourModel::Rgb, "RGB", 3, 8},
    {"rgba8", ColourModel::Rgb, "RGB_ALPHA", 4, 8},
    {"cmyk8-extra", ColourModel::Cmyk, "CMYK", 5, 8},
    {"gray16", ColourModel::Gray, "GRAYSCALE", 1, 16},
    {"rgb16", ColourModel::Rgb, "RGB", 3, 16},
    {"cmyk16-extra", ColourModel::Cmyk, "CMYK", 5, 16},
};

struct Case {
    const char* name;
    const char* layout;
    std::vector<std::string> arguments;
};
const Case kCases[] = {
    {"gray8-dot1", "gray8", {}},
    {"rgb8-dot2-fireworks-premiere", "rgb8", {"--type", "dot2", "--lines", "30"}},
    {"gray8-dot2", "gray8", {"--type", "dot2"}},
    {"gray8-alpha-dot1-aa4", "gray8-alpha", {"--lines", "25", "--antialias", "--aa-quality", "4"}},
    {"gray8-alpha-dot2-aa", "gray8-alpha", {"--type", "dot2", "--antialias"}},
    {"rgb8-dot1-angles", "rgb8", {"--lines", "30", "--angles", "15,45,75,0"}},
    {"rgb8-dot2-invert", "rgb8", {"--type", "dot2", "--invert"}},
    {"rgba8-dot1-accurate", "rgba8", {"--lines", "25", "--angles", "30", "--accurate-density"}},
    {"rgba8-dot2-offset-scale", "rgba8", {"--type", "dot2", "--offset", "5,-7", "--scale", "20"}},
    {"cmyk8-extra-dot1", "cmyk8-extra", {"--lines", "30", "--angles", "15,75,0,45"}},
    {"cmyk8-extra-dot2-aa-density", "cmyk8-extra", {"--type", "dot2", "--antialias", "--density", "10", "--angles", "45"}},
    {"gray16-dot1-aa", "gray16", {"--lines", "25", "--antialias"}},
    {"gray16-dot2-rect", "gray16", {"--type", "dot2", "--rect", "8,4,40,30"}},
    {"rgb16-dot1-rect-offset", "rgb16", {"--rect", "10,10,30,20", "--offset", "3,3", "--invert"}},
    {"rgb16-dot2-accurate-invert", "rgb16", {"--type", "dot2", "--accurate-density", "--invert", "--lines", "20"}},
    {"cmyk16-extra-dot1-aa", "cmyk16-extra", {"--lines", "30", "--angles", "15,75,0,45", "--antialias"}},
    {"cmyk16-extra-dot2-density", "cmyk16-extra", {"--type", "dot2", "--density", "-10", "--lines", "25", "--angles", "45"}},
    // Screens the block cannot hold, through the engine directly.
    {"rgb8-dot1-rulings-decimals", "rgb8", {"--lines", "30,25.5,20", "--angles", "22.5,52.5,7.5", "--accurate-density"}},
    {"cmyk16-extra-dot2-decimals-aa", "cmyk16-extra", {"--type", "dot2", "--lines", "150,133.5", "--resolution", "1200", "--angles", "15.5,75.25,0,45.75", "--antialias"}},
};
constexpr int kHostCases = 2;  // the cases a renamed host runs

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Gradients in different directions per channel, pseudo-random extra channels.
Image MakeInput(const Layout& layout) {
    Image image;
    image.format = FileFormat::Pam;
    image.model = layout.model;
    image.pamTupleType = layout.tupleType;
    image.width = kWidth;
    image.height = kHeight;
    image.channels = layout.channels;
    image.colourChannels = layout.model == ColourModel::Gray ? 1 : layout.model == ColourModel::Rgb ? 3 : 4;
    image.bitsPerSample = layout.bits;
    image.pixels.resize(ImageRowBytes(image) * kHeight);
    const uint32_t maximum = layout.bits == 16 ? 65535u : 255u;
    uint32_t seed = 1234567u;
    size_t i = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < layout.channels; ++c, ++i) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t ramp = c % 2 == 0 ? uint32_t(x) * maximum / (kWidth - 1)
                                                 : uint32_t(kHeight - 1 - y) * maximum / (kHeight - 1);
                const uint32_t value = c < image.colourChannels ? ramp : (seed >> 8) % (maximum + 1);
                if (layout.bits == 16) {
                    const uint16_t sample = uint16_t(value);
                    std::memcpy(&image.pixels[2 * i], &sample, 2);
                } else {
                    image.pixels[i] = uint8_t(value);
                }
            }
    return image;
}

uint64_t FileChecksum(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    uint64_t hash = 14695981039346656037ull;
    char byte;
    while (file.get(byte)) hash = (hash ^ uint8_t(byte)) * 1099511628211ull;
    return hash;
}

int Run(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
#ifdef _WIN32
    std::vector<std::string> quoted;
    for (const std::string& argument : all)
        quoted.push_back(argument.find(' ') == std::string::npos ? argument : "\"" + argument + "\"");
    std::vector<const char*> argv;
    for (const std::string& argument : quoted) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return int(_spawnv(_P_WAIT, program.c_str(), argv.data()));
#else
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

// The lines of the cases, from `dotwise` at `program`; `extra` goes before
// the case's own arguments.
std::vector<std::string> RenderAll(const std::string& program, const std::vector<std::string>& extra, int cases,
                                   const fs::path& folder) {
    for (const Layout& layout : kLayouts) {
        std::string error;
        const std::string path = (folder / (std::string(layout.name) + ".pam")).string();
        if (WriteImageAtomically(path, MakeInput(layout), &error) != WriteOutcome::Written) {
            std::fprintf(stderr, "plugin_renders: %s\n", error.c_str());
            return {};
        }
    }
    std::vector<std::string> lines;
    for (int k = 0; k < cases; ++k) {
        const Case& c = kCases[k];
        const std::string output = (folder / (std::string(c.name) + ".pam")).string();
        std::vector<std::string> arguments = {"--quiet", "--resolution", "150"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back((folder / (std::string(c.layout) + ".pam")).string());
        arguments.push_back(output);
        const int code = Run(program, arguments);
        char line[160];
        std::snprintf(line, sizeof line, "%s %016" PRIx64 " %d", c.name, code == 0 ? FileChecksum(output) : 0, code);
        lines.push_back(line);
    }
    return lines;
}

int Check(const char* path, const std::vector<std::string>& lines) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "plugin_renders: cannot read %s\n", path);
        return 2;
    }
    std::map<std::string, std::string> golden;
    std::string line;
    while (std::getline(file, line))
        if (!line.empty() && line[0] != '#') golden[line.substr(0, line.find(' '))] = line;
    int differing = 0;
    for (const std::string& actual : lines) {
        const std::string name = actual.substr(0, actual.find(' '));
        const auto found = golden.find(name);
        if (found == golden.end() || found->second != actual) {
            std::fprintf(stderr, "differs: %s (golden: %s)\n", actual.c_str(),
                         found == golden.end() ? "missing" : found->second.c_str());
            ++differing;
        }
    }
    if (lines.empty()) return 1;
    std::printf("%zu cases, %d differ\n", lines.size(), differing);
    return differing == 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    const bool check = argc >= 4 && std::strcmp(argv[1], "--check") == 0;
    if (!(argc == 2 && argv[1][0] != '-') && !(check && (argc == 4 || argc == 6))) {
        std::fprintf(stderr, "usage: plugin_renders [--check FILE] DOTWISE [AS PLUGIN]\n");
        return 2;
    }
    std::error_code ignored;
    fs::path folder = fs::temp_directory_path() / ("dotwise-renders-" + std::to_string(
#ifdef _WIN32
                                                                           _getpid()
#else
                                                                           getpid()
#endif
                                                                               ));
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    std::string program = argv[check ? 3 : 1];
    std::vector<std::string> extra;
    int cases = int(sizeof kCases / sizeof kCases[0]);
    if (argc == 6) {
        // The plug-in tells hosts apart by the executable's name.
        const fs::path renamed = folder / argv[4];
        fs::copy_file(program, renamed, fs::copy_options::overwrite_existing);
        program = renamed.string();
        extra = {"--plugin", argv[5]};
        cases = kHostCases;
    }
    const std::vector<std::string> lines = RenderAll(program, extra, cases, folder);
    int code = 0;
    if (check) {
        code = Check(argv[2], lines);
    } else {
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        code = lines.empty() ? 1 : 0;
    }
    fs::remove_all(folder, ignored);
    return code;
}
