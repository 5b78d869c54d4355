// SVG and PDF documents written as their shapes are made: each colour plane
// is a stream of shapes, made a band at a time on several threads and
// written to the file in order, so that memory holds a few bands, not the
// document. The planes lie over each other like inks (multiply).
//
// SVG: one group per plane in its ink, blended by `mix-blend-mode:multiply`,
// holding paths of at most kMaxPathData bytes of relative commands with two
// decimals.
// PDF: one page of the image's physical size whose content streams, deflated,
// fill each plane as one path in its ink under an ExtGState /BM /Multiply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/LookOptions.h"

enum class VectorKind { None, Svg, Pdf };

// What a plane is drawn with. Every format draws each kind as its exact
// outline.
enum class ShapeKind { Circle, Path };
// A path's points: each subpath starts with a Move and is closed at its end;
// a cubic Bézier is two Controls and its end, a Curve.
enum class PathStep : uint8_t { Move, Line, Control, Curve };
struct PathPoint {
    double x, y;  // in image pixels
    PathStep step;
};
// Points of one path shape at most, so that it fits any chunk of a document.
constexpr size_t kMaxPathPoints = 600;
struct VectorShape {
    ShapeKind kind;
    double x, y;    // a circle's centre in image pixels (pixel k covers k..k+1)
    double radius;  // a circle's, in image pixels; a path's is its reach from (x, y)
    std::vector<PathPoint> path;  // a path's points
};

// The page: the image's size in pixels and its resolution.
struct VectorPage {
    int32_t width, height;
    double xDpi, yDpi;
};

// The planes, in drawing order, each cut into bands of shapes.
struct ShapeSource {
    std::vector<Rgb8> inks;      // one per plane
    std::vector<int32_t> bands;  // the number of bands of each plane
    int threads;                 // bands made at once, at least 1
    // Fills `shapes` (emptied first) with the given band's shapes. Called on
    // up to `threads` threads at once, each with its own `slot` in
    // 0..threads-1; false when memory runs out.
    std::function<bool(int plane, int32_t band, int slot, std::vector<VectorShape>* shapes)> bandShapes;
};

// The longest `d` attribute of an SVG path: each plane's paths are cut there.
// librsvg reads through libxml2, which without its "huge" option stops at
// 10 MB of input held in its buffer. It lets go of what it has read only
// between elements, and only when little is left buffered; after elements
// longer than about 100 KB that rarely happens, and a large document then
// fails to load. Paths of 32 KB load at any size.
constexpr size_t kMaxPathData = size_t(1) << 15;

enum class VectorResult { Written, Cancelled, OutOfMemory, Failed };

// Writes the document to `path` ("-": standard output) so that it appears
// only when complete. `mayFinish` is asked every few milliseconds; false
// abandons the file. `error` receives the reason of a failure.
VectorResult WriteVectorFile(const std::string& path, VectorKind kind, const VectorPage& page,
                             const ShapeSource& source, std::string* error, bool (*mayFinish)());
