// Stands in for the parameter dialog until the real one replaces it: it
// behaves as if the user pressed OK at once, showing nothing. Like the real
// dialog's preview set-up it first asks the host for the whole image with
// every plane, and leaves that request's result in the result slot.
#include "ui/ParameterDialog.h"

void ShowParameterDialog(InstanceData* instance) {
    FilterRecord* record = instance->filterRecord;
    const Rect wholeImage = {0, 0, record->imageSize.v, record->imageSize.h};
    record->inRect = wholeImage;
    record->outRect = wholeImage;
    record->maskRect = wholeImage;
    record->inputRate = 0x10000;
    record->maskRate = 0x10000;
    record->inLoPlane = 0;
    record->outLoPlane = 0;
    record->inHiPlane = int16_t(record->planes - 1);
    record->outHiPlane = int16_t(record->planes - 1);
    record->inputPadding = 255;
    record->outputPadding = 255;
    record->maskPadding = 255;
    SetResult(instance, record->advanceState());
}
