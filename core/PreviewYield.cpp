#include "core/PreviewYield.h"

int PreviewState = Idle;

bool PreviewYield() {
    if (PreviewState == Idle) return false;
    return PumpPreviewMessages();
}
