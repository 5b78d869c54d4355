// Vector outputs: the type-0 screen's dots as circles in SVG or PDF, each
// colour plane in its ink, at the image's physical size. The dots are the
// raster screen's, placed and measured by its phases, and each circle covers
// as much of its screen cell as the raster dot of its tone covers of its
// pixels. The dots are made a band of rows at a time, as the document is
// written (cli/VectorWriter.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/ImageIO.h"
#include "cli/LookOptions.h"
#include "cli/VectorWriter.h"
#include "core/ScreenSettings.h"
#include "screens/SpotScreen.h"
#include "screens/TrueTone.h"
#include "screens/Type0Screen.h"

// False when this build writes no SVG or PDF (the Windows build): they are refused.
bool VectorOutputAvailable();

// "svg" or "pdf" (any case, with or without the leading dot).
bool IsVectorFormatName(const std::string& name);
// The vector format `format` (--format's value) names, else OUTPUT's extension;
// None for raster outputs.
VectorKind ChooseVectorKind(const std::string& output, const std::string& format);

// One colour plane's dots: its ink, its screen's lattice and walk, the
// bands of dot rows it is made in, and what its raster dots cover.
struct VectorPlane {
    Rgb8 ink;
    ScreenGeometry lattice;
    DotWalk walk;
    int32_t bandRows;
    int32_t bands;
    double period;  // of the lattice, in pixels
    // A flat patch of the raster screen: the thresholds of its pixels (of its
    // sub-samples with anti-aliasing), of which a dot of tone t inks those
    // below t; and the distances of points spread over it to their nearest
    // circle centre, of which circles of radius r cover those below r. Both
    // ascending; empty where the pixels of a dot cover its exact circle.
    std::vector<float> coverage;
    std::vector<float> reach;
    // With true tone, the curve the plane's tones go through before their
    // dots are measured, as the raster screen's do; null without.
    std::shared_ptr<const ToneCurve> toneCurve;
    // Shapes other than round: the spot screen's cells, each drawn as the
    // exact outline of the share of it the raster inks.
    bool spot;
    SpotLattice spotLattice;
    std::vector<double> levels;  // SpotLevels' byShare
    int64_t rankedSamples;       // above 0: whole cells ink a whole number of these
};
struct VectorDots {
    const Image* image;
    ScreenSettings settings;
    std::vector<VectorPlane> planes;
    int threads;  // bands made at once, within a memory budget of the image's size (at least 32 MiB)
};

// The dots of every colour plane, as the type-0 raster screen places and
// measures them with these settings. Gray planes are black, RGB planes the
// complements cyan, magenta and yellow of their channels, CMYK planes `inks`.
VectorDots PlanVectorDots(const Image& image, const ScreenSettings& settings, const Rgb8 (&inks)[4]);

// The memory one thread makes its bands in.
struct DotBandWork {
    std::vector<float> tones;
};
// The dots of band `band` of plane `plane`, each with the mean the raster
// screen measures, in the screen's order: those whose row lies in the band
// (rows above the plane count as its first, rows below as its last). Null
// when memory runs out; free the list with FreeDotList.
DotList* BandDots(const VectorDots& dots, int plane, int32_t band, DotBandWork* work);
// The circles of the dots of band `band` of plane `plane` that have ink, in
// the screen's order. False when memory runs out.
bool DotBandShapes(const VectorDots& dots, int plane, int32_t band, DotBandWork* work,
                   std::vector<VectorShape>* shapes);

// The radius of the circle whose union with its neighbours on a square
// lattice of period `side` covers `share` (0..1) of the plane; 0 for none,
// the half diagonal (the whole cell) for all of it.
double DotRadiusForShare(double share, double side);

// The radius whose dot covers `tone` (0..1) of a square screen cell of side
// `cell`; 0 for a tone of 0 or less, the half diagonal (the whole cell) above
// the raster's solid limit of 0.996.
double DotRadiusForTone(double tone, double cell);

// The share of the plane that raster dots of `tone` ink on their lattice,
// and the radius of the circles that cover that share of it.
double RasterDotShare(const VectorPlane& plane, double tone);
double VectorDotRadius(const VectorPlane& plane, double tone);

// Why these settings cannot be drawn as vectors (screen type 1, --invert), or
// empty.
std::string VectorRefusal(const ScreenSettings& settings);

// Writes the dots to `path` ("-": standard output) as the document is made,
// so that the file appears only when complete. `xDpi`, `yDpi` give the
// physical size; `mayFinish` is asked every few milliseconds, and false
// abandons the file.
VectorResult WriteVectorDots(const std::string& path, VectorKind kind, const VectorDots& dots, double xDpi,
                             double yDpi, std::string* error, bool (*mayFinish)());
