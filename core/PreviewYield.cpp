#include "core/PreviewYield.h"

thread_local int PreviewState = Idle;
thread_local void* PreviewDialog = nullptr;

bool PreviewYield() {
    if (PreviewState == Idle) return false;
    return PumpPreviewMessages();
}
