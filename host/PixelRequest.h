// The one way the plug-in asks the host for pixels.
#pragma once

#include "host/HostInterface.h"

// Requests `rect` of the input, the output and the mask, with every plane, at
// full rate and padding 255. The host delivers it at the next advanceState.
void RequestPixels(FilterRecord* record, const Rect& rect);
