#include "tests/TestHost.h"

#include <cstring>

#include "core/PixelPlanes.h"
#include "core/RenderThreads.h"

namespace {
TestHost* activeHost = nullptr;

Boolean TestAbort() {
    TestHost* host = activeHost;
    return Boolean(host->abortCalls++ == host->abortAtCall);
}

void TestProgress(int32_t done, int32_t total) { activeHost->progress.emplace_back(done, total); }
}  // namespace

TestHost::TestHost(int16_t imageMode, int planes, int width, int height, int dpi) {
    activeHost = this;
    record.imageMode = imageMode;
    record.planes = int16_t(planes);
    record.imageSize = Point{int16_t(height), int16_t(width)};
    record.filterRect = Rect{0, 0, int16_t(height), int16_t(width)};
    // The buffers hold the whole image with every plane, as a host delivers it.
    record.inRect = record.outRect = record.filterRect;
    record.inHiPlane = record.outHiPlane = int16_t(planes - 1);
    record.imageHRes = Fixed(dpi) << 16;
    record.imageVRes = record.imageHRes;
    record.abortProc = TestAbort;
    record.progressProc = TestProgress;
    const int rowBytes = width * planes * depth();
    input.assign(size_t(rowBytes) * size_t(height), 0);
    output = input;
    record.inData = input.data();
    record.outData = output.data();
    record.inRowBytes = rowBytes;
    record.outRowBytes = rowBytes;
    SetDefaultParameters(&parameters, record.imageHRes);
    parametersMaster = &parameters;
    record.parameters = reinterpret_cast<Handle>(&parametersMaster);
    instance.resultSlot = &result;
    instance.filterRecord = &record;
    instance.processRect = record.filterRect;
}

TestHost::~TestHost() {
    if (activeHost == this) activeHost = nullptr;
}

int TestHost::depth() const { return BytesPerSample(record.imageMode); }

static uint16_t ReadSample(const std::vector<uint8_t>& buffer, size_t offset, int depth) {
    if (depth == 1) return buffer[offset];
    uint16_t value;
    std::memcpy(&value, &buffer[offset], 2);
    return value;
}

uint16_t TestHost::In(int x, int y, int c) const {
    return ReadSample(input, size_t(y) * size_t(record.inRowBytes) + size_t((x * record.planes + c) * depth()), depth());
}

uint16_t TestHost::Out(int x, int y, int c) const {
    return ReadSample(output, size_t(y) * size_t(record.outRowBytes) + size_t((x * record.planes + c) * depth()), depth());
}

void TestHost::SetIn(int x, int y, int c, uint16_t value) {
    const size_t offset = size_t(y) * size_t(record.inRowBytes) + size_t((x * record.planes + c) * depth());
    if (depth() == 1) {
        input[offset] = uint8_t(value);
        output[offset] = uint8_t(value);
    } else {
        std::memcpy(&input[offset], &value, 2);
        std::memcpy(&output[offset], &value, 2);
    }
}

ScopedRenderThreads::ScopedRenderThreads(int count) { SetRenderThreadCount(count); }
ScopedRenderThreads::~ScopedRenderThreads() { SetRenderThreadCount(0); }

void RenderHostPlane(TestHost& host, ScreenRenderer render, double angle, int32_t width, int32_t height, float* plane,
                     int32_t planesDone, int32_t planesTotal, ScreenTables* tables) {
    ScreenSettings settings = HostScreenSettings(&host.instance);
    settings.angles[0] = angle;
    ScreenPlane screenPlane = HostScreenPlane(&host.instance, plane, 0);
    screenPlane.width = width;
    screenPlane.height = height;
    RenderPlaneForHost(&host.instance, render, settings, screenPlane, planesDone, planesTotal, tables);
}
