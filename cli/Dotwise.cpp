#include "cli/Dotwise.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/PluginHost.h"
#include "cli/PluginLoader.h"
#include "cli/Preset.h"
#include "resources/ProductInfo.h"

volatile std::sig_atomic_t cancelRequested = 0;

namespace {
void OnSignal(int) { cancelRequested = 1; }
bool MayFinish() { return cancelRequested == 0; }

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "dotwise: %s\n", message.c_str());
    return code;
}

std::string DpiText(double dpi) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", dpi);
    return text;
}

int RunFilter(const CommandLine& line) {
    std::string error;
    // The preset first: a bad one is an argument error, whatever the image.
    Descriptor preset;
    if (!line.preset.empty() && !ReadPreset(line.preset, &preset, &error)) return Fail(kExitBadArguments, error);
    PluginMainProc pluginMain = nullptr;
    if (!LoadPluginEntry(line.plugin, &pluginMain, &error)) return Fail(kExitBadInput, error);
    Image image;
    if (!ReadImage(line.input, &image, &error)) return Fail(kExitBadInput, error);
    if (NameContradictsFormat(line.output, image.format)) {
        return Fail(kExitBadArguments, line.output + ": the output keeps the input's format; give it a " +
                                           FormatExtensions(image.format) + " name");
    }

    Fixed horizontal = 0, vertical = 0;
    if (!ChooseResolution(line, image, &horizontal, &vertical)) {
        return Fail(kExitBadInput, line.input + ": its resolution of " + DpiText(image.xDpi) + " x " +
                                       DpiText(image.yDpi) + " dpi is not above 0 and below 32768; give --resolution");
    }

    Rect rect = {0, 0, int16_t(image.height), int16_t(image.width)};
    if (line.hasRect) {
        if (line.rectX + line.rectWidth > image.width || line.rectY + line.rectHeight > image.height) {
            return Fail(kExitBadArguments,
                        "--rect: " + std::to_string(line.rectX) + "," + std::to_string(line.rectY) + "," +
                            std::to_string(line.rectWidth) + "," + std::to_string(line.rectHeight) +
                            " does not lie inside the " + std::to_string(image.width) + " x " +
                            std::to_string(image.height) + " image");
        }
        rect = {int16_t(line.rectY), int16_t(line.rectX), int16_t(line.rectY + line.rectHeight),
                int16_t(line.rectX + line.rectWidth)};
    }

    PluginRun run{};
    run.image = &image;
    run.filterRect = rect;
    run.horizontalResolution = horizontal;
    run.verticalResolution = vertical;
    run.showProgress = !line.quiet && isatty(STDERR_FILENO);
    const Descriptor settings = MergeSettings(preset, line);
    run.playback = &settings;
    const OSErr result = RunPlugin(pluginMain, &run);
    if (result == userCanceledErr) return Fail(kExitCancelled, "cancelled; nothing was written");
    if (result == memFullErr) return Fail(kExitRenderFailed, "out of memory");
    if (result != noErr) return Fail(kExitRenderFailed, "the render failed (error " + std::to_string(result) + ")");

    std::string presetText;
    if (!line.savePreset.empty()) {
        if (!run.hasRecorded) return Fail(kExitRenderFailed, "the plug-in recorded no settings; no preset written");
        if (!PresetText(run.recorded, &presetText, &error)) return Fail(kExitRenderFailed, error);
    }

    switch (WriteImageAtomically(line.output, image, &error, MayFinish)) {
        case WriteOutcome::Written: break;
        case WriteOutcome::Abandoned: return Fail(kExitCancelled, "cancelled; nothing was written");
        case WriteOutcome::Failed: return Fail(kExitBadOutput, error);
    }
    if (!line.savePreset.empty()) {
        std::ofstream file(line.savePreset, std::ios::binary | std::ios::trunc);
        file << presetText;
        file.close();
        if (!file) return Fail(kExitBadOutput, line.savePreset + ": the preset cannot be written");
    }
    return kExitOk;
}
}  // namespace

bool ChooseResolution(const CommandLine& line, const Image& image, Fixed* horizontal, Fixed* vertical) {
    if (line.hasResolution) {
        *horizontal = *vertical = line.resolution;
        return true;
    }
    if (!image.hasResolution) {
        *horizontal = *vertical = Fixed(72) << 16;
        return true;
    }
    return ResolutionToFixed(image.xDpi, horizontal) && ResolutionToFixed(image.yDpi, vertical);
}

int RunDotwise(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, &line, &error)) return Fail(kExitBadArguments, error);
    if (line.help) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitOk;
    }
    if (line.version) {
        std::printf("dotwise %s\n", DW_PRODUCT_VERSION);
        return kExitOk;
    }

    // From here a Ctrl+C only raises the flag, so the run can end cleanly and
    // leave no temporary file behind.
#ifdef _WIN32
    // The C runtime turns Ctrl+C into SIGINT on a thread of its own.
    void (*previousInterrupt)(int) = std::signal(SIGINT, OnSignal);
    void (*previousTerminate)(int) = std::signal(SIGTERM, OnSignal);
#else
    struct sigaction action = {};
    struct sigaction previousInterrupt = {}, previousTerminate = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
#endif
    int code;
    try {
        code = RunFilter(line);
    } catch (const std::bad_alloc&) {
        code = Fail(kExitRenderFailed, "out of memory");
    }
#ifdef _WIN32
    std::signal(SIGINT, previousInterrupt);
    std::signal(SIGTERM, previousTerminate);
#else
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
#endif
    return code;
}
