// The print look: an RGB or gray image separated into the four process inks
// (C, M, Y, K), screened like any CMYK image, and, for outputs that cannot
// hold CMYK, the screened inks printed on paper again as RGB.
#pragma once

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

// Replaces the 8-bit CMYK image (ink amounts) by 8-bit RGB: each ink a filter
// of its colour over the paper, so a sample is paper × Π (1 - a × (1 - ink))
// per channel with a the ink's amount; no ink gives the paper colour exactly.
// Extra channels are kept.
void CompositeInks(Image* image, const PrintOptions& options);

// The image's layout once composited, for checking the output can hold it.
Image CompositeLayout(const Image& cmyk);
