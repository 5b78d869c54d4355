// The host side of the filter plug-in interface, as `dotwise` plays it: one
// FilterRecord with its callbacks (advanceState, abortProc, progressProc, a
// handle suite with the host's own master-pointer handles, descriptor read and
// write suites over a plain list of items), driven through prepare, start,
// continue and finish. The plug-in is reached only through its entry point,
// so the same code hosts the linked-in plug-in and a loaded .8bf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ImageIO.h"
#include "core/FilterParameters.h"
#include "core/ScreenSettings.h"
#include "host/HostInterface.h"

// One descriptor entry: integers and Booleans keep their value in `value`,
// enumerated ones their enumerator (with the enumeration type in `enumType`).
struct DescriptorItem {
    DescriptorKeyID key;
    DescriptorTypeID type;  // typeInteger, typeBoolean or typeEnumerated
    int32_t value;
    DescriptorEnumTypeID enumType;
};
typedef std::vector<DescriptorItem> Descriptor;

struct PluginRun {
    Image* image;            // halftoned in place when the run succeeds
    Rect filterRect;         // top, left, bottom, right in image pixels
    Fixed horizontalResolution;
    Fixed verticalResolution;
    const Descriptor* playback;  // played back with "do not display"; null: no descriptor
    bool showProgress;
    // The dialog: a parameters selector first, then a start whose playback
    // asks for it. The plug-in paints its preview through displayPixels into
    // the device context it passes; the dialog is owned by parentWindow (0:
    // the desktop).
    bool showDialog;
    DisplayPixelsProc displayPixels;
    intptr_t parentWindow;
    const FilterParameters* storedParameters;  // the block kept from an earlier run; null: none
    // The plug-in asks for the filter rectangle only, reads all the input it
    // asks for before it writes output over it, writes output only once its
    // pass has succeeded, passes extra channels through and reads no mask, as
    // the engine's own does outside its dialog. The output then goes over
    // the input in the image's own samples, a whole image's memory less (two
    // where they are not the host's: 16-bit samples and inks are converted
    // where they lie, over the filter rectangle, and back, exactly when the
    // run fails), and a mask it asks for comes as none. 8-bit gray and RGB
    // with extra channels keep a copy for the output. The image changes
    // only on success.
    bool outputOverInput;
    Descriptor recorded;     // what the plug-in recorded at finish
    bool hasRecorded;
    FilterParameters parameters;  // the block after the run, whatever its outcome
    bool hasParameters;
};

// Runs the plug-in once, with or without its dialog; returns the host's result
// code of the first selector that failed, else 0 (a cancelled dialog gives
// userCanceledErr). The image changes only on success.
OSErr RunPlugin(PluginMainProc pluginMain, PluginRun* run);

// The image's `filterRect` halftoned with the settings record by the engine
// directly, no plug-in: the same samples in and out as RunPlugin hands the
// plug-in and takes back, the same progress bar, the same stop (the
// program's cancel flag). With `wholeLattice` the rectangle's dots are those
// of the whole image's lattice walk, else of its own, as the plug-in's. The
// image changes only on noErr; else userCanceledErr, memFullErr, or paramErr
// for settings the engine refuses.
OSErr RenderDirect(Image* image, const Rect& filterRect, const ScreenSettings& settings, bool showProgress,
                   bool wholeLattice = false);

// The host's image mode for the image's layout.
int16_t HostMode(const Image& image);
