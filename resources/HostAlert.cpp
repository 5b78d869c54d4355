#include "resources/HostAlert.h"

#include "resources/CountedString.h"

bool CheckAdvanceState(AdvanceStateProc advanceState, void* module) {
    if (advanceState) return true;
    CountedString version = {0};
    FormatDecimal(version, 3.0, 1);
    ShowHostAlert(module, nullptr, kHostAlertId, kHostAlertStringId, version, nullptr);
    return false;
}

int ShowHostAlert(void* module, void* owner, int16_t alertId, int16_t stringId, const uint8_t* text1,
                  const uint8_t* text2) {
    CountedString message = {0};
    if (alertId == 0) return 0;
    if (stringId > 0) {
        char text[255];
        const int length = LoadAlertString(module, stringId, text, sizeof text);
        AppendCounted(message, text, 0, length);
    }
    SubstituteParams(message, nullptr, text1, text2);
    message[message[0] + 1] = 0;
    return ShowAlertMessage(owner, reinterpret_cast<const char*>(message + 1));
}
