// What a screen renderer takes: the settings, one plane, and a small
// interface to ask whether to stop and to say how far it is. No host record:
// the plug-in's driver, the command line, a test or any other caller renders
// through the same call.
#pragma once

#include <cstdint>

#include "core/HostTypes.h"
#include "core/ScreenSettings.h"

// One plane of tones to halftone in place, and where it lies in the image.
struct ScreenPlane {
    float* samples;  // width × height tones 0..1, row-major
    int32_t width;
    int32_t height;
    int32_t index;  // which plane: its ruling and angle in the settings
    // The image position of the first sample. The screen is anchored at the
    // image's corner (moved by the settings' offset), whatever part of the
    // image the plane holds.
    int32_t left;
    int32_t top;
    // The part of the image (image coordinates) whose lattice walk places the
    // round dots, when the plane lies in it and it is larger: a preview of
    // part of the image gets the whole run's dots. Width 0: the plane's own.
    int32_t walkLeft;
    int32_t walkTop;
    int32_t walkWidth;
    int32_t walkHeight;
};

// A plane of `width` × `height` samples at the image's corner, numbered `index`.
inline ScreenPlane WholeScreenPlane(float* samples, int32_t width, int32_t height, int32_t index) {
    return ScreenPlane{samples, width, height, index, 0, 0, 0, 0, 0, 0};
}

// Asked at the renderer's checkpoints, on the thread that called it (and
// from tables built for it): `stopRequested` true ends the render, and
// `progress` hears how far the plane is, in percent (0..99), whenever a
// checkpoint has moved on. Either may be null.
struct RenderMonitor {
    bool (*stopRequested)(void* context);
    void (*progress)(void* context, int32_t percent);
    void* context;
};

inline bool MonitorStops(const RenderMonitor& monitor) {
    return monitor.stopRequested != nullptr && monitor.stopRequested(monitor.context);
}
inline void MonitorProgress(const RenderMonitor& monitor, int32_t percent) {
    if (monitor.progress != nullptr) monitor.progress(monitor.context, percent);
}
// Never stops, hears nothing.
constexpr RenderMonitor kUnwatchedRender = {nullptr, nullptr, nullptr};

// The tables the planes of one run share (screens/ScreenTables.h); null
// builds the plane's own.
struct ScreenTables;

// The contract of every screen renderer: the plane is halftoned in place.
// Returns noErr, userCanceledErr when the monitor said stop, or memFullErr
// when memory ran out; after a failure the plane may hold part of the work.
typedef OSErr (*ScreenRenderer)(const ScreenSettings& settings, const ScreenPlane& plane,
                                const RenderMonitor& monitor, ScreenTables* tables);

// The renderer for a record (its kind and shape), null for one that screens
// nothing.
typedef ScreenRenderer (*ScreenChooser)(const ScreenSettings& settings);
