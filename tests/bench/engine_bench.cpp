// Throughput of the screens and of the unpack/pack pass on a 4000 × 3000 RGB
// image at 300 dpi and 60 lines. Run: build/native/tests/bench/dotwise_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "core/PixelPlanes.h"
#include "core/Memory.h"
#include "core/RenderDriver.h"
#include "screens/DotCell.h"
#include "core/RenderThreads.h"
#include "screens/Type0Screen.h"
#include "screens/Type1Screen.h"
#include "tests/TestHost.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A smooth photograph-like pattern: diagonal ramp with a radial swell.
void FillImage(TestHost& host) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                const int dx = x - kWidth / 2, dy = y - kHeight / 2;
                const int radial = (dx * dx + dy * dy) / 40000;
                host.SetIn(x, y, c, uint16_t((x / 16 + y / 12 + radial + 40 * c) % 256));
            }
}

TestHost* MakeHost(int16_t imageMode) {
    TestHost* h = new TestHost(imageMode, 3, kWidth, kHeight, 300);
    FillImage(*h);
    FillColumnBytes(&h->record);
    h->record.abortProc = nullptr;
    h->record.progressProc = nullptr;
    return h;
}

TestHost& SharedHost() {
    static TestHost* host = MakeHost(plugInModeRGBColor);
    return *host;
}

// The same samples as RGB48.
TestHost& SharedDeepHost() {
    static TestHost* host = MakeHost(plugInModeRGB48);
    return *host;
}

std::vector<float> UnpackedFirstPlane(TestHost& host) {
    std::vector<float> planes[3];
    float* pointers[3];
    for (int l = 0; l < 3; ++l) {
        planes[l].resize(size_t(kWidth) * kHeight);
        pointers[l] = planes[l].data();
    }
    UnpackPlanes(&host.record, host.instance.processRect, 1, 3, pointers);
    return planes[0];
}

// Arguments: 0 without anti-aliasing, otherwise the sub-samples per axis; the
// threads (0: all cores).
void RenderPlane(benchmark::State& state, ScreenRenderer render) {
    SetRenderThreadCount(int(state.range(1)));
    TestHost& host = SharedHost();
    host.parameters.lines = 60;
    host.parameters.antialias = state.range(0) != 0;
    host.parameters.aaQuality = int16_t(state.range(0) != 0 ? state.range(0) : 2);
    const std::vector<float> source = UnpackedFirstPlane(host);
    std::vector<float> plane;
    for (auto _ : state) {
        state.PauseTiming();
        plane = source;
        state.ResumeTiming();
        RenderHostPlane(host, render, 45.0, kWidth, kHeight, plane.data());
        benchmark::DoNotOptimize(plane.data());
    }
    SetRenderThreadCount(0);
    state.counters["Mpx/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Type0Screen(benchmark::State& state) { RenderPlane(state, RenderType0Screen); }
void BM_Type1Screen(benchmark::State& state) { RenderPlane(state, RenderType1Screen); }

// Unpacking and packing the whole image on one thread; the argument is the
// bytes per sample.
void BM_UnpackPack(benchmark::State& state) {
    const int depth = int(state.range(0));
    TestHost& host = depth == 2 ? SharedDeepHost() : SharedHost();
    std::vector<float> planes[3];
    float* pointers[3];
    for (int l = 0; l < 3; ++l) {
        planes[l].resize(size_t(kWidth) * kHeight);
        pointers[l] = planes[l].data();
    }
    for (auto _ : state) {
        UnpackPlanes(&host.record, host.instance.processRect, depth, 3, pointers);
        PackPlanes(&host.record, host.instance.processRect, depth, 3, pointers);
        benchmark::ClobberMemory();
    }
    state.counters["Mpx/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The dot-area cell at 60 lines and 300 dpi (a diagonal of 5 × sqrt 2 pixels)
// supersampled by the argument, and a large cell (diagonal 40 pixels) likewise.
void BM_DotCell(benchmark::State& state) {
    const double diameter = state.range(0) * 1.4142135623730951;
    const int factor = int(state.range(1));
    int size = 0;
    for (auto _ : state) {
        float* cell = BuildDotCell(diameter, factor > 1, factor, &size);
        benchmark::DoNotOptimize(cell);
        FreeBlock(cell);
    }
    state.counters["samples/s"] =
        benchmark::Counter(double(size) * size * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DotCell)->Args({5, 1})->Args({5, 4})->Args({5, 16})->Args({40, 4})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Type0Screen)
    ->ArgsProduct({{0, 2, 4, 8, 16}, {1, 0}})
    ->ArgNames({"q", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Type1Screen)
    ->ArgsProduct({{0, 2, 4, 8, 16}, {1, 0}})
    ->ArgNames({"q", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_UnpackPack)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
