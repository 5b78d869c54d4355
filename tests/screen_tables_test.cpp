// The screens' threshold tables: computed where a plane reads them they give
// the bits of the built tables, a huge cell on a small plane costs what the
// plane costs, and a long build answers a cancel.
#include <ostream>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#endif

#include "core/Memory.h"
#include "screens/DotCell.h"
#include "screens/DotRasterizer.h"
#include "screens/ScreenTables.h"
#include "screens/Screens.h"
#include "screens/Type1Screen.h"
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

class ScreenTablesCase : public ::testing::TestWithParam<TableCase> {};

TEST_P(ScreenTablesCase, ComputedThresholdsGiveTheBitsOfBuiltTables) {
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

INSTANTIATE_TEST_SUITE_P(Cases, ScreenTablesCase, ::testing::ValuesIn(kTableCases),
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

// The byte allowance: tables that pay but do not fit are computed, with the
// bits of the built tables, and no block beyond the cap is asked for; tables
// held elsewhere in the process (a file rendered beside this one) leave less
// room; every byte taken is given back when the run ends.
TEST(ScreenTables, TablesBeyondTheByteAllowanceAreComputed) {
    constexpr uint64_t kCap = uint64_t(256) << 10;
    ASSERT_EQ(ScreenTableBytesHeld(), 0u);
    for (const TableCase& c : kTableCases) {
        const std::vector<uint8_t> built = RenderWithBudget(c, UINT64_MAX, 1);
        for (int threads : {1, 3}) {
            // On one thread the tables are the run's largest blocks (on
            // several, the summed-area tables may be larger).
            const uint64_t largestAllowed = threads == 1 ? kCap : UINT64_MAX;
            ForceScreenTableByteCap(kCap);
            ResetLargestBlockRequested();
            EXPECT_EQ(RenderWithBudget(c, UINT64_MAX, threads), built) << c << ", " << threads << " threads";
            EXPECT_LE(LargestBlockRequested(), largestAllowed) << c;
            EXPECT_EQ(ScreenTableBytesHeld(), 0u) << c;
            // All but the uncounted tables held by someone else.
            ASSERT_TRUE(ReserveScreenTableBytes(kCap - kUncountedTableBytes + 1));
            ResetLargestBlockRequested();
            EXPECT_EQ(RenderWithBudget(c, UINT64_MAX, threads), built) << c << ", cap held";
            if (threads == 1) EXPECT_LT(LargestBlockRequested(), kUncountedTableBytes) << c;
            ReleaseScreenTableBytes(kCap - kUncountedTableBytes + 1);
            RestoreScreenTableByteCap();
        }
    }
    EXPECT_EQ(ScreenTableBytesHeld(), 0u);
}

TEST(ScreenTables, TheByteAllowanceIsTakenAndGivenBack) {
    ForceScreenTableByteCap(uint64_t(1) << 20);
    EXPECT_LE(ScreenTableByteAllowance(), uint64_t(1) << 20);
    EXPECT_TRUE(ReserveScreenTableBytes(uint64_t(600) << 10));
    EXPECT_FALSE(ReserveScreenTableBytes(uint64_t(600) << 10));  // over the cap with the first
    EXPECT_TRUE(ReserveScreenTableBytes(kUncountedTableBytes - 1));  // small tables always fit
    EXPECT_EQ(ScreenTableBytesHeld(), uint64_t(600) << 10);
    ReleaseScreenTableBytes(kUncountedTableBytes - 1);
    ReleaseScreenTableBytes(uint64_t(600) << 10);
    EXPECT_EQ(ScreenTableBytesHeld(), 0u);
    EXPECT_TRUE(ReserveScreenTableBytes(uint64_t(1) << 20));
    ReleaseScreenTableBytes(uint64_t(1) << 20);
    EXPECT_FALSE(ReserveScreenTableBytes((uint64_t(1) << 20) + 1));
    RestoreScreenTableByteCap();
    // The fixed cap, within what the system reports.
    EXPECT_LE(ScreenTableByteAllowance(), kScreenTableByteCap);
    EXPECT_LE(ScreenTableByteAllowance(), MemoryHeadroom() / 2);
    EXPECT_GT(ScreenTableByteAllowance(), uint64_t(16) << 20);
}

#if defined(__linux__)
// The bytes this process maps now.
uint64_t MappedBytesNow() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    const bool read = file != nullptr && std::fscanf(file, "%llu", &pages) == 1;
    if (file != nullptr) std::fclose(file);
    return read ? uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Under an address-space limit the allowance is at most half of what the
// limit leaves the process, and a run whose tables would take more (about
// 1 GB here, built whatever the image reads) computes them instead.
TEST(ScreenTables, TheAllowanceFollowsTheAddressSpaceLimit) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    const uint64_t room = uint64_t(600) << 20;
    const TableCase c{"dot1-aa16-allowance", 0, 500, 1, 0, 1, 16, 0, 0, 45, 0, 0, 0};
    const std::vector<uint8_t> computed = RenderWithBudget(c, 0, 1);
    const uint64_t mapped = MappedBytesNow();
    ASSERT_GT(mapped, 0u);
    rlimit limited = saved;
    limited.rlim_cur = rlim_t(mapped + room);
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < limited.rlim_cur) GTEST_SKIP() << "a tighter limit is set";
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    const uint64_t allowance = ScreenTableByteAllowance();
    ResetLargestBlockRequested();
    const std::vector<uint8_t> limitedRun = RenderWithBudget(c, UINT64_MAX, 1);
    const uint64_t largest = LargestBlockRequested();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_LE(allowance, room / 2);
    EXPECT_GT(allowance, room / 4);
    EXPECT_LE(largest, room / 2);
    EXPECT_EQ(limitedRun, computed);
    EXPECT_EQ(ScreenTableBytesHeld(), 0u);
}
#endif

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

// Each table build gives the poll a turn every kTableValuesPerPoll values or
// so, and stops at the turn that says so with nothing left allocated.
TEST(ScreenTables, EveryBuildGivesThePollItsTurnsAndStopsWhenTold) {
    struct Poll {
        int turns = 0;
        int stopAt = -1;  // the turn that says stop, -1 none
        static bool KeepGoing(void* context) {
            Poll* poll = static_cast<Poll*>(context);
            return poll->turns++ != poll->stopAt;
        }
    };
    // The tiles and the fine cell the derived tables are built from.
    int fineSide = 0, baseSide = 0, nFine = 0, n = 0;
    float* fineTile = BuildThresholdTile(141.0, 1, 8, &fineSide);
    float* baseTile = BuildThresholdTile(141.0, 0, 8, &baseSide);
    float* fineCell = BuildDotCell(145.0, 1, 8, &nFine);
    float* plainCell = BuildDotCell(145.0, 0, 8, &n);
    ASSERT_TRUE(fineTile != nullptr && baseTile != nullptr && fineCell != nullptr && plainCell != nullptr);
    Type1Sampling sampling{};
    sampling.antialias = 1;
    sampling.aaQuality = 8;
    sampling.baseTile = baseTile;
    sampling.baseSide = baseSide;
    sampling.fineTile = fineTile;
    sampling.fineSide = fineSide;

    struct PolledBuild {
        const char* name;
        int64_t values;  // computed or copied
        std::function<bool(const TablePoll*, bool*)> build;  // frees what it built
    };
    const int64_t side = 2 * (n / 2);
    const PolledBuild builds[] = {
        {"dot cell", int64_t(nFine) * nFine / 2,
         [&](const TablePoll* poll, bool* stopped) {
             int size = 0;
             float* cell = BuildDotCellPolled(145.0, 1, 8, &size, poll, stopped);
             FreeBlock(cell);
             return cell != nullptr;
         }},
        {"threshold tile", int64_t(fineSide) * fineSide / 2,
         [&](const TablePoll* poll, bool* stopped) {
             int size = 0;
             float* tile = BuildThresholdTilePolled(141.0, 1, 8, &size, poll, stopped);
             FreeBlock(tile);
             return tile != nullptr;
         }},
        {"sorted fine cell", side * side * 64,
         [&](const TablePoll* poll, bool* stopped) {
             FineCellOrder order{};
             const bool built = BuildFineCellOrder(fineCell, nFine, n, 8, &order, poll, stopped);
             EXPECT_EQ(order.sorted != nullptr, built);
             FreeFineCellOrder(&order);
             return built;
         }},
        {"type-1 lookup", int64_t(baseSide) * baseSide + 2 * int64_t(fineSide) * fineSide,
         [&](const TablePoll* poll, bool* stopped) {
             Type1Lookup lookup{};
             const bool built = BuildType1Lookup(sampling, &lookup, poll, stopped);
             EXPECT_EQ(lookup.storage != nullptr, built);
             FreeType1Lookup(&lookup);
             return built;
         }},
    };
    const size_t live = LiveBlockCount();
    for (const PolledBuild& b : builds) {
        Poll full;
        const TablePoll fullPoll{Poll::KeepGoing, &full};
        bool stopped = true;
        ASSERT_TRUE(b.build(&fullPoll, &stopped)) << b.name;
        EXPECT_FALSE(stopped) << b.name;
        EXPECT_GE(full.turns, b.values / (2 * kTableValuesPerPoll)) << b.name;
        EXPECT_GE(full.turns, 8) << b.name;
        for (int stopAt : {0, full.turns / 2, full.turns - 1}) {
            Poll poll;
            poll.stopAt = stopAt;
            const TablePoll stopping{Poll::KeepGoing, &poll};
            EXPECT_FALSE(b.build(&stopping, &stopped)) << b.name << " " << stopAt;
            EXPECT_TRUE(stopped) << b.name << " " << stopAt;
            EXPECT_EQ(poll.turns, stopAt + 1) << b.name << " " << stopAt;
            EXPECT_EQ(LiveBlockCount(), live) << b.name << " " << stopAt;
        }
    }
    FreeBlock(fineTile);
    FreeBlock(baseTile);
    FreeBlock(fineCell);
    FreeBlock(plainCell);
}

// The run's tables: a second plane asks for the same key and finds the first
// plane's table; another key, a failed build, a run without room or without
// shared tables build anew, and every table is freed with its keeper.
TEST(ScreenTables, ARunKeepsEachTableOnceAndTheRestGoesToThePlane) {
    const size_t live = LiveBlockCount();
    const uint64_t builtBefore = ScreenTablesBuilt();
    int builds = 0;
    const auto build = [&](ScreenTable* table) {
        ++builds;
        table->values = static_cast<float*>(AllocateArray(4, sizeof(float)));
        table->side = 2;
        return table->values != nullptr;
    };
    ScreenTables run{};
    ScreenTables own{};
    const ScreenTable* first = ShareScreenTable(&run, &own, ScreenTableKey{kFineDotCell, 4, 7.5}, 16, build);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ShareScreenTable(&run, &own, ScreenTableKey{kFineDotCell, 4, 7.5}, 16, build), first);
    EXPECT_EQ(builds, 1);
    // Any part of the key differing is another table.
    for (const ScreenTableKey key : {ScreenTableKey{kPlainDotCell, 4, 7.5}, ScreenTableKey{kFineDotCell, 5, 7.5},
                                     ScreenTableKey{kFineDotCell, 4, 7.25}})
        EXPECT_NE(ShareScreenTable(&run, &own, key, 16, build), first);
    EXPECT_EQ(builds, 4);
    // A build that fails keeps nothing; the next asks again.
    FailAllocationAfter(0);
    EXPECT_EQ(ShareScreenTable(&run, &own, ScreenTableKey{kBaseThresholdTile, 0, 3.0}, 16, build), nullptr);
    FailAllocationAfter(-1);
    EXPECT_EQ(run.count, 4);
    EXPECT_NE(ShareScreenTable(&run, &own, ScreenTableKey{kBaseThresholdTile, 0, 3.0}, 16, build), nullptr);
    // A full run leaves further tables to the plane.
    for (int k = run.count; k < kMaxScreenTables; ++k)
        ASSERT_NE(ShareScreenTable(&run, &own, ScreenTableKey{kType1LookupTables, k, 1.0}, 16, build), nullptr);
    EXPECT_EQ(run.count, kMaxScreenTables);
    const ScreenTable* extra = ShareScreenTable(&run, &own, ScreenTableKey{kFineCellOrder, 2, 9.0}, 16, build);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(own.count, 1);
    EXPECT_EQ(ShareScreenTable(&run, &own, ScreenTableKey{kFineCellOrder, 2, 9.0}, 16, build), extra);
    // Without shared tables the plane keeps its own.
    ScreenTables alone{};
    EXPECT_NE(ShareScreenTable(nullptr, &alone, ScreenTableKey{kFineCellOrder, 2, 9.0}, 16, build), nullptr);
    EXPECT_EQ(alone.count, 1);
    EXPECT_EQ(ScreenTablesBuilt() - builtBefore, uint64_t(builds - 1));  // the failed build is none
    FreeScreenTables(&alone);
    FreeScreenTables(&own);
    FreeScreenTables(&run);
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(LiveBlockCount(), live);
}

// A CMYK run builds each table once: its four planes, each at its own angle,
// read the tables the first plane built, as many builds as a gray run of the
// same settings makes.
TEST(ScreenTables, ARunOfFourPlanesBuildsEachTableOnce) {
    struct BuildCase {
        const char* name;
        int16_t type;
        int16_t antialias;
        uint64_t tables;
    };
    const BuildCase cases[] = {{"dot1", 0, 0, 1}, {"dot1-aa", 0, 1, 3}, {"dot2", 1, 0, 2}, {"dot2-aa", 1, 1, 3}};
    const size_t live = LiveBlockCount();
    ForceScreenTableBudget(UINT64_MAX);  // built whatever the plane reads
    for (const BuildCase& c : cases) {
        for (int planes : {1, 4}) {
            for (int threads : {1, 3}) {
                ScopedRenderThreads scoped(threads);
                TestHost host(planes == 1 ? plugInModeGrayScale : plugInModeCMYKColor, planes, kWidth, kHeight, 300);
                host.parameters.type = c.type;
                host.parameters.antialias = c.antialias;
                host.parameters.aaQuality = 4;
                host.parameters.lines = 20;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x)
                        for (int p = 0; p < planes; ++p) host.SetIn(x, y, p, uint16_t((x * 5 + y * 3 + p * 40) % 256));
                const uint64_t before = ScreenTablesBuilt();
                RunHalftone(&host.instance);
                EXPECT_EQ(host.result, 0) << c.name;
                EXPECT_EQ(ScreenTablesBuilt() - before, c.tables) << c.name << ", " << planes << " planes";
                EXPECT_EQ(LiveBlockCount(), live) << c.name << ", " << planes << " planes";
            }
        }
    }
    RestoreScreenTableBudget();
}

// Long builds on one thread: the dot cells and their sorted copy, the tiles
// and their lookup tables, the later planes of a CMYK run with the tables
// built. A cancel at any of the host's turns ends the run there: no further
// call, userCanceledErr, the image untouched, every block freed; and the
// next run is whole.
TEST(ScreenTables, ACancelAtAnyTurnOfTheLongBuildsEndsTheRunThere) {
    struct CancelCase {
        const char* name;
        int16_t mode;
        int planes;
        TableCase settings;
    };
    const CancelCase cases[] = {
        {"dot1-aa8", plugInModeGrayScale, 1, {"", 0, 800, 5, 0, 1, 8, 0, 0, 45, 0, 0, 0}},
        {"dot2-aa8", plugInModeGrayScale, 1, {"", 1, 1000, 5, 0, 1, 8, 0, 0, 45, 0, 0, 0}},
        {"dot1-cmyk-aa6", plugInModeCMYKColor, 4, {"", 0, 800, 5, 0, 1, 6, 0, 0, 45, 0, 0, 0}},
        {"dot2-cmyk-aa6", plugInModeCMYKColor, 4, {"", 1, 1000, 5, 0, 1, 6, 0, 0, 45, 0, 0, 0}},
    };
    const size_t live = LiveBlockCount();
    ScopedRenderThreads scoped(1);
    ForceScreenTableBudget(UINT64_MAX);
    for (const CancelCase& c : cases) {
        const auto prepare = [&](TestHost& host) {
            Configure(host, c.settings);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    for (int p = 1; p < c.planes; ++p) host.SetIn(x, y, p, uint16_t((x * 7 + y + p * 60) % 256));
        };
        TestHost full(c.mode, c.planes, kWidth, kHeight, c.settings.dpi);
        prepare(full);
        RunHalftone(&full.instance);
        ASSERT_EQ(full.result, 0) << c.name;
        const int calls = full.abortCalls;
        ASSERT_GE(calls, 40) << c.name;
        for (int k = 0; k < 6; ++k) {
            const int cancelAt = int(int64_t(calls - 1) * k / 5);
            TestHost host(c.mode, c.planes, kWidth, kHeight, c.settings.dpi);
            prepare(host);
            const std::vector<uint8_t> untouched = host.output;
            host.abortAtCall = cancelAt;
            RunHalftone(&host.instance);
            EXPECT_EQ(host.result, userCanceledErr) << c.name << " " << cancelAt;
            EXPECT_EQ(host.abortCalls, cancelAt + 1) << c.name << " " << cancelAt;
            EXPECT_EQ(host.output, untouched) << c.name << " " << cancelAt;
            EXPECT_EQ(LiveBlockCount(), live) << c.name << " " << cancelAt;
            if (k < 5) continue;
            host.abortAtCall = -1;
            RunHalftone(&host.instance);
            EXPECT_EQ(host.result, 0) << c.name;
            EXPECT_EQ(host.output, full.output) << c.name;
        }
    }
    RestoreScreenTableBudget();
}

// A huge cell read computed (5000 dpi at one line, 16 × 16 sub-samples: one
// dot or tile cell covers the image) is long to draw, and the drawing asks the
// host between the checkpoints too: three rows of 30000 samples, which have a
// single row checkpoint (four asks in all with the driver's), ask it twice
// more. A cancel at any ask, the
// first included, ends the run there with userCanceledErr, the image
// untouched and every block freed; on several threads the host is asked from
// its own thread.
TEST(ScreenTables, ACancelWhileAHugeCellIsDrawnEndsTheRun) {
    struct HugeCase {
        int16_t type;
        int width, height;
        int leastAsks;  // on one thread
    };
    for (const HugeCase& c : {HugeCase{0, 400, 300, 4}, HugeCase{1, 400, 300, 4}, HugeCase{1, 30000, 3, 6}}) {
        const auto prepare = [&](TestHost& host) {
            host.parameters.type = c.type;
            host.parameters.lines = 1;
            host.parameters.antialias = 1;
            host.parameters.aaQuality = 16;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) host.SetIn(x, y, 0, uint16_t((x / 2 + y) % 256));
        };
        const size_t live = LiveBlockCount();
        for (int threads : {1, 3}) {
            ScopedRenderThreads scoped(threads);
            TestHost full(plugInModeGrayScale, 1, c.width, c.height, 5000);
            prepare(full);
            RunHalftone(&full.instance);
            ASSERT_EQ(full.result, noErr) << c.type;
            if (threads == 1) EXPECT_GE(full.abortCalls, c.leastAsks) << c.type << " " << c.width;
            for (int cancelAt : {0, 2, full.abortCalls / 2, full.abortCalls - 2}) {
                TestHost host(plugInModeGrayScale, 1, c.width, c.height, 5000);
                prepare(host);
                const std::vector<uint8_t> untouched = host.output;
                host.abortAtCall = cancelAt;
                RunHalftone(&host.instance);
                if (threads > 1 && host.abortCalls <= cancelAt) continue;  // it ended before that ask
                const std::string what = std::to_string(c.type) + " " + std::to_string(c.width) + ", " +
                                         std::to_string(threads) + " threads, ask " + std::to_string(cancelAt);
                EXPECT_EQ(host.result, userCanceledErr) << what;
                EXPECT_EQ(host.abortCalls, cancelAt + 1) << what;
                EXPECT_EQ(host.output, untouched) << what;
                EXPECT_EQ(LiveBlockCount(), live) << what;
            }
        }
    }
}

// The summed-area tables of a render on several threads: a cancel while the
// threads measure ends the run with the image untouched (the host is asked
// on its own thread only; the workers stop at their next turn).
TEST(ScreenTables, ACancelWhileTheThreadsSumTheTonesLeavesTheImageUntouched) {
    constexpr int kWide = 1200, kTall = 1100;
    ScopedRenderThreads scoped(3);
    const auto prepare = [](TestHost& host) {
        host.parameters.lines = 4;  // windows of 2 × 94 samples
        for (int y = 0; y < kTall; ++y)
            for (int x = 0; x < kWide; ++x) host.SetIn(x, y, 0, uint16_t((x / 3 + y / 5) % 256));
    };
    TestHost full(plugInModeGrayScale, 1, kWide, kTall, 300);
    prepare(full);
    RunHalftone(&full.instance);
    ASSERT_EQ(full.result, 0);
    const size_t live = LiveBlockCount();
    // The unpack's checkpoint, then the first turns of the measuring.
    for (int cancelAt : {1, 2, 3, 5}) {
        TestHost host(plugInModeGrayScale, 1, kWide, kTall, 300);
        prepare(host);
        const std::vector<uint8_t> untouched = host.output;
        host.abortAtCall = cancelAt;
        RunHalftone(&host.instance);
        if (host.abortCalls <= cancelAt) {  // the run ended before that turn came
            EXPECT_EQ(host.result, 0) << cancelAt;
            EXPECT_EQ(host.output, full.output) << cancelAt;
            continue;
        }
        EXPECT_EQ(host.result, userCanceledErr) << cancelAt;
        EXPECT_EQ(host.abortCalls, cancelAt + 1) << cancelAt;
        EXPECT_EQ(host.output, untouched) << cancelAt;
        EXPECT_EQ(LiveBlockCount(), live) << cancelAt;
    }
}

}  // namespace
