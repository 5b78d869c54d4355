// The 30-byte parameter block as a host hands it back (any bytes: a block
// played back from an old action or damaged on the way), then a render of a
// small image of a fuzzed layout with it. A run that fails or is stopped
// must leave the output buffer as it was.
#include <algorithm>

#include "screens/Screens.h"
#include "tests/TestHost.h"
#include "tests/fuzz/FuzzInput.h"

namespace {
const int16_t kModes[] = {plugInModeGrayScale, plugInModeRGBColor, plugInModeCMYKColor, plugInModeLabColor,
                          plugInModeGray16,    plugInModeRGB48,    plugInModeLab48,     plugInModeCMYK64,
                          plugInModeMultichannel, plugInModeIndexedColor, plugInModeDuotone16, plugInModeBitmap};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(FilterParameters)) return 0;
    FilterParameters block;
    std::memcpy(&block, data, sizeof block);
    FuzzInput in{data + sizeof block, size - sizeof block};

    const uint8_t modeChoice = in.Byte();
    const int16_t mode = modeChoice < 0xF0 ? kModes[modeChoice % (sizeof kModes / sizeof kModes[0])] : in.S16();
    const int planes = 1 + in.Pick(10);
    const int width = 1 + in.Pick(16);
    const int height = 1 + in.Pick(16);
    // The screen's tables grow with the square of resolution over ruling: a
    // low resolution keeps every run quick enough to fuzz.
    const int dpi = 1 + in.Pick(24);
    TestHost host(mode, planes, width, height, dpi);
    host.parameters = block;
    host.abortAtCall = in.Bool() ? in.Byte() : -1;
    for (uint8_t& sample : host.input) sample = in.Byte();
    std::copy(host.input.begin(), host.input.end(), host.output.begin());

    RunHalftone(&host.instance);
    if (host.result != noErr && host.output != host.input) __builtin_trap();
    return 0;
}
