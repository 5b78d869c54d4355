#include "gegl/HalftoneEngine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/PixelPlanes.h"
#include "core/ScreenSettings.h"
#include "screens/Screens.h"

// The engine is reached directly: the settings record the plug-in makes of
// its block, a view of the buffer (or of its copy on the engine's 16-bit
// scale), and the control as the render's monitor.

namespace {
bool ControlStops(void* context) {
    const HalftoneControl* control = static_cast<const HalftoneControl*>(context);
    return control->stop && control->stop();
}

void ControlProgress(void* context, int32_t percent) {
    const HalftoneControl* control = static_cast<const HalftoneControl*>(context);
    if (control->progress) control->progress(double(percent) / 100.0);
}

uint16_t FloatToHost16(float tone) {
    if (!(tone > 0.0f)) return 0;  // NaN too
    if (tone >= 1.0f) return 32768;
    return uint16_t(double(tone) * 32768.0 + 0.5);
}

int SampleBytes(SampleType type) { return type == SampleType::U8 ? 1 : type == SampleType::U16 ? 2 : 4; }

bool FitsHostCoordinates(int64_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// The colour channels of the buffer converted to the host's 16-bit scale, or
// back (only the colour channels: alpha is never touched).
template <typename Visit>
void ForEachColourSample(const HalftoneBuffer& buffer, Visit visit) {
    const size_t pixelBytes = size_t(buffer.colourChannels + (buffer.hasAlpha ? 1 : 0)) * SampleBytes(buffer.type);
    size_t host = 0;
    for (int32_t y = 0; y < buffer.height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(buffer.pixels) + ptrdiff_t(y) * buffer.rowBytes;
        for (int32_t x = 0; x < buffer.width; ++x, row += pixelBytes)
            for (int c = 0; c < buffer.colourChannels; ++c, ++host) visit(row + c * SampleBytes(buffer.type), host);
    }
}

void ToHost16(const HalftoneBuffer& buffer, uint16_t* host) {
    ForEachColourSample(buffer, [&](uint8_t* sample, size_t at) {
        if (buffer.type == SampleType::U16) {
            uint16_t file;
            std::memcpy(&file, sample, 2);
            host[at] = FileToHost16(file);
        } else {
            float tone;
            std::memcpy(&tone, sample, 4);
            host[at] = FloatToHost16(tone);
        }
    });
}

void FromHost16(const uint16_t* host, const HalftoneBuffer& buffer) {
    ForEachColourSample(buffer, [&](uint8_t* sample, size_t at) {
        if (buffer.type == SampleType::U16) {
            const uint16_t file = HostToFile16(host[at]);
            std::memcpy(sample, &file, 2);
        } else {
            const float tone = float(double(host[at] > 32768 ? 32768 : host[at]) / 32768.0);
            std::memcpy(sample, &tone, 4);
        }
    });
}

HalftoneResult ResultOf(OSErr code) {
    switch (code) {
        case noErr: return HalftoneResult::Done;
        case userCanceledErr: return HalftoneResult::Stopped;
        case memFullErr: return HalftoneResult::OutOfMemory;
        default: return HalftoneResult::BadSettings;
    }
}
}  // namespace

HalftoneSettings SettingsFromBlock(const FilterParameters& block, double resolution) {
    HalftoneSettings settings{};
    settings.parameters = block;
    settings.resolution = resolution;
    settings.lines = block.lines;
    const int16_t angles[4] = {block.angle1, block.angle2, block.angle3, block.angle4};
    for (int plane = 0; plane < 4; ++plane) settings.angles[plane] = angles[plane];
    settings.shape = DotShape::Round;
    settings.shapeRatio = kDefaultEllipseRatio;
    return settings;
}

HalftoneSettings DefaultHalftoneSettings() {
    FilterParameters block{};
    SetDefaultParameters(&block, Fixed(72) << 16);
    return SettingsFromBlock(block, 72.0);
}

namespace {
const ParameterInfo& AngleRow(int plane) {
    const size_t rows[4] = {offsetof(FilterParameters, angle1), offsetof(FilterParameters, angle2),
                            offsetof(FilterParameters, angle3), offsetof(FilterParameters, angle4)};
    return ParameterInfoFor(rows[plane]);
}

bool IsDecimalRow(const ParameterInfo& info) {
    return info.offset == offsetof(FilterParameters, lines) ||
           (info.offset >= offsetof(FilterParameters, angle1) && info.offset <= offsetof(FilterParameters, angle4));
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}
}  // namespace

void SetRuling(HalftoneSettings* settings, double lines) {
    settings->lines = lines;
    if (std::isfinite(lines)) settings->parameters.lines = BlockValue(lines, DW_PARAMETER(lines));
}

void SetAngle(HalftoneSettings* settings, int plane, double degrees) {
    settings->angles[plane] = degrees;
    if (std::isfinite(degrees))
        ParameterField(settings->parameters, AngleRow(plane)) = BlockValue(degrees, AngleRow(plane));
}

ScreenSettings ScreenSettingsFor(const HalftoneSettings& settings, double resolution) {
    ScreenSettings screen = ScreenSettingsFromParameters(settings.parameters, resolution);
    for (int plane = 0; plane < kScreenPlanes; ++plane) {
        screen.lines[plane] = settings.lines;
        screen.angles[plane] = settings.angles[plane < 4 ? plane : 3];
    }
    screen.trueTone = settings.trueTone;
    // As dotwise: the shape is dot1's, and only the ellipse has a ratio.
    if (screen.kind == ScreenKind::RotatedDots) screen.shape = settings.shape;
    screen.shapeRatio = screen.shape == DotShape::Ellipse ? settings.shapeRatio : 1.0;
    return screen;
}

std::string SettingsProblem(const HalftoneSettings& settings) {
    if (!(std::isfinite(settings.lines) && settings.lines >= DW_PARAMETER(lines).minimum &&
          settings.lines <= kLargestRuling))
        return std::string(DW_PARAMETER(lines).captionEnglish) + " is " + Number(settings.lines) + ", outside " +
               std::to_string(DW_PARAMETER(lines).minimum) + ".." + Number(kLargestRuling);
    for (int plane = 0; plane < 4; ++plane)
        if (!(std::isfinite(settings.angles[plane]) && settings.angles[plane] >= AngleRow(plane).minimum &&
              settings.angles[plane] < kAngleLimit))
            return std::string(AngleRow(plane).captionEnglish) + " is " + Number(settings.angles[plane]) +
                   ", outside " + std::to_string(AngleRow(plane).minimum) + " to below " + Number(kAngleLimit);
    if (DotShapeName(settings.shape)[0] == '\0') return "the dot shape is unknown";
    if (!(settings.shapeRatio > 0.0 && settings.shapeRatio <= 1.0))
        return "the ellipse's ratio is " + Number(settings.shapeRatio) + ", outside above 0 and at most 1";
    for (const ParameterInfo& info : kParameterTable) {
        if (info.flag == nullptr || IsDecimalRow(info)) continue;  // `dpi`: stored only
        const int16_t value = ParameterField(settings.parameters, info);
        if (value < info.minimum || value > info.maximum)
            return std::string(info.captionEnglish) + " is " + std::to_string(value) + ", outside " +
                   std::to_string(info.minimum) + ".." + std::to_string(info.maximum);
    }
    Fixed resolution;
    if (!ResolutionToFixed(settings.resolution, &resolution))
        return "the resolution must lie above 0 and below 32768 dots per inch";
    return "";
}

const char* HalftoneResultText(HalftoneResult result) {
    switch (result) {
        case HalftoneResult::Done: return "done";
        case HalftoneResult::Stopped: return "stopped";
        case HalftoneResult::OutOfMemory: return "out of memory";
        case HalftoneResult::TooLarge: return "the image is larger than 32767 pixels or lies beyond that";
        default: return "invalid settings";
    }
}

HalftoneResult HalftoneInPlace(const HalftoneSettings& settings, const HalftoneBuffer& buffer,
                               const HalftoneControl& control, const LatticeArea& lattice) {
    Fixed resolution;
    if (!ResolutionToFixed(settings.resolution, &resolution) ||
        (buffer.colourChannels != 1 && buffer.colourChannels != 3))
        return HalftoneResult::BadSettings;
    if (buffer.width <= 0 || buffer.height <= 0) return HalftoneResult::Done;
    const int64_t latticeRight = int64_t(lattice.x) + lattice.width, latticeBottom = int64_t(lattice.y) + lattice.height;
    if (buffer.width > INT16_MAX || buffer.height > INT16_MAX || !FitsHostCoordinates(buffer.imageX) ||
        !FitsHostCoordinates(buffer.imageY) || !FitsHostCoordinates(int64_t(buffer.imageX) + buffer.width) ||
        !FitsHostCoordinates(int64_t(buffer.imageY) + buffer.height) ||
        (lattice.width > 0 && (!FitsHostCoordinates(lattice.x - int64_t(buffer.imageX)) ||
                               !FitsHostCoordinates(lattice.y - int64_t(buffer.imageY)) ||
                               !FitsHostCoordinates(latticeRight - buffer.imageX) ||
                               !FitsHostCoordinates(latticeBottom - buffer.imageY))))
        return HalftoneResult::TooLarge;

    // 8-bit samples are the host's: screened where they lie. Deeper ones go
    // through a copy on the host's 16-bit scale, so that the buffer is left
    // as it was when the run does not end.
    const bool direct = buffer.type == SampleType::U8;
    const int channels = buffer.colourChannels + (buffer.hasAlpha ? 1 : 0);
    std::vector<uint16_t> host;
    if (!direct) {
        try {
            host.resize(size_t(buffer.width) * size_t(buffer.height) * size_t(buffer.colourChannels));
        } catch (const std::bad_alloc&) {
            return HalftoneResult::OutOfMemory;
        }
        ToHost16(buffer, host.data());
    }

    ImageView view{};
    view.pixels = static_cast<uint8_t*>(direct ? buffer.pixels : static_cast<void*>(host.data()));
    view.width = buffer.width;
    view.height = buffer.height;
    view.rowBytes = direct ? buffer.rowBytes : ptrdiff_t(buffer.width) * buffer.colourChannels * 2;
    view.channels = direct ? channels : buffer.colourChannels;
    view.colourPlanes = buffer.colourChannels;
    view.depth = direct ? 1 : 2;
    view.left = buffer.imageX;
    view.top = buffer.imageY;
    if (lattice.width > 0 && lattice.height > 0)
        view.whole = ImageArea{lattice.x, lattice.y, lattice.width, lattice.height};

    const ScreenSettings screen = ScreenSettingsFor(settings, ResolutionToDouble(resolution));
    if (ScreenSettingsProblem(screen) != nullptr) return HalftoneResult::BadSettings;
    const RenderMonitor monitor{ControlStops, ControlProgress, const_cast<HalftoneControl*>(&control)};
    const OSErr result = HalftoneImage(screen, view, monitor);
    if (result == noErr && !direct) FromHost16(host.data(), buffer);
    return ResultOf(result);
}
