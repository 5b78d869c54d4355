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
    Descriptor recorded;     // what the plug-in recorded at finish
    bool hasRecorded;
};

// Runs the plug-in once without its dialog; returns the host's result code of
// the first selector that failed, else 0. The image changes only on success.
OSErr RunPlugin(PluginMainProc pluginMain, PluginRun* run);

// The host's image mode for the image's layout.
int16_t HostMode(const Image& image);
