// Hosts without a window system have no message queue: nothing to dispatch.
#include "core/PreviewYield.h"

bool PumpPreviewMessages() { return false; }
