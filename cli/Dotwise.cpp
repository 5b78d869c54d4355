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
#include <new>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/DisplayPixels.h"
#include "cli/PluginHost.h"
#include "cli/PluginLoader.h"
#include "cli/Preset.h"
#include "cli/PrintLook.h"
#include "cli/VectorDots.h"
#include "resources/ProductInfo.h"

volatile std::sig_atomic_t cancelRequested = 0;

namespace {
void OnSignal(int) { cancelRequested = 1; }
bool MayFinish() { return cancelRequested == 0; }
bool StopRequested() { return cancelRequested != 0; }

std::string DpiText(double dpi) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", dpi);
    return text;
}

FileOutcome WriteVectorOutput(const CommandLine& line, const Descriptor& settings, const Image& image,
                              Fixed horizontal, Fixed vertical, const std::string& output, VectorKind kind) {
    if (line.hasRect) return FileOutcome{kExitBadArguments, "--rect: vector outputs take the whole image"};
    if (!line.savePreset.empty())
        return FileOutcome{kExitBadArguments, "--save-preset: vector outputs do not run the plug-in, which records it"};
    const FilterParameters parameters = ParametersFromSettings(settings, horizontal);
    const std::string refusal = VectorRefusal(parameters);
    if (!refusal.empty()) return FileOutcome{kExitBadArguments, output + ": " + refusal};
    Rgb8 inks[4];
    std::string error;
    if (!SolidInkColours(line.print, &inks, &error)) return FileOutcome{kExitBadArguments, error};
    const VectorDots dots = PlanVectorDots(image, parameters, ResolutionToDouble(horizontal), inks);
    switch (WriteVectorDots(output, kind, dots, ResolutionToDouble(horizontal), ResolutionToDouble(vertical), &error,
                            MayFinish)) {
        case VectorResult::Written: return FileOutcome{kExitOk, ""};
        case VectorResult::Cancelled: return FileOutcome{kExitCancelled, "cancelled; nothing was written"};
        case VectorResult::OutOfMemory: return FileOutcome{kExitRenderFailed, "out of memory"};
        default: return FileOutcome{kExitBadOutput, error};
    }
}

// Why --save-preset may not write where it points: a file the run reads or
// the image it writes; empty when it may.
std::string PresetClash(const CommandLine& line, const std::string& input, const std::string& output) {
    const std::string& preset = line.savePreset;
    const std::string own = "; the preset needs a file of its own";
    if (SameFile(preset, output, 1)) return "--save-preset: " + preset + " is the output image" + own;
    if (SameFile(preset, input, 0)) return "--save-preset: " + preset + " is the input image" + own;
    if (!line.print.cmykProfile.empty() && SameFile(preset, line.print.cmykProfile, 0))
        return "--save-preset: " + preset + " is the --cmyk-profile" + own;
    return "";
}

int RunFilter(const CommandLine& line) {
    std::string error;
    // The preset first: a bad one is an argument error, whatever the image.
    Descriptor preset;
    if (!line.preset.empty() && !ReadPreset(line.preset, &preset, &error)) return Fail(kExitBadArguments, error);
    PluginMainProc pluginMain = nullptr;
    if (!LoadPluginEntry(line.plugin, &pluginMain, &error)) return Fail(kExitBadInput, error);
    const Descriptor settings = MergeSettings(preset, line);
    for (const std::string& ignored : IgnoredLookOptions(line.print)) Warn(ignored);
    if (line.batch.enabled) return RunBatch(line, settings, pluginMain);
    LimitPluginThreads(line.threads);
    const FileOutcome outcome =
        RunOneFile(line, settings, pluginMain, line.input, line.output, !line.quiet && isatty(STDERR_FILENO));
    if (!outcome.warning.empty()) Warn(outcome.warning);
    if (outcome.code != kExitOk) Fail(outcome.code, outcome.message);
    return outcome.code;
}
}  // namespace

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "dotwise: %s\n", message.c_str());
    return code;
}

void Warn(const std::string& message) { std::fprintf(stderr, "dotwise: warning: %s\n", message.c_str()); }

namespace {
FileOutcome RunOneFileWarning(const CommandLine& line, const Descriptor& settings, PluginMainProc pluginMain,
                              const std::string& input, const std::string& output, bool showProgress,
                              std::string* warning) {
    const auto fail = [](int code, const std::string& message) { return FileOutcome{code, message}; };
    // A read or separation that ends early for a stop is cancelled, whatever it says.
    const auto failUnlessStopped = [&fail](int code, const std::string& message) {
        return StopRequested() ? fail(kExitCancelled, "cancelled; nothing was written") : fail(code, message);
    };
    std::string error;
    if (line.print.enabled && !PrintLookAvailable())
        return fail(kExitBadArguments, "--print needs LittleCMS, which this build lacks (the Linux build has it)");
    const VectorKind vector = ChooseVectorKind(output, line.format);
    if (vector != VectorKind::None && !VectorOutputAvailable())
        return fail(kExitBadArguments, output + ": SVG and PDF outputs are written by the Linux build only");
    // What would be refused at the end is refused before the work.
    if (!line.savePreset.empty()) {
        const std::string clash = PresetClash(line, input, output);
        if (!clash.empty()) return fail(kExitBadArguments, clash);
    }
    for (const std::string& path : {output, line.savePreset}) {
        const std::string problem = path.empty() ? "" : OutputProblem(path);
        if (!problem.empty()) return fail(kExitBadOutput, problem);
    }
    Image image;
    if (!ReadImage(input, &image, &error, StopRequested)) return failUnlessStopped(kExitBadInput, error);
    if (line.print.enabled && !SeparateForPrint(&image, line.print, &error, warning, StopRequested))
        return failUnlessStopped(line.print.cmykProfile.empty() ? kExitBadInput : kExitBadArguments, error);
    if (!warning->empty()) *warning = input + ": " + *warning;

    Fixed horizontal = 0, vertical = 0;
    if (!ChooseResolution(line, image, &horizontal, &vertical)) {
        return fail(kExitBadInput, input + ": its resolution of " + DpiText(image.xDpi) + " x " +
                                       DpiText(image.yDpi) + " dpi is not above 0 and below 32768; give --resolution");
    }
    if (vector != VectorKind::None) return WriteVectorOutput(line, settings, image, horizontal, vertical, output, vector);

    const FileFormat outputFormat = ChooseOutputFormat(output, line.format, image.format);
    // The print look writes its inks where the output holds CMYK, else prints them on paper.
    const std::string direct = OutputRefusal(image, outputFormat);
    const bool composite = line.print.enabled && !direct.empty();
    const std::string refusal = composite ? OutputRefusal(CompositeLayout(image), outputFormat) : direct;
    if (!refusal.empty()) return fail(kExitBadArguments, output + ": " + refusal);
    PrintedInks printed;
    if (composite && !PreparePrintedInks(line.print, &printed, &error)) return fail(kExitBadArguments, error);

    Rect rect = {0, 0, int16_t(image.height), int16_t(image.width)};
    if (line.hasRect) {
        if (line.rectX + line.rectWidth > image.width || line.rectY + line.rectHeight > image.height) {
            return fail(kExitBadArguments,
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
    run.showProgress = showProgress;
    run.playback = &settings;
#ifdef _WIN32
    // The settings given become the dialog's starting point.
    run.showDialog = line.dialog;
    run.displayPixels = DisplayPixelsOnDevice;
#endif
    const OSErr result = RunPlugin(pluginMain, &run);
    if (result == userCanceledErr) return fail(kExitCancelled, "cancelled; nothing was written");
    if (result == memFullErr) return fail(kExitRenderFailed, "out of memory");
    if (result != noErr) return fail(kExitRenderFailed, "the render failed (error " + std::to_string(result) + ")");

    std::string presetText;
    if (!line.savePreset.empty()) {
        if (!run.hasRecorded) return fail(kExitRenderFailed, "the plug-in recorded no settings; no preset written");
        if (!PresetText(run.recorded, &presetText, &error)) return fail(kExitRenderFailed, error);
    }

    if (composite && !CompositeInks(&image, printed, StopRequested))
        return fail(kExitCancelled, "cancelled; nothing was written");
    ConvertImageFormat(&image, outputFormat);
    image.quality = line.quality;
    // Both files or neither. The preset goes first: put in place by a rename,
    // it can be taken back when the image then cannot be written (to a
    // stream, say).
    std::vector<OutputFile> files;
    if (!line.savePreset.empty()) {
        files.push_back({line.savePreset, [&presetText](int fd, std::string* reason) {
                             return WriteAllBytes(fd, presetText.data(), presetText.size(), reason);
                         }});
    }
    files.push_back({output, ImageFileWriter(image)});
    switch (WriteFilesAtomically(files, &error, MayFinish)) {
        case WriteOutcome::Written: return FileOutcome{kExitOk, ""};
        case WriteOutcome::Abandoned: return fail(kExitCancelled, "cancelled; nothing was written");
        default: return fail(kExitBadOutput, error);
    }
}
}  // namespace

FileOutcome RunOneFile(const CommandLine& line, const Descriptor& settings, PluginMainProc pluginMain,
                       const std::string& input, const std::string& output, bool showProgress) {
    std::string warning;
    FileOutcome outcome = RunOneFileWarning(line, settings, pluginMain, input, output, showProgress, &warning);
    outcome.warning = warning;
    return outcome;
}

FilterParameters ParametersFromSettings(const Descriptor& settings, Fixed resolution) {
    FilterParameters parameters;
    SetDefaultParameters(&parameters, resolution);
    for (const DescriptorItem& item : settings) {
        for (const ParameterInfo& info : kParameterTable) {
            if (info.scriptKey == 0 || info.scriptKey != item.key) continue;
            int32_t value = item.value;
            if (item.type == typeEnumerated)
                for (int16_t type = 0; type < 2; ++type)
                    if (uint32_t(item.value) == kScreenTypeEnumerators[type]) value = type;
            ParameterField(parameters, info) = int16_t(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
        }
    }
    return parameters;
}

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
    OpenClosedStandardDescriptors();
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
