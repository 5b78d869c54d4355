// The engine as the GEGL operation and the GIMP filter call it: settings and
// an interleaved buffer in, the buffer halftoned in place, the same pixels as
// `dotwise` gives for the same file and settings. No host, no files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/FilterParameters.h"
#include "core/ScreenSettings.h"

// The fifteen fields of the parameter table (`dpi` is stored only), the
// resolution the ruling is read against, in dots per inch, above 0 and below
// 32768, and what the screen settings record holds beyond the block: a
// decimal ruling and decimal angles, and true tone. The engine brings every
// block field into its table range where it reads it; the block's `lines`
// and angles are only the whole values nearest the decimal ones (what the
// plug-in's block would hold), the screen takes the decimal ones.
struct HalftoneSettings {
    FilterParameters parameters;
    double resolution;
    double lines;      // every plane's ruling, 1 to 32767 lines per inch
    double angles[4];  // planes 1 to 4, the later ones taking the fourth; 0 to below 180 degrees
    bool trueTone;
    DotShape shape;     // dot1's; type dot2 draws its tiles whatever it is
    double shapeRatio;  // the ellipse's, above 0 and at most 1, kept whatever the shape
};

// The table's defaults at 72 dpi.
HalftoneSettings DefaultHalftoneSettings();

// The settings of a plug-in block at `resolution`: its whole ruling and
// angles as the decimal ones, no true tone, round dots.
HalftoneSettings SettingsFromBlock(const FilterParameters& block, double resolution);

// The decimal ruling or angle of `plane` (0 to 3) set, with the block's whole
// value nearest it in the block's range.
void SetRuling(HalftoneSettings* settings, double lines);
void SetAngle(HalftoneSettings* settings, int plane, double degrees);

// The record the engine screens with: the one `dotwise` builds for the same
// values.
ScreenSettings ScreenSettingsFor(const HalftoneSettings& settings, double resolution);

// Empty when every field lies in its table range and the resolution is one
// the engine takes; else one line naming the first value that does not.
std::string SettingsProblem(const HalftoneSettings& settings);

// Samples as the file or the editor holds them: 8-bit 0..255, 16-bit
// 0..65535 (the engine's own scale is 0..32768, as `dotwise` maps a 16-bit
// file's samples), float 0..1 (taken through the 16-bit scale).
enum class SampleType : uint8_t { U8, U16, Float };

struct HalftoneBuffer {
    void* pixels;
    int32_t width;
    int32_t height;
    ptrdiff_t rowBytes;
    int colourChannels;  // 1 (gray) or 3 (RGB), screened with angle 1, or angles 1 to 3
    bool hasAlpha;       // one more channel after the colours, left as it is
    SampleType type;
    // Where the first pixel lies in the image: the screen is anchored at the
    // image's corner, so a part of the image gets the dots of the whole.
    int32_t imageX;
    int32_t imageY;
};

// A part of the image (image coordinates) whose dot lattice the buffer's dots
// are laid on: a buffer inside it gets exactly the dots a run over the whole
// part places there, as a preview of part of a selection does. Width 0: the
// buffer's own.
struct LatticeArea {
    int32_t x, y, width, height;
};

// Asked between the engine's steps: true stops the run. Progress goes from 0
// to 1. Both are called on the calling thread only; either may be empty.
struct HalftoneControl {
    std::function<bool()> stop;
    std::function<void(double)> progress;
};

enum class HalftoneResult { Done, Stopped, OutOfMemory, TooLarge, BadSettings };
// One line for a result other than Done.
const char* HalftoneResultText(HalftoneResult result);

// Halftones the colour channels of `buffer` in place. The buffer changes only
// when the result is Done. TooLarge: a side or an image position beyond the
// engine's signed 16-bit coordinates. Safe to call from several threads at
// once, each with its own buffer.
HalftoneResult HalftoneInPlace(const HalftoneSettings& settings, const HalftoneBuffer& buffer,
                               const HalftoneControl& control = {}, const LatticeArea& lattice = {});
