// The settings of a screen as the engine takes them: one plain record, checked
// and typed, that every front end builds (the plug-in from its parameter
// block, the command line from its options and presets) and the renderers
// trust.
#pragma once

#include <cstdint>

#include "core/FilterParameters.h"

// The screens the engine draws: the block's `type` 0 ('Dot1', a rotated
// lattice of dots) and 1 ('Dot2', a checkerboard of threshold tiles). Any
// other type screens nothing: the planes pass through.
enum class ScreenKind : uint8_t { RotatedDots, ThresholdTiles, None };

// The spot a dot grows from. The plug-in's screens have round dots only; the
// others are the command line's (screens/SpotScreen.h).
enum class DotShape : uint8_t { Round, Ellipse, Square, Diamond, Line, Cross };
constexpr int kDotShapeCount = 6;

// Each shape's name on the command line and in presets, and what a user
// needs told about it beyond its name (empty: nothing).
struct DotShapeInfo {
    DotShape shape;
    const char* name;
    const char* summary;
};
extern const DotShapeInfo kDotShapeTable[kDotShapeCount];
// The shape called `name`; false for none.
bool DotShapeNamed(const char* name, DotShape* shape);
const char* DotShapeName(DotShape shape);
// An ellipse's ratio of its short axis to its long one, when none is given.
constexpr double kDefaultEllipseRatio = 0.7;

// The planes a run screens at most, each with a ruling and an angle of its own.
constexpr int kScreenPlanes = 8;

// The finest ruling a record may hold, in lines per inch; the coarsest is the
// `lines` parameter's minimum, and an angle lies from 0 up to below 180.
constexpr double kLargestRuling = 32767.0;
constexpr double kAngleLimit = 180.0;

struct ScreenSettings {
    ScreenKind kind;
    DotShape shape;
    double shapeRatio;             // the shape's parameter (an ellipse's axis ratio); 1 for round
    double resolution;             // pixels per inch the rulings are read against, above 0
    double lines[kScreenPlanes];   // each plane's ruling, lines per inch
    double angles[kScreenPlanes];  // each plane's screen angle, degrees
    int32_t offsetX;               // the screen's origin, in image pixels
    int32_t offsetY;
    double scale;                  // enlargement of the cell, percent
    double density;                // tone correction, percent points (positive lightens)
    int32_t aaQuality;             // anti-aliasing sub-samples per axis
    bool antialias;
    bool invert;
    bool accurateDensity;          // the dot lattice keeps its exact steps instead of whole pixels
    bool trueTone;                 // the tones corrected first so that the screen's output tone matches them
};

// What true tone does, the shape and an ellipse's ratio are, in the words of
// the command line's help and of every front end that offers them.
extern const char kTrueToneHelp[];
extern const char kDotShapeHelp[];
extern const char kEllipseRatioHelp[];

// The settings of the plug-in's block at `resolution` (pixels per inch, the
// host's imageHRes as ResolutionToDouble reads it). The block may hold
// anything a played-back action stored, so every value is brought into its
// field's range here, once, and the block itself stays as it is: every plane
// takes the one ruling, planes 1 to 4 `angle1`..`angle4` and the later ones
// `angle4`.
ScreenSettings ScreenSettingsFromParameters(const FilterParameters& block, double resolution);

// For front ends that fill the record themselves: null when the engine takes
// it, else what is wrong, naming the field. Each value must lie in its
// parameter's range (the plug-in dialog's), but a ruling may be anything
// from 1 to 32767 and an angle have decimals below 180; the kind and shape
// must be known, the resolution and the shape's ratio above 0, and every
// number finite.
const char* ScreenSettingsProblem(const ScreenSettings& settings);
