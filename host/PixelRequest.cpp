#include "host/PixelRequest.h"

void RequestPixels(FilterRecord* record, const Rect& rect) {
    record->inputRate = 0x10000;
    record->maskRate = 0x10000;
    record->inLoPlane = 0;
    record->outLoPlane = 0;
    record->inHiPlane = int16_t(record->planes - 1);
    record->outHiPlane = int16_t(record->planes - 1);
    record->inputPadding = 255;
    record->outputPadding = 255;
    record->maskPadding = 255;
    record->inRect = rect;
    record->outRect = rect;
    record->maskRect = rect;
}
