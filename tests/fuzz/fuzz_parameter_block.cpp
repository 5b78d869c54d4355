// The 30-byte parameter block as a host hands it back (any bytes: a block
// played back from an old action or damaged on the way), then a render of a
// small image of a fuzzed layout with it. A run that fails or is stopped
// must leave the output buffer as it was.
#include <algorithm>

#include "screens/Screens.h"
#include "tests/TestHost.h"
#include "tests/fuzz/FuzzInput.h"

namespace {
constexpr int64_t kMaxLookups = int64_t(1) << 14;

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
    int planes = 1 + in.Pick(10);
    int width = 1 + in.Pick(16);
    int height = 1 + in.Pick(16);
    const Fixed resolution = FuzzResolution(in);
    // Now and then a plane tall enough to be drawn in several row bands, on
    // two or three threads (with fewer planes, to stay quick); otherwise one
    // thread, as the bands would be one.
    int threads = 1;
    if (in.Pick(8) == 0) {
        height += 16 + in.Pick(24);
        planes = std::min(planes, 4);
        threads = 2 + in.Pick(2);
    }
    // Anti-aliasing reads up to 257 thresholds a sample, each computed when
    // the cell is large: the image shrinks (width, then planes, then height)
    // until the run reads at most kMaxLookups, so that every setting stays
    // quick to fuzz.
    const int quality = ClampToRange(block.aaQuality, DW_PARAMETER(aaQuality));
    const int64_t lookupsPerSample = block.antialias != 0 ? 1 + quality * quality : 1;
    const auto lookups = [&] { return int64_t(width) * height * planes * lookupsPerSample; };
    while (lookups() > kMaxLookups && width > 1) --width;
    while (lookups() > kMaxLookups && planes > 1) --planes;
    while (lookups() > kMaxLookups && height > 1) --height;
    ScopedRenderThreads renderThreads(threads);
    TestHost host(mode, planes, width, height);
    host.record.imageHRes = host.record.imageVRes = resolution;
    host.parameters = block;
    host.abortAtCall = in.Bool() ? in.Byte() : -1;
    for (uint8_t& sample : host.input) sample = in.Byte();
    std::copy(host.input.begin(), host.input.end(), host.output.begin());

    RunHalftone(&host.instance);
    if (host.result != noErr && host.output != host.input) __builtin_trap();
    return 0;
}
