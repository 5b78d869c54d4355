// The dialog's preview passes on a 2000 x 1500 RGB image at 300 dpi, in a
// 300 x 240 pane: a quick (unfiltered) pass, and a full pass at 100 % and at
// 25 % beside the driver over the bare visible region, which shows what the
// round-dot screen's margin costs. Run: build/native/tests/bench/preview_bench
#include <benchmark/benchmark.h>

#include "screens/Screens.h"
#include "tests/TestHost.h"
#include "ui/PreviewModel.h"

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

struct PreviewBenchHost {
    TestHost host{plugInModeRGBColor, 3, kWidth, kHeight, 300};
    PreviewBenchHost() {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) host.SetIn(x, y, c, uint16_t((x / 8 + y / 6 + 40 * c) % 256));
        host.record.abortProc = nullptr;
        host.record.progressProc = nullptr;
        host.instance.previewRect = Rect{0, 0, 240, 300};
        host.instance.previewCentreY = kHeight / 2;
        host.instance.previewCentreX = kWidth / 2;
        AllocPreviewBuffers(&host.instance);
    }
    ~PreviewBenchHost() { FreePreviewBuffers(&host.instance); }
};

PreviewBenchHost& Shared() {
    static PreviewBenchHost* shared = new PreviewBenchHost;
    return *shared;
}

// Arguments: zoom level, screen type.
void SetUp(benchmark::State& state) {
    TestHost& host = Shared().host;
    host.instance.zoomLevel = int16_t(state.range(0));
    host.parameters.type = int16_t(state.range(1));
}

void BM_QuickPass(benchmark::State& state) {
    SetUp(state);
    for (auto _ : state) ComposePreview(&Shared().host.instance, false);
}

void BM_FullPass(benchmark::State& state) {
    SetUp(state);
    for (auto _ : state) ComposePreview(&Shared().host.instance, true);
}

// The render alone over the visible region, without a margin.
void BM_BareRegionRender(benchmark::State& state) {
    SetUp(state);
    InstanceData& instance = Shared().host.instance;
    Rect region;
    ComputePreviewRegion(&instance, &region);
    for (auto _ : state) {
        instance.processRect = region;
        RunHalftone(&instance);
    }
}

}  // namespace

BENCHMARK(BM_QuickPass)->Args({1, 0})->Args({4, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullPass)->Args({1, 0})->Args({4, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRegionRender)->Args({1, 0})->Args({4, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
