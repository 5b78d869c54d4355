// A minimal host for engine tests: a FilterRecord with interleaved input and
// output buffers, a parameter block behind a handle, and callbacks that log
// what the engine reported. One TestHost is active at a time.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/FilterParameters.h"
#include "core/Instance.h"
#include "core/RenderDriver.h"

struct TestHost {
    FilterRecord record{};
    InstanceData instance{};
    FilterParameters parameters{};
    void* parametersMaster = nullptr;  // the handle's master pointer
    int16_t result = 0;

    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
    std::vector<std::pair<int32_t, int32_t>> progress;
    int abortCalls = 0;
    int abortAtCall = -1;  // abortProc answers true on this call (0-based), -1 never

    // An image of width × height pixels with `planes` interleaved channels of
    // the given mode; the processing rectangle is the whole image; resolution
    // in whole dots per inch. The output buffer starts as a copy of the input.
    TestHost(int16_t imageMode, int planes, int width, int height, int dpi = 72);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    int depth() const;
    // Sample of channel c at (x, y), in the input or the output buffer.
    uint16_t In(int x, int y, int c) const;
    uint16_t Out(int x, int y, int c) const;
    void SetIn(int x, int y, int c, uint16_t value);  // also copies to the output
};

// Renders on `count` threads while in scope; 1 gives the single-threaded
// render with its checkpoint after every so many rows or dots.
struct ScopedRenderThreads {
    explicit ScopedRenderThreads(int count);
    ~ScopedRenderThreads();
    ScopedRenderThreads(const ScopedRenderThreads&) = delete;
    ScopedRenderThreads& operator=(const ScopedRenderThreads&) = delete;
};

// Renders a width × height plane of the host's processing rectangle with
// `render` as the driver renders a run's first plane, at `angle`: the host's
// block as settings, its checks and progress (after `planesDone` of
// `planesTotal`), a failure in its result slot.
void RenderHostPlane(TestHost& host, ScreenRenderer render, double angle, int32_t width, int32_t height, float* plane,
                     int32_t planesDone = 0, int32_t planesTotal = 1, ScreenTables* tables = nullptr);
