// The print look: an RGB or gray image separated into the four process inks
// (C, M, Y, K), screened like any CMYK image, and, for outputs that cannot
// hold CMYK, the screened inks printed on paper again as RGB.
#pragma once

#include <memory>
#include <string>

#include "cli/ImageIO.h"
#include "cli/LookOptions.h"

// False when this build has no LittleCMS (the Windows build): --print is refused.
bool PrintLookAvailable();

// Replaces the RGB or gray image by an 8-bit CMYK one of ink amounts
// (255 = full ink), its extra channels kept (16-bit ones scaled to 8 bits).
// With a profile the separation is LittleCMS's (perceptual intent) from the
// image's embedded profile, else sRGB, and the CMYK profile is embedded;
// without one it is the simple separation of SimpleSeparation. An embedded
// profile LittleCMS cannot use gives way to sRGB, and `warning` (may be
// null) says why, naming it. False with a one-line reason that names the
// CMYK profile when that cannot be used, and when the image is CMYK already.
// `stopRequested` (may be null) is asked before each row; when it answers
// true the separation ends, false with the reason "cancelled".
bool SeparateForPrint(Image* image, const PrintOptions& options, std::string* error, std::string* warning = nullptr,
                      bool (*stopRequested)() = nullptr);

struct InkAmounts {
    double c, m, y, k;  // 0..1
};
// The separation without a profile, from r, g, b in 0..1: the inks' complements
// c' = 1 - r, m' = 1 - g, y' = 1 - b, their grey component g = min(c', m', y'),
// the threshold T = 1 - gcr / 100, and black K = g where g >= T, g² / T below
// (so that light greys keep their smooth C, M, Y dots); with ucr, K is scaled
// by the colour's neutrality 1 - (max(c', m', y') - g), so black replaces grey
// only in near-neutral colours. C, M, Y are c', m', y' less K.
InkAmounts SimpleSeparation(double r, double g, double b, int gcr, bool ucr);

// How the screened inks show printed on paper as RGB, made once before the
// render. Without a profile each ink is a filter of its --inks colour over
// --paper: a sample is paper × Π (1 - a × (1 - ink)) per channel with a the
// ink's amount, so no ink gives the paper colour exactly. With --cmyk-profile
// the colours are the profile's own, through LittleCMS from CMYK to sRGB with
// the relative colorimetric intent and black-point compensation, as a soft
// proof shows a print: the profile's paper white is white, its deepest black
// is black, and every colour between keeps the press's hue, saturation and
// overprints; --paper and --inks do not apply.
struct PrintedInks {
    Rgb8 paper;
    Rgb8 inks[4];
    std::shared_ptr<void> proof;  // LittleCMS's CMYK-to-sRGB transform, with a profile
    uint8_t solids[16][3];        // each set of full inks (bit k: ink k) on paper
};
// False with a one-line reason that names the profile when LittleCMS cannot
// turn its CMYK into colours (a profile that only separates).
bool PreparePrintedInks(const PrintOptions& options, PrintedInks* inks, std::string* error);

// The colour each ink shows alone, for vector outputs of the print look:
// --inks, or with a profile its full ink on the profile's paper. False as
// PreparePrintedInks.
bool SolidInkColours(const PrintOptions& options, Rgb8 (*inks)[4], std::string* error);

// Replaces the 8-bit CMYK image (ink amounts) by 8-bit sRGB, each pixel the
// colour of the ink amounts that cover it: a pixel of full inks or none
// (the screen's own) takes its set's colour from `solids`, a pixel of an
// anti-aliased edge its own. Extra channels are kept. Made in bands of rows
// on the render threads; `stopRequested` (may be null) is asked between
// bands, and when it answers true the composite ends, false, with the image
// left as it was.
bool CompositeInks(Image* image, const PrintedInks& inks, bool (*stopRequested)() = nullptr);

// The image's layout once composited, for checking the output can hold it.
Image CompositeLayout(const Image& cmyk);
