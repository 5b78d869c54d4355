// How soon a run answers a cancel while it builds its long tables or reads
// huge cells computed, and how long a CMYK run spends building tables.
//
//   build/native/tests/bench/cancel_bench latency [NAME]  # every long stretch
//   build/native/tests/bench/cancel_bench cmyk [CASE]     # 4000 x 3000 CMYK runs
//
// latency: for each case (or those whose name contains NAME) one run records
// when the host is asked (abortProc); the longest gap between two asks is the
// longest a cancel waits to be seen. Then runs cancelled at asks spread over
// the run measure the time from the cancel to the run's return. Both in
// milliseconds, the worst seen. The summed-area case renders a 16000 x 16300
// plane (about 1.6 GB in all); the cases at the byte allowance build about
// 1 GB of tables. VERBOSE=1 also prints every gap over 8 ms and every cancel,
// with the progress the run had reported. cmyk: whole runs on one thread, the
// median of three, in seconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/FilterParameters.h"
#include "core/RenderThreads.h"
#include "screens/DotCell.h"
#include "screens/Screens.h"
#include "tests/TestHost.h"

namespace {

using Clock = std::chrono::steady_clock;

struct AskLog {
    std::vector<Clock::time_point> asks;
    int cancelAt = -1;
    Clock::time_point cancelled;
};
AskLog* activeLog = nullptr;
double lastProgress = 0;
double progressAtCancel = 0;

Boolean LoggedAbort() {
    AskLog& log = *activeLog;
    const Clock::time_point now = Clock::now();
    const int call = int(log.asks.size());
    log.asks.push_back(now);
    if (call != log.cancelAt) return false;
    log.cancelled = now;
    progressAtCancel = lastProgress;
    return true;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct LatencyCase {
    const char* name;  // the build that makes the run long
    int16_t type;
    int width, height, dpi;
    int16_t lines, antialias, aaQuality;
    int threads;
    bool forceBuilt;  // tables built whatever a small plane reads
    int16_t scale;
};

void Prepare(TestHost& host, const LatencyCase& c) {
    host.parameters.type = c.type;
    host.parameters.lines = c.lines;
    host.parameters.antialias = c.antialias;
    host.parameters.aaQuality = c.aaQuality;
    host.parameters.scale = c.scale;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) host.SetIn(x, y, 0, uint16_t((x / 3 + y / 5) % 256));
    host.record.abortProc = LoggedAbort;
    host.record.progressProc = [](int32_t done, int32_t total) { lastProgress = done * 100.0 / total; };
}

// One run, cancelled at ask `cancelAt` (-1 none); returns the log.
AskLog Run(const LatencyCase& c, int cancelAt, double* seconds, int16_t* result) {
    TestHost host(plugInModeGrayScale, 1, c.width, c.height, c.dpi);
    Prepare(host, c);
    AskLog log;
    log.cancelAt = cancelAt;
    lastProgress = 0;
    activeLog = &log;
    const Clock::time_point start = Clock::now();
    RunHalftone(&host.instance);
    const Clock::time_point end = Clock::now();
    activeLog = nullptr;
    *seconds = std::chrono::duration<double>(end - start).count();
    *result = host.result;
    log.asks.push_back(end);  // the return, as the last entry
    return log;
}

int Latency(const char* only) {
    const bool verbose = std::getenv("VERBOSE") != nullptr;
    const LatencyCase cases[] = {
        {"dot cells and sorted fine cell (dot1, aa 16)", 0, 64, 64, 1000, 5, 1, 16, 1, true, 0},
        {"threshold tiles and lookup tables (dot2, aa 16)", 1, 64, 64, 1000, 3, 1, 16, 1, true, 0},
        {"summed-area tables (dot1, 2 threads, 16000 x 16300)", 0, 16000, 16300, 800, 1, 0, 2, 2, false, 0},
        // 4000 x 3000 at one line: the largest tables the byte allowance
        // holds, and the cells beyond it read computed.
        {"dot1 cells at the allowance (500 dpi, aa 16)", 0, 4000, 3000, 500, 1, 1, 16, 1, false, 0},
        {"dot2 tiles at the allowance (950 dpi, aa 16)", 1, 4000, 3000, 950, 1, 1, 16, 1, false, 0},
        {"dot1 computed (1200 dpi, aa 16)", 0, 4000, 3000, 1200, 1, 1, 16, 1, false, 0},
        {"dot1 tone windows (550 dpi)", 0, 4000, 3000, 550, 1, 0, 2, 1, false, 0},
        {"dot1 tone windows (400 dpi)", 0, 4000, 3000, 400, 1, 0, 2, 1, false, 0},
        {"dot1 computed (5000 dpi, aa 16)", 0, 4000, 3000, 5000, 1, 1, 16, 1, false, 0},
        {"dot1 computed (5000 dpi, aa 16, 8 threads)", 0, 4000, 3000, 5000, 1, 1, 16, 8, false, 0},
        {"dot2 computed (5000 dpi, aa 16)", 1, 4000, 3000, 5000, 1, 1, 16, 1, false, 0},
        {"dot2 computed (5000 dpi, aa 16, 8 threads)", 1, 4000, 3000, 5000, 1, 1, 16, 8, false, 0},
        {"dot1 computed (32767 dpi, scale 100)", 0, 4000, 3000, 32767, 1, 0, 2, 1, false, 100},
        {"dot2 computed (32767 dpi, scale 100, aa 16)", 1, 4000, 3000, 32767, 1, 1, 16, 1, false, 100},
    };
    std::printf("%-52s %8s %10s %12s %12s\n", "case", "asks", "run s", "max gap ms", "cancel ms");
    for (const LatencyCase& c : cases) {
        if (only != nullptr && std::strstr(c.name, only) == nullptr) continue;
        SetRenderThreadCount(c.threads);
        if (c.forceBuilt) ForceScreenTableBudget(UINT64_MAX);
        double seconds = 0;
        int16_t result = 0;
        const AskLog full = Run(c, -1, &seconds, &result);
        if (result != 0) {
            std::printf("%s: run failed with %d\n", c.name, result);
            return 1;
        }
        const int asks = int(full.asks.size()) - 1;
        double maxGap = 0;
        for (size_t k = 1; k + 1 < full.asks.size(); ++k) {
            const double gap = Milliseconds(full.asks[k] - full.asks[k - 1]);
            if (verbose && gap > 8)
                std::printf("  gap %.2f ms before ask %zu of %d, %.3f s after the first\n", gap, k, asks,
                            std::chrono::duration<double>(full.asks[k] - full.asks[0]).count());
            maxGap = std::max(maxGap, gap);
        }
        // Cancels spread over the run: the time from the cancel to the return.
        double worstCancel = 0;
        const int tries = c.width * c.height > 1000000 ? 6 : 24;
        for (int t = 0; t < tries; ++t) {
            const int at = int(int64_t(asks - 1) * t / (tries - 1));
            double s = 0;
            int16_t r = 0;
            const AskLog log = Run(c, at, &s, &r);
            if (r != userCanceledErr) continue;  // a run on threads may ask less often
            const double cancel = Milliseconds(log.asks.back() - log.cancelled);
            worstCancel = std::max(worstCancel, cancel);
            if (verbose) std::printf("  cancel at ask %d (progress %.1f %%): %.2f ms\n", at, progressAtCancel, cancel);
        }
        std::printf("%-52s %8d %10.3f %12.2f %12.2f\n", c.name, asks, seconds, maxGap, worstCancel);
        RestoreScreenTableBudget();
    }
    SetRenderThreadCount(0);
    return 0;
}

// `only`: the index of the one case to run, -1 every case.
int Cmyk(int only) {
    struct CmykCase {
        const char* name;
        int16_t type, dpi, lines, antialias, aaQuality;
    };
    const CmykCase cases[] = {
        {"dot1 300 dpi 60 lines aa 4", 0, 300, 60, 1, 4},
        {"dot2 300 dpi 60 lines aa 4", 1, 300, 60, 1, 4},
        {"dot1 1200 dpi 10 lines aa 16", 0, 1200, 10, 1, 16},
        {"dot2 1200 dpi 10 lines aa 16", 1, 1200, 10, 1, 16},
    };
    constexpr int kWidth = 4000, kHeight = 3000;
    TestHost host(plugInModeCMYKColor, 4, kWidth, kHeight, 300);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c) host.SetIn(x, y, c, uint16_t((x / 16 + y / 12 + 40 * c) % 256));
    host.record.abortProc = nullptr;
    host.record.progressProc = nullptr;
    const std::vector<uint8_t> input = host.output;
    SetRenderThreadCount(1);
    std::printf("%-32s %10s\n", "CMYK 4000 x 3000, one thread", "median s");
    for (int k = 0; k < int(sizeof(cases) / sizeof(cases[0])); ++k) {
        if (only >= 0 && k != only) continue;
        const CmykCase& c = cases[k];
        host.record.imageHRes = host.record.imageVRes = Fixed(c.dpi) << 16;
        host.parameters.type = c.type;
        host.parameters.lines = c.lines;
        host.parameters.antialias = c.antialias;
        host.parameters.aaQuality = c.aaQuality;
        std::vector<double> times;
        for (int run = 0; run < 3; ++run) {
            host.output = input;
            host.record.outData = host.output.data();
            const Clock::time_point start = Clock::now();
            RunHalftone(&host.instance);
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (host.result != 0) {
                std::printf("%s: run failed with %d\n", c.name, host.result);
                return 1;
            }
        }
        std::sort(times.begin(), times.end());
        std::printf("%-32s %10.3f\n", c.name, times[1]);
    }
    SetRenderThreadCount(0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "latency") == 0) return Latency(argc == 3 ? argv[2] : nullptr);
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "cmyk") == 0) return Cmyk(argc == 3 ? std::atoi(argv[2]) : -1);
    std::fprintf(stderr, "usage: cancel_bench latency [NAME] | cmyk [CASE]\n");
    return 2;
}
