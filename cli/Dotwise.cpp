#include "cli/Dotwise.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/DisplayPixels.h"
#include "cli/PluginHost.h"
#include "cli/PluginLoader.h"
#include "cli/Preset.h"
#include "cli/PrintLook.h"
#include "cli/VectorDots.h"
#include "core/ScreenSettings.h"
#include "resources/ProductInfo.h"

volatile std::sig_atomic_t cancelRequested = 0;

namespace {
void OnSignal(int) { cancelRequested = 1; }
bool MayFinish() { return cancelRequested == 0; }
bool SignalledToStop() { return cancelRequested != 0; }

std::string DpiText(double dpi) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", dpi);
    return text;
}

// A number as a person writes it: 1.2, 72, 5.66.
std::string Number(double value) {
    std::string text = DpiText(value);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

std::mutex warningLock;
std::set<std::string> warningsGiven;  // this run's, so that a batch gives each once

// Why OUTPUT's name cannot say its format: an extension that names none.
std::string OutputNameRefusal(const CommandLine& line) {
    const std::string extension = Extension(line.output);
    FileFormat format;
    if (!line.format.empty() || line.output == "-" || extension.empty() || FormatForName(extension, &format) ||
        IsVectorFormatName(extension))
        return "";
    return line.output + ": ." + extension + " is not an output format (" + OutputFormatNames() +
           "); end OUTPUT in one of these, or give --format";
}

// The resolution the screens see: PX times the ruling with --cell, else the image's.
bool ScreenResolution(const CommandLine& line, double lines, Fixed image, Fixed* screen) {
    if (line.cell <= 0.0) {
        *screen = image;
        return true;
    }
    return ResolutionToFixed(line.cell * lines, screen);
}

std::string RangeOf(const ParameterInfo& info) {
    return std::to_string(info.minimum) + ".." + std::to_string(info.maximum);
}

bool Given(const CommandLine& line, size_t offset) {
    for (int row = 0; row < kParameterCount; ++row)
        if (kParameterTable[row].offset == offset) return line.given[row];
    return false;
}

// True when the block gives the record's rulings and angles for the image's
// planes: the plug-in then runs. Decimals, several rulings or a ruling finer
// than the block's run through the engine directly.
bool BlockGivesScreens(const ScreenSettings& record, const ScreenSettings& block, int planes) {
    for (int p = 0; p < planes && p < kScreenPlanes; ++p)
        if (record.lines[p] != block.lines[p] || record.angles[p] != block.angles[p]) return false;
    return true;
}

// Where the run's output goes, for the warnings about what it has no use for.
struct OutputKind {
    VectorKind vector;
    FileFormat format;  // raster outputs
    bool composite;     // the print look's inks printed on paper as RGB
    bool cmykPlanes;    // the image screened is CMYK
    int colourPlanes;   // of the image screened
};

std::string OutputTitle(const OutputKind& output) {
    if (output.vector != VectorKind::None) return output.vector == VectorKind::Svg ? "SVG" : "PDF";
    return FormatTitle(output.format);
}

// Options given on the command line that this run does not use, each as the
// one line of its warning; and a screen cell too small for round dots.
std::vector<std::string> RunWarnings(const CommandLine& line, const ScreenSettings& settings,
                                     const OutputKind& output) {
    std::vector<std::string> warnings;
    const auto noEffect = [&warnings](const std::string& option, const std::string& why) {
        warnings.push_back(option + " has no effect " + why);
    };
    const bool vector = output.vector != VectorKind::None;
    const std::string outputs = "on " + OutputTitle(output) + " outputs";
    if (line.quality > 0 && (vector || (output.format != FileFormat::Jpeg && output.format != FileFormat::Webp)))
        noEffect("--quality", outputs);
    if (vector && line.threads > 0) noEffect("--threads", outputs);
    // The circles cover what the raster dots of these settings ink, anti-aliased or not.
    if (Given(line, offsetof(FilterParameters, aaQuality)) && !settings.antialias)
        noEffect("--aa-quality", "without --antialias");
    if (Given(line, offsetof(FilterParameters, accurateDensity)) && settings.kind == ScreenKind::ThresholdTiles)
        noEffect("--accurate-density", "on screen type dot2");
    if (line.cell > 0.0 && Given(line, offsetof(FilterParameters, lines)) && line.savePreset.empty())
        noEffect("--lines", "beside --cell, which sets the cell in pixels");
    if (line.cell > 0.0 && line.hasResolution && !vector)
        noEffect("--resolution", "beside --cell: raster outputs keep the file's resolution");
    const bool profiled = line.print.enabled && !line.print.cmykProfile.empty();
    if (profiled) {
        if (line.print.gcrGiven) noEffect("--gcr", "with --cmyk-profile, which separates by the profile");
        if (line.print.ucr) noEffect("--ucr", "with --cmyk-profile, which separates by the profile");
        if (line.print.paperGiven) noEffect("--paper", "with --cmyk-profile: the profile's own paper white is the paper");
        if (line.print.inksGiven) noEffect("--inks", "with --cmyk-profile: the profile gives the inks' colours");
    } else {
        if (line.print.inksGiven && !output.composite && !(vector && output.cmykPlanes))
            noEffect("--inks", "here: they colour the print look's RGB composite and CMYK vector outputs");
        if (line.print.paperGiven && !output.composite)
            noEffect("--paper", "here: it is the paper of the print look's RGB composite");
    }

    // The finest ruling has the smallest cell.
    double lines = settings.lines[0];
    for (int p = 1; p < output.colourPlanes && p < kScreenPlanes; ++p) lines = std::max(lines, settings.lines[p]);
    const double cell = settings.resolution / lines * (1.0 + settings.scale * 0.01);
    if (cell < 3.0) {
        const std::string why = line.cell > 0.0 ? "--cell " + Number(line.cell)
                                                : Number(settings.resolution) + " dpi / " + Number(lines) + " lines";
        warnings.push_back("a screen cell of " + Number(cell) + " pixels (" + why +
                           ") is too small for round dots; give --cell PX of 3 or more, or --resolution DPI");
    }
    return warnings;
}

FileOutcome WriteVectorOutput(const CommandLine& line, const ScreenSettings& settings, const Image& image,
                              Fixed horizontal, Fixed vertical, const std::string& output, VectorKind kind) {
    if (line.hasRect) return FileOutcome{kExitBadArguments, "--rect: vector outputs take the whole image"};
    if (!line.savePreset.empty())
        return FileOutcome{kExitBadArguments, "--save-preset: vector outputs do not run the plug-in, which records it"};
    const std::string refusal = VectorRefusal(settings);
    if (!refusal.empty()) return FileOutcome{kExitBadArguments, output + ": " + refusal};
    Rgb8 inks[4];
    std::string error;
    if (!SolidInkColours(line.print, &inks, &error)) return FileOutcome{kExitBadArguments, error};
    const VectorDots dots = PlanVectorDots(image, settings, inks);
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

int RunFilter(const CommandLine& given) {
    std::string error;
    // The preset first: a bad one is an argument error, whatever the image.
    Descriptor preset;
    PlaneScreens presetPlanes;
    if (!given.preset.empty() && !ReadPreset(given.preset, &preset, &error, &presetPlanes))
        return Fail(kExitBadArguments, error);
    CommandLine line = given;
    line.planes = MergePlaneScreens(presetPlanes, given.planes);
    if (!line.batch.enabled) {
        const std::string refusal = OutputNameRefusal(line);
        if (!refusal.empty()) return Fail(kExitBadArguments, refusal);
    }
    PluginMainProc pluginMain = nullptr;
    if (!LoadPluginEntry(line.plugin, &pluginMain, &error)) return Fail(kExitBadInput, error);
    const Descriptor settings = MergeSettings(preset, line);
    if (line.batch.enabled) return RunBatch(line, settings, pluginMain);
    LimitPluginThreads(line.threads);
    const FileOutcome outcome =
        RunOneFile(line, settings, pluginMain, line.input, line.output, !line.quiet && isatty(STDERR_FILENO));
    // A failed run says why in its one line; the warnings wait for a run that works.
    if (outcome.code != kExitOk) return Fail(outcome.code, outcome.message);
    if (line.batch.jobs > 0) Warn(line, "--jobs has no effect on a single input");
    for (const std::string& warning : outcome.warnings) Warn(line, warning);
    return outcome.code;
}
}  // namespace

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "dotwise: %s\n", message.c_str());
    return code;
}

void Warn(const CommandLine& line, const std::string& message) {
    std::lock_guard<std::mutex> hold(warningLock);
    if (line.quiet || !warningsGiven.insert(message).second) return;
    std::fprintf(stderr, "dotwise: warning: %s\n", message.c_str());
}

FileOutcome RunOneFile(const CommandLine& line, const Descriptor& settings, PluginMainProc pluginMain,
                       const std::string& input, const std::string& output, bool showProgress,
                       const RenderGate& beforeRender, Descriptor* recorded) {
    const auto fail = [](int code, const std::string& message) { return FileOutcome{code, message}; };
    // A read or separation that ends early for a stop is cancelled, whatever it says.
    const auto failUnlessStopped = [&fail](int code, const std::string& message) {
        return SignalledToStop() ? fail(kExitCancelled, "cancelled; nothing was written") : fail(code, message);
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
    std::vector<std::string> warnings;
    std::string separationWarning;
    if (!ReadImage(input, &image, &error, SignalledToStop)) return failUnlessStopped(kExitBadInput, error);
    if (line.print.enabled && !SeparateForPrint(&image, line.print, &error, &separationWarning, SignalledToStop))
        return failUnlessStopped(line.print.cmykProfile.empty() ? kExitBadInput : kExitBadArguments, error);
    if (!separationWarning.empty()) warnings.push_back(input + ": " + separationWarning);
    // A list of angles one per plane must have one for each of this image's.
    if (line.angleCount > 1 && line.angleCount < image.colourChannels)
        return fail(kExitBadArguments, "--angles: " + std::to_string(line.angleCount) + " values for the " +
                                           std::to_string(image.colourChannels) + " colour planes of " +
                                           (line.print.enabled ? "the print look" : input) + "; give 1 or " +
                                           std::to_string(image.colourChannels));
    const Descriptor played = WithDefaultAngles(settings, line.print.enabled || image.model == ColourModel::Cmyk);

    Fixed horizontal = 0, vertical = 0;
    if (!ChooseResolution(line, image, &horizontal, &vertical)) {
        return fail(kExitBadInput, input + ": its resolution of " + DpiText(image.xDpi) + " x " +
                                       DpiText(image.yDpi) + " dpi is not above 0 and below 32768; give --resolution");
    }
    // The screen as the plug-in will see it, with --cell at the resolution it gives.
    ScreenSettings screening =
        ScreenSettingsFromParameters(ParametersFromSettings(played, horizontal), ResolutionToDouble(horizontal));
    const ScreenSettings blockScreening = screening;
    ApplyPlaneScreens(line.planes, &screening);
    const bool blockScreens = BlockGivesScreens(screening, blockScreening, image.colourChannels);
    if (!blockScreens && line.dialog)
        return fail(kExitBadArguments, "--dialog: the plug-in's dialog takes one whole ruling of " +
                                           RangeOf(DW_PARAMETER(lines)) + " and whole angles; give those, or no "
                                           "--dialog");
    Fixed screen = horizontal;
    if (!ScreenResolution(line, screening.lines[0], horizontal, &screen))
        return fail(kExitBadArguments, "--cell: " + Number(line.cell) + " pixels at " + Number(screening.lines[0]) +
                                           " lines is a resolution above 32767 dpi");
    screening.resolution = ResolutionToDouble(screen);

    const FileFormat outputFormat = ChooseOutputFormat(output, line.format, image.format);
    // The print look writes its inks where the output holds CMYK, else prints them on paper.
    const std::string straight = vector != VectorKind::None ? "" : OutputRefusal(image, outputFormat);
    const bool composite = line.print.enabled && !straight.empty();
    const OutputKind kind{vector, outputFormat, composite, image.model == ColourModel::Cmyk, image.colourChannels};
    const std::vector<std::string> runWarnings = RunWarnings(line, screening, kind);
    warnings.insert(warnings.end(), runWarnings.begin(), runWarnings.end());
    if (beforeRender) beforeRender(image);
    if (vector != VectorKind::None) {
        FileOutcome outcome = WriteVectorOutput(line, screening, image, horizontal, vertical, output, vector);
        if (outcome.code == kExitOk) outcome.warnings = warnings;
        return outcome;
    }
    const std::string refusal = composite ? OutputRefusal(CompositeLayout(image), outputFormat) : straight;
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

    // The plug-in renders, unless its block cannot hold the screens, or the
    // run has a rectangle, whose dots are the whole image's only in the
    // engine's own walk (the plug-in walks its filter rectangle's lattice):
    // then the engine directly, whose settings are the ones played.
    const bool direct = !blockScreens || (line.hasRect && !line.dialog);
    PluginRun run{};
    OSErr result;
    if (direct) {
        result = RenderDirect(&image, rect, screening, showProgress, line.hasRect);
        run.recorded = played;
        run.hasRecorded = true;
    } else {
        run.image = &image;
        run.filterRect = rect;
        // With --cell the screens see its resolution, and the file keeps its own.
        run.horizontalResolution = screen;
        run.verticalResolution = line.cell > 0.0 ? screen : vertical;
        run.showProgress = showProgress;
        run.playback = &played;
        run.outputOverInput = PluginReadsInputFirst();
#ifdef _WIN32
        // The settings given become the dialog's starting point.
        run.showDialog = line.dialog;
        run.displayPixels = DisplayPixelsOnDevice;
#endif
        result = RunPlugin(pluginMain, &run);
    }
    if (result == userCanceledErr) return fail(kExitCancelled, "cancelled; nothing was written");
    if (result == memFullErr) return fail(kExitRenderFailed, "out of memory");
    if (result != noErr) return fail(kExitRenderFailed, "the render failed (error " + std::to_string(result) + ")");
    if (recorded != nullptr && run.hasRecorded) *recorded = run.recorded;

    std::string presetText;
    if (!line.savePreset.empty()) {
        if (!run.hasRecorded) return fail(kExitRenderFailed, "the plug-in recorded no settings; no preset written");
        if (!PresetText(run.recorded, &presetText, &error, direct ? &line.planes : nullptr))
            return fail(kExitRenderFailed, error);
    }

    if (composite && !CompositeInks(&image, printed, SignalledToStop))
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
        case WriteOutcome::Written: return FileOutcome{kExitOk, "", warnings};
        case WriteOutcome::Abandoned: return fail(kExitCancelled, "cancelled; nothing was written");
        default: return fail(kExitBadOutput, error);
    }
}

FilterParameters ParametersFromSettings(const Descriptor& settings, Fixed resolution) {
    FilterParameters parameters;
    SetDefaultParameters(&parameters, resolution);
    for (const DescriptorItem& item : settings) {
        for (const ParameterInfo& info : kParameterTable) {
            // The host's get procs refuse an item of another type than the
            // key's, and playback then leaves the field as it is.
            if (info.scriptKey != 0 && info.scriptKey == item.key && item.type == DescriptorTypeOf(info))
                ParameterField(parameters, info) = FieldFromScriptValue(info, item.value);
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
    {
        std::lock_guard<std::mutex> hold(warningLock);
        warningsGiven.clear();
    }
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, &line, &error)) return Fail(kExitBadArguments, error);
    if (line.help || line.helpAll) {
        std::fputs((line.helpAll ? HelpAllText() : HelpText()).c_str(), stdout);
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
