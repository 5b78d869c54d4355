// The parameter dialog where there is no window system to show it in: it
// behaves as if the user pressed OK at once. Like the dialog's preview set-up
// it first asks the host for the whole image with every plane and goes on
// whatever that returned; then, as OK does, it stores 0.
#include "ui/ParameterDialog.h"

#include "core/Rect.h"
#include "host/PixelRequest.h"

void ShowParameterDialog(InstanceData* instance) {
    FilterRecord* record = instance->filterRecord;
    const Rect wholeImage = RectOfSize(record->imageSize);
    RequestPixels(record, wholeImage);
    record->advanceState();
    SetResult(instance, noErr);
}
