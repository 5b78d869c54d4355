// The engine without a host: an image the caller holds, halftoned in place
// with a settings record, under the caller's monitor. The plug-in's pass and
// this one share the plane loop, the unpacking and the packing, so the same
// settings on the same samples give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/HostTypes.h"
#include "core/ScreenRender.h"

// A rectangle in image coordinates.
struct ImageArea {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// Interleaved rows of 8-bit (0..255) or 16-bit samples (the engine's 0..32768,
// in the machine's byte order), all or part of an image.
struct ImageView {
    uint8_t* pixels;   // the view's first pixel
    int32_t width;
    int32_t height;
    ptrdiff_t rowBytes;  // at least width × channels × depth
    int channels;      // samples per pixel
    // The first colourPlanes channels are screened, channel i with the
    // settings' lines[i] and angles[i]; the others (alpha, spot colours) are
    // never touched.
    int colourPlanes;
    int depth;         // bytes per sample: 1 or 2
    // The image position of the first pixel: the screen is anchored at the
    // image's corner, whatever part of it the view holds.
    int32_t left;
    int32_t top;
    // The whole image (or the selection) whose lattice walk places the round
    // dots, when the view lies inside it and it is larger: a view of part of
    // it then gets the whole run's dots. Width 0: the view's own.
    ImageArea whole;
};

// Halftones the view's colour planes in place with the renderers the chooser
// names (null: the plane passes through). The monitor is asked and told on
// the calling thread only; its progress hears the whole image's percent.
// Returns noErr, userCanceledErr when the monitor said stop, memFullErr when
// memory ran out, paramErr for settings ScreenSettingsProblem refuses, a
// view that is not as described, or one beyond the engine's signed 16-bit
// coordinates (a side above 32767, a position or end outside ±32767, the
// whole image's so measured from the view's corner); the samples change
// only on noErr. `tables`
// holds the tables the planes share (null: each plane its own).
OSErr HalftoneImageWith(const ScreenSettings& settings, const ImageView& view, const RenderMonitor& monitor,
                        ScreenChooser chooseScreen, ScreenTables* tables);
