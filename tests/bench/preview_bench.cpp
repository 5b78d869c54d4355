// The dialog's preview passes on a 2000 x 1500 and a 4000 x 3000 RGB image at
// 300 dpi, in a 300 x 240 pane, the filter rectangle the whole image: a quick
// (unfiltered) pass, and a full pass at 100 % and at 25 % beside the driver
// over the bare visible region, which shows what the round-dot screen's
// margin and its walk of the whole rectangle's lattice cost.
// Run: build/native/tests/bench/preview_bench
#include <benchmark/benchmark.h>

#include "screens/Screens.h"
#include "tests/TestHost.h"
#include "ui/PreviewModel.h"

namespace {

struct PreviewBenchHost {
    TestHost host;
    PreviewBenchHost(int width, int height) : host(plugInModeRGBColor, 3, width, height, 300) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) host.SetIn(x, y, c, uint16_t((x / 8 + y / 6 + 40 * c) % 256));
        host.record.abortProc = nullptr;
        host.record.progressProc = nullptr;
        host.instance.previewRect = Rect{0, 0, 240, 300};
        host.instance.previewCentreY = height / 2;
        host.instance.previewCentreX = width / 2;
        AllocPreviewBuffers(&host.instance);
    }
    ~PreviewBenchHost() { FreePreviewBuffers(&host.instance); }
};

// One image at a time: 0 the smaller, 1 the larger.
PreviewBenchHost& Shared(int64_t size) {
    static PreviewBenchHost* shared = nullptr;
    static int64_t sharedSize = -1;
    if (shared == nullptr || sharedSize != size) {
        delete shared;
        shared = size == 0 ? new PreviewBenchHost(2000, 1500) : new PreviewBenchHost(4000, 3000);
        sharedSize = size;
    }
    return *shared;
}

// Arguments: zoom level, screen type, image (0: 2000 x 1500, 1: 4000 x 3000),
// and for the full pass and the bare render the render threads (0: one per
// processor).
TestHost& SetUp(benchmark::State& state) {
    TestHost& host = Shared(state.range(2)).host;
    host.instance.zoomLevel = int16_t(state.range(0));
    host.parameters.type = int16_t(state.range(1));
    return host;
}

void BM_QuickPass(benchmark::State& state) {
    TestHost& host = SetUp(state);
    for (auto _ : state) ComposePreview(&host.instance, false);
}

void BM_FullPass(benchmark::State& state) {
    TestHost& host = SetUp(state);
    ScopedRenderThreads threads(int(state.range(3)));
    for (auto _ : state) ComposePreview(&host.instance, true);
}

// The render alone over the visible region, without a margin.
void BM_BareRegionRender(benchmark::State& state) {
    InstanceData& instance = SetUp(state).instance;
    ScopedRenderThreads threads(int(state.range(3)));
    Rect region;
    ComputePreviewRegion(&instance, &region);
    for (auto _ : state) {
        instance.processRect = region;
        RunHalftone(&instance);
    }
}

}  // namespace

// Grouped by image, so that each is built once.
BENCHMARK(BM_QuickPass)->Args({1, 0, 0})->Args({4, 0, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullPass)
    ->Args({1, 0, 0, 0})
    ->Args({4, 0, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({1, 0, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareRegionRender)
    ->Args({1, 0, 0, 0})
    ->Args({4, 0, 0, 0})
    ->Args({1, 0, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FullPass)
    ->Args({1, 0, 1, 0})
    ->Args({4, 0, 1, 0})
    ->Args({1, 1, 1, 0})
    ->Args({1, 0, 1, 1})
    ->Args({4, 0, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareRegionRender)
    ->Args({1, 0, 1, 0})
    ->Args({4, 0, 1, 0})
    ->Args({1, 0, 1, 1})
    ->Args({4, 0, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
