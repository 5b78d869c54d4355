// Vector outputs: the type-0 screen's dots as circles in SVG or PDF, each
// colour plane in its ink, at the image's physical size. Each circle's area
// inside its screen cell is the dot's tone by the same dot-area function the
// raster cell is built from. The dots are made a band of rows at a time, as
// the document is written (cli/VectorWriter.h).
#pragma once

#include <string>
#include <vector>

#include "cli/ImageIO.h"
#include "cli/LookOptions.h"
#include "cli/VectorWriter.h"
#include "core/FilterParameters.h"
#include "screens/Type0Screen.h"

// False when this build writes no SVG or PDF (the Windows build): they are refused.
bool VectorOutputAvailable();

// "svg" or "pdf" (any case, with or without the leading dot).
bool IsVectorFormatName(const std::string& name);
// The vector format `format` (--format's value) names, else OUTPUT's extension;
// None for raster outputs.
VectorKind ChooseVectorKind(const std::string& output, const std::string& format);

// One colour plane's dots: its ink, its screen's lattice, and the bands of
// dot rows it is made in.
struct VectorPlane {
    Rgb8 ink;
    ScreenGeometry lattice;
    int32_t bandRows;
    int32_t bands;
};
struct VectorDots {
    const Image* image;
    FilterParameters parameters;
    std::vector<VectorPlane> planes;
    int threads;  // bands made at once, within a memory budget of the image's size (at least 32 MiB)
};

// The dots of every colour plane, as the type-0 raster screen places and
// measures them at `resolution` pixels per inch. Gray planes are black, RGB
// planes the complements cyan, magenta and yellow of their channels, CMYK
// planes `inks`.
VectorDots PlanVectorDots(const Image& image, const FilterParameters& parameters, double resolution,
                          const Rgb8 (&inks)[4]);

// The memory one thread makes its bands in.
struct DotBandWork {
    std::vector<float> tones;
};
// The circles of the dots of band `band` of plane `plane` that have ink, in
// the screen's order. False when memory runs out.
bool DotBandShapes(const VectorDots& dots, int plane, int32_t band, DotBandWork* work,
                   std::vector<VectorShape>* shapes);

// The radius whose dot covers `tone` (0..1) of a square screen cell of side
// `cell`; 0 for a tone of 0 or less, the half diagonal (the whole cell) above
// the raster's solid limit of 0.996.
double DotRadiusForTone(double tone, double cell);

// Why these settings cannot be drawn as vectors (screen type 1, --invert), or
// empty.
std::string VectorRefusal(const FilterParameters& parameters);

// Writes the dots to `path` ("-": standard output) as the document is made,
// so that the file appears only when complete. `xDpi`, `yDpi` give the
// physical size; `mayFinish` is asked every few milliseconds, and false
// abandons the file.
VectorResult WriteVectorDots(const std::string& path, VectorKind kind, const VectorDots& dots, double xDpi,
                             double yDpi, std::string* error, bool (*mayFinish)());
