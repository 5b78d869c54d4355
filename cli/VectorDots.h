// Vector outputs: the type-0 screen's dots as circles in SVG or PDF (through
// cairo), one path of closed circles per colour plane in the plane's ink
// colour, at the image's physical size. Each circle's area inside its screen cell is the dot's tone
// by the same dot-area function the raster cell is built from.
#pragma once

#include <string>
#include <vector>

#include "cli/ImageIO.h"
#include "cli/LookOptions.h"
#include "core/FilterParameters.h"

enum class VectorKind { None, Svg, Pdf };

// False when this build has no cairo (the Windows build): SVG and PDF are refused.
bool VectorOutputAvailable();

// "svg" or "pdf" (any case, with or without the leading dot).
bool IsVectorFormatName(const std::string& name);
// The vector format `format` (--format's value) names, else OUTPUT's extension;
// None for raster outputs.
VectorKind ChooseVectorKind(const std::string& output, const std::string& format);

struct VectorDot {
    double x, y;    // centre in image pixels (pixel k covers k..k+1)
    double radius;  // in image pixels
};
struct VectorPlane {
    Rgb8 ink;
    std::vector<VectorDot> dots;
    double cell;  // the screen cell's side in pixels
};

// The dots of every colour plane, as the type-0 raster screen places and
// measures them at `resolution` pixels per inch. Gray planes are black, RGB
// planes the complements cyan, magenta and yellow of their channels, CMYK
// planes `inks`. False when memory runs out.
bool VectorDotPlanes(const Image& image, const FilterParameters& parameters, double resolution, const Rgb8 (&inks)[4],
                     std::vector<VectorPlane>* planes);

// The radius whose dot covers `tone` (0..1) of a square screen cell of side
// `cell`; 0 for a tone of 0 or less, the half diagonal (the whole cell) above
// the raster's solid limit of 0.996.
double DotRadiusForTone(double tone, double cell);

// Why these settings cannot be drawn as vectors (screen type 1, --invert), or
// empty.
std::string VectorRefusal(const FilterParameters& parameters);

// Draws the planes and writes the file so that it appears only when complete.
// `xDpi`, `yDpi` give the physical size.
WriteOutcome WriteVectorDots(const std::string& path, VectorKind kind, const Image& image,
                             const std::vector<VectorPlane>& planes, double xDpi, double yDpi, std::string* error,
                             bool (*mayFinish)());
