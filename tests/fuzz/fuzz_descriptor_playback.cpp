// Descriptor playback through PluginMain: a recorded descriptor of fuzzed
// keys, types and values (known keys most of the time, any four bytes
// otherwise), the host's playInfo, a failing open or close, a usable or
// unusable handle suite, then the run and the recording at finish.
#include "core/RenderThreads.h"
#include "tests/PluginTestHost.h"
#include "tests/fuzz/FuzzInput.h"

namespace {
const DescriptorTypeID kTypes[] = {typeInteger, typeBoolean, typeEnumerated, typeFloat, FourCC("null")};
const int kHosts[] = {kHostOther, kHostPhotoshop, kHostFireworks, kHostPremiere, kHostAfterEffects};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const int16_t playInfo = int16_t(in.Pick(4));
    const uint8_t flags = in.Byte();
    HostId = kHosts[in.Pick(5)];
    // The 5-row image is one row band: one thread, and no look at the
    // machine's processors on every run.
    SetRenderThreadCount(1);
    {
        PluginHost host(plugInModeRGBColor, 3 + (flags >> 6), 6, 5, 1 + in.Pick(24));
        host.SetHandleSuite((flags & 1) != 0);
        host.openReadFails = (flags & 2) != 0;
        host.closeReadError = (flags & 4) != 0 ? OSErr(in.S16()) : noErr;

        std::vector<DescriptorItem> items;
        while (in.size > 0 && items.size() < 64) {
            const uint8_t keyChoice = in.Byte();
            DescriptorKeyID key = 0;
            if (keyChoice < 0xE0) {
                const ParameterInfo& info = kParameterTable[keyChoice % kParameterCount];
                key = info.scriptKey;
            } else {
                key = in.U32();
            }
            const DescriptorTypeID type = kTypes[in.Pick(5)];
            const uint8_t valueChoice = in.Byte();
            int32_t value = int32_t(in.U32());
            if (valueChoice < 0x40) value = int32_t(kScreenTypeEnumerators[valueChoice & 1]);
            items.push_back({key, type, value});
        }
        host.Play(items, playInfo);
        host.Run((flags & 8) != 0);
        if ((flags & 16) != 0) host.Run(false);  // the record and block found again
    }
    SetRenderThreadCount(0);
    HostId = kHostOther;
    return 0;
}
