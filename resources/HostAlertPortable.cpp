// No message boxes here: the text is kept for the tests, and the string
// resource is the same text that the Windows build compiles in.
#include <cstring>

#include "resources/HostAlert.h"

static char lastAlertText[256];
static bool alertShown = false;

int LoadAlertString(void*, int id, char* buffer, int capacity) {
    buffer[0] = 0;
    if (id != kHostAlertStringId || capacity <= 0) return 0;
    const int length = int(std::strlen(DW_HOST_ALERT_TEXT));
    const int kept = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(buffer, DW_HOST_ALERT_TEXT, size_t(kept));
    buffer[kept] = 0;
    return kept;
}

int ShowAlertMessage(void*, const char* text) {
    std::strncpy(lastAlertText, text, sizeof lastAlertText - 1);
    alertShown = true;
    return 1;  // OK
}

const char* LastAlertText() { return alertShown ? lastAlertText : nullptr; }

void ClearLastAlert() {
    alertShown = false;
    lastAlertText[0] = 0;
}
