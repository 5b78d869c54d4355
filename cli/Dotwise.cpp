#include "cli/Dotwise.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "core/Instance.h"
#include "core/RenderDriver.h"

volatile std::sig_atomic_t cancelRequested = 0;

namespace {
// The host callbacks carry no user data, so the bar's state is file-wide.
struct ProgressBar {
    bool enabled;
    int shownPercent;  // -1 before the first draw
};
ProgressBar progressBar = {false, -1};
constexpr int kBarWidth = 40;

Boolean DW_CALLBACK HostAbort() { return Boolean(cancelRequested != 0); }

void DW_CALLBACK HostProgress(int32_t done, int32_t total) {
    if (!progressBar.enabled || total <= 0) return;
    int percent = int(int64_t(done) * 100 / total);
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == progressBar.shownPercent) return;
    progressBar.shownPercent = percent;
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kBarWidth - filled), ' ').c_str(), percent);
}

void OnSignal(int) { cancelRequested = 1; }
bool MayFinish() { return cancelRequested == 0; }

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "dotwise: %s\n", message.c_str());
    return code;
}

int16_t HostMode(const Image& image) {
    const bool deep = image.bitsPerSample == 16;
    switch (image.model) {
        case ColourModel::Gray: return deep ? plugInModeGray16 : plugInModeGrayScale;
        case ColourModel::Rgb: return deep ? plugInModeRGB48 : plugInModeRGBColor;
        default: return plugInModeCMYKColor;
    }
}

uint16_t LoadSample16(const uint8_t* p) {
    uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

void StoreSample16(uint8_t* p, uint16_t value) { std::memcpy(p, &value, 2); }

// The host carries CMYK inverted (255 = no ink) while the file stores ink
// amounts, so that dark parts get the big dots exactly as in RGB.
bool IsInvertedInk(const Image& image, int channel) {
    return image.model == ColourModel::Cmyk && channel < image.colourChannels;
}

// The rectangle's pixels, every channel, in the host's form.
void CopyToHost(const Image& image, const Rect& rect, uint8_t* host) {
    const int depth = BytesPerFileSample(image);
    const size_t samples = size_t(rect.right - rect.left) * size_t(image.channels);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* source =
            image.pixels.data() + size_t(y) * ImageRowBytes(image) + size_t(rect.left) * image.channels * depth;
        for (size_t i = 0; i < samples; ++i, host += depth) {
            if (depth == 2)
                StoreSample16(host, FileToHost16(LoadSample16(source + 2 * i)));
            else
                *host = IsInvertedInk(image, int(i % image.channels)) ? uint8_t(255 - source[i]) : source[i];
        }
    }
}

// Only the colour channels come back: the extra channels pass through the
// filter untouched, and keeping the file's own samples keeps 16-bit ones exact.
void CopyFromHost(const uint8_t* host, const Rect& rect, Image* image) {
    const int depth = BytesPerFileSample(*image);
    const size_t samples = size_t(rect.right - rect.left) * size_t(image->channels);
    for (int y = rect.top; y < rect.bottom; ++y) {
        uint8_t* target =
            image->pixels.data() + size_t(y) * ImageRowBytes(*image) + size_t(rect.left) * image->channels * depth;
        for (size_t i = 0; i < samples; ++i, host += depth) {
            const int channel = int(i % image->channels);
            if (channel >= image->colourChannels) continue;
            if (depth == 2)
                StoreSample16(target + 2 * i, HostToFile16(LoadSample16(host)));
            else
                target[i] = IsInvertedInk(*image, channel) ? uint8_t(255 - *host) : *host;
        }
    }
}

std::string DpiText(double dpi) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", dpi);
    return text;
}

int RunFilter(const CommandLine& line) {
    std::string error;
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

    FilterParameters parameters{};
    SetDefaultParameters(&parameters, horizontal);
    for (int row = 0; row < kParameterCount; ++row) {
        const ParameterInfo& info = kParameterTable[row];
        if (line.given[row]) ParameterField(parameters, info) = ParameterField(line.values, info);
    }

    const bool showProgress = !line.quiet && isatty(STDERR_FILENO);
    const OSErr result = HalftoneImage(&image, parameters, horizontal, vertical, rect, showProgress);
    if (result == userCanceledErr) return Fail(kExitCancelled, "cancelled; nothing was written");
    if (result == memFullErr) return Fail(kExitRenderFailed, "out of memory");
    if (result != noErr) return Fail(kExitRenderFailed, "the render failed (error " + std::to_string(result) + ")");

    switch (WriteImageAtomically(line.output, image, &error, MayFinish)) {
        case WriteOutcome::Written: return kExitOk;
        case WriteOutcome::Abandoned: return Fail(kExitCancelled, "cancelled; nothing was written");
        case WriteOutcome::Failed: break;
    }
    return Fail(kExitBadOutput, error);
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

OSErr HalftoneImage(Image* image, const FilterParameters& parameters, Fixed horizontalResolution,
                    Fixed verticalResolution, const Rect& rect, bool showProgress) {
    const int32_t width = int32_t(rect.right) - rect.left;
    const int32_t height = int32_t(rect.bottom) - rect.top;
    const size_t rowBytes = size_t(width) * size_t(image->channels) * size_t(BytesPerFileSample(*image));
    std::vector<uint8_t> input(rowBytes * size_t(height));
    CopyToHost(*image, rect, input.data());
    std::vector<uint8_t> output(input);

    FilterParameters block = parameters;
    void* master = &block;
    FilterRecord record{};
    record.abortProc = HostAbort;
    record.progressProc = HostProgress;
    record.parameters = reinterpret_cast<Handle>(&master);
    record.imageSize = Point{int16_t(image->height), int16_t(image->width)};
    record.wholeSize = record.imageSize;
    record.planes = int16_t(image->channels);
    record.filterRect = rect;
    record.inRect = rect;
    record.outRect = rect;
    record.inHiPlane = int16_t(image->channels - 1);
    record.outHiPlane = int16_t(image->channels - 1);
    record.inData = input.data();
    record.inRowBytes = int32_t(rowBytes);
    record.outData = output.data();
    record.outRowBytes = int32_t(rowBytes);
    record.imageMode = HostMode(*image);
    record.imageHRes = horizontalResolution;
    record.imageVRes = verticalResolution;
    record.inputRate = 0x10000;
    record.maskRate = 0x10000;
    // inColumnBytes and outColumnBytes stay 0: the driver fills them in.

    int16_t result = noErr;
    InstanceData instance{};
    instance.resultSlot = &result;
    instance.filterRecord = &record;
    instance.processRect = Rect{0, 0, int16_t(height), int16_t(width)};

    progressBar = {showProgress, -1};
    RunHalftone(&instance);
    if (progressBar.shownPercent >= 0) std::fputc('\n', stderr);
    progressBar.enabled = false;

    if (result == noErr) CopyFromHost(output.data(), rect, image);
    return result;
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
        std::printf("dotwise %s\n", DOTWISE_VERSION);
        return kExitOk;
    }

    // From here a Ctrl+C only raises the flag, so the run can end cleanly and
    // leave no temporary file behind.
    struct sigaction action = {};
    struct sigaction previousInterrupt = {}, previousTerminate = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
    int code;
    try {
        code = RunFilter(line);
    } catch (const std::bad_alloc&) {
        code = Fail(kExitRenderFailed, "out of memory");
    }
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
    return code;
}
