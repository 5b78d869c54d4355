// The screens' threshold tables: computed where a plane reads them they give
// the bits of the built tables, a huge cell on a small plane costs what the
// plane costs, and a long build answers a cancel.
#include <ostream>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Memory.h"
#include "screens/DotCell.h"
#include "screens/Screens.h"
#include "tests/TestHost.h"

namespace {

struct TableCase {
    const char* name;
    int16_t type;
    int dpi;
    int16_t lines;
    int16_t scale;
    int16_t antialias;
    int16_t aaQuality;
    int16_t invert;
    int16_t accurate;
    int16_t angle;
    int16_t offsetX;
    int16_t offsetY;
    int16_t density;
};

std::ostream& operator<<(std::ostream& out, const TableCase& c) { return out << c.name; }

// Cells from a few samples to several times the plane, every drawing path.
const TableCase kTableCases[] = {
    {"dot1-small", 0, 300, 30, 0, 0, 2, 0, 0, 45, 0, 0, 0},
    {"dot1-aa3-invert", 0, 300, 12, 40, 1, 3, 1, 0, 15, 5, -7, 10},
    {"dot1-aa6-accurate", 0, 600, 9, 100, 1, 6, 0, 1, 80, -30, 20, -20},
    {"dot1-cell-beyond-plane", 0, 400, 2, 0, 0, 2, 0, 0, 30, 0, 0, 40},
    {"dot1-cell-beyond-plane-aa4", 0, 500, 2, 0, 1, 4, 1, 1, 0, 0, 0, -35},
    {"dot2-small", 1, 300, 60, 0, 1, 2, 0, 0, 45, 0, 0, 0},
    {"dot2-aa5-invert", 1, 300, 10, 20, 1, 5, 1, 0, 10, -3, 8, 0},
    {"dot2-cell-beyond-plane", 1, 1200, 3, 0, 0, 2, 0, 0, 75, 17, 0, 20},
    {"dot2-cell-beyond-plane-aa7", 1, 700, 2, 50, 1, 7, 0, 0, 30, 0, -40, -10},
};

constexpr int kWidth = 45;
constexpr int kHeight = 37;

void Configure(TestHost& host, const TableCase& c) {
    FilterParameters& p = host.parameters;
    p.type = c.type;
    p.lines = c.lines;
    p.scale = c.scale;
    p.antialias = c.antialias;
    p.aaQuality = c.aaQuality;
    p.invert = c.invert;
    p.accurateDensity = c.accurate;
    p.angle1 = c.angle;
    p.offsetX = c.offsetX;
    p.offsetY = c.offsetY;
    p.density = c.density;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) host.SetIn(x, y, 0, uint16_t((x * 5 + y * 3) % 256));
}

std::vector<uint8_t> RenderWithBudget(const TableCase& c, uint64_t budget, int threads) {
    ScopedRenderThreads scoped(threads);
    TestHost host(plugInModeGrayScale, 1, kWidth, kHeight, c.dpi);
    Configure(host, c);
    ForceScreenTableBudget(budget);
    RunHalftone(&host.instance);
    RestoreScreenTableBudget();
    EXPECT_EQ(host.result, 0);
    return host.output;
}

class ScreenTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(ScreenTables, ComputedThresholdsGiveTheBitsOfBuiltTables) {
    const TableCase& c = GetParam();
    for (int threads : {1, 3}) {
        const std::vector<uint8_t> built = RenderWithBudget(c, UINT64_MAX, threads);
        EXPECT_EQ(RenderWithBudget(c, 0, threads), built) << threads << " threads";
        // The rule's own choice, whichever it is.
        TestHost host(plugInModeGrayScale, 1, kWidth, kHeight, c.dpi);
        Configure(host, c);
        ScopedRenderThreads scoped(threads);
        RunHalftone(&host.instance);
        EXPECT_EQ(host.output, built) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenTables, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// The largest in-range cell (32767 dpi at one line, 100 % larger, 16 × 16
// sub-samples) on a 4 × 4 image: no block beyond what the image needs.
TEST(ScreenTables, HugeCellOnATinyImageTakesNoLargeBlock) {
    for (int16_t type : {0, 1}) {
        for (int16_t antialias : {0, 1}) {
            TestHost host(plugInModeGrayScale, 1, 4, 4, 32767);
            host.parameters.type = type;
            host.parameters.lines = 1;
            host.parameters.scale = 100;
            host.parameters.antialias = antialias;
            host.parameters.aaQuality = 16;
            for (int i = 0; i < 16; ++i) host.SetIn(i % 4, i / 4, 0, uint16_t(i * 16));
            ResetLargestBlockRequested();
            RunHalftone(&host.instance);
            EXPECT_EQ(host.result, 0) << type << " " << antialias;
            EXPECT_LE(LargestBlockRequested(), uint64_t(1) << 20) << type << " " << antialias;
        }
    }
}

// A table that is built (forced here, as a large image would have it) gives
// the host a turn every kTableValuesPerPoll values, and a cancel there ends
// the run at once with the image untouched.
TEST(ScreenTables, LongBuildAsksTheHostAndAnswersACancel) {
    // Type 0: a fine cell of 1160 × 1160 values; type 1: a fine tile of
    // 1128 × 1128 from 141-sample cells.
    const TableCase cases[] = {
        {"dot1", 0, 1000, 5, 0, 1, 8, 0, 0, 45, 0, 0, 0},
        {"dot2", 1, 1000, 5, 0, 1, 8, 0, 0, 45, 0, 0, 0},
    };
    for (const TableCase& c : cases) {
        ScopedRenderThreads scoped(1);
        TestHost full(plugInModeGrayScale, 1, kWidth, kHeight, c.dpi);
        Configure(full, c);
        const int before = full.abortCalls;
        ForceScreenTableBudget(UINT64_MAX);
        RunHalftone(&full.instance);
        EXPECT_EQ(full.result, 0) << c;
        // Each value of a symmetric table is computed once for two positions.
        const int64_t side = c.type == 0 ? 1160 : 1128;
        const int64_t values = side * (side + 1) / 2;
        EXPECT_GE(full.abortCalls - before, values / kTableValuesPerPoll) << c;

        for (int cancelAt : {full.abortCalls / 3, full.abortCalls / 2}) {
            TestHost host(plugInModeGrayScale, 1, kWidth, kHeight, c.dpi);
            Configure(host, c);
            const std::vector<uint8_t> untouched = host.output;
            host.abortAtCall = cancelAt;
            RunHalftone(&host.instance);
            EXPECT_EQ(host.result, userCanceledErr) << c << " " << cancelAt;
            EXPECT_EQ(host.abortCalls, cancelAt + 1) << c << " " << cancelAt;
            EXPECT_EQ(host.output, untouched) << c << " " << cancelAt;
        }
        RestoreScreenTableBudget();
    }
}

}  // namespace
