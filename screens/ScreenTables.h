// The tables the planes of one run share. Every table of the screens is a
// pure function of the cell size and the sub-samples, never of a plane's
// angle or tones, so a run builds each once however many planes read it:
// the driver keeps one ScreenTables for the run and frees it when the run
// ends, whatever the outcome.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/RenderThreads.h"
#include "core/ScreenRender.h"
#include "screens/DotRasterizer.h"
#include "screens/Type1Screen.h"

enum ScreenTableKind : int32_t {
    kPlainDotCell,
    kFineDotCell,
    kFineCellOrder,
    kBaseThresholdTile,
    kFineThresholdTile,
    kType1LookupTables,
};

// What a table is built from: its kind, the sub-samples per side (0 where
// it has none) and the cell size (a dot cell's diagonal, a tile's cell size).
struct ScreenTableKey {
    int32_t kind;
    int32_t quality;
    double size;
};

// One built table; the fields its kind uses are set.
struct ScreenTable {
    ScreenTableKey key;
    float* values;  // dot cells and threshold tiles, side × side
    int32_t side;
    FineCellOrder order;
    Type1Lookup lookup;
    uint64_t bytes;  // taken out of the byte allowance while the table lives
};

// A run keeps at most three tables per plane; more only when a plane's
// settings differ from the others'.
constexpr int kMaxScreenTables = 12;

struct ToneCurve;

struct ScreenTables {
    std::mutex mutex;  // planes rendered side by side ask at the same time
    ScreenTable entries[kMaxScreenTables];
    int32_t count;
    // With true tone: each plane's curve, by plane, measured before the run
    // for the screens `trueToneScreens` chooses (screens/TrueTone.h).
    const ToneCurve* toneCurves[kScreenPlanes];
    ScreenChooser trueToneScreens;
};

// The table for `key`: found in `run` (which may be null) or `own`, or else
// built by build(&table), which returns false when it fails, and kept in `run`
// while it has room, otherwise in `own`. A table built takes its `bytes` out
// of the byte allowance first (ReserveScreenTableBytes) and gives them back
// when it is freed. The caller frees `own` when its plane is done; a table
// found stays valid while its keeper lives. Null when the allowance has no
// room for it or the build failed: a renderer then computes the thresholds
// it would have read, unless the build stopped for the host.
template <typename Build>
const ScreenTable* ShareScreenTable(ScreenTables* run, ScreenTables* own, const ScreenTableKey& key, uint64_t bytes,
                                    Build build);

void FreeScreenTables(ScreenTables* tables);

// The poll a renderer's table builds take turns with: it says stop when the
// renderer's monitor does, which must outlive the poll made of it.
inline TablePoll MonitorAsTablePoll(const RenderMonitor& monitor) {
    return TablePoll{[](void* context) { return !MonitorStops(*static_cast<const RenderMonitor*>(context)); },
                     const_cast<RenderMonitor*>(&monitor)};
}

// The same for work on a render thread: a turn of its RenderPoll, which must
// outlive the poll made of it.
inline TablePoll RenderPollAsTablePoll(const RenderPoll& poll) {
    return TablePoll{[](void* context) { return (*static_cast<const RenderPoll*>(context))(); },
                     const_cast<RenderPoll*>(&poll)};
}

// A table of values, side × side, built by build(size, fine, quality, &side,
// poll, stopped): the dot cells and the threshold tiles.
using ValuesTableBuilder = float* (*)(double size, int fine, int quality, int* side, const TablePoll* poll,
                                      bool* stopped);
const ScreenTable* ShareValuesTable(ScreenTables* run, ScreenTables* own, int32_t kind, double size, int fine,
                                    int quality, int64_t side, ValuesTableBuilder build, const TablePoll* poll,
                                    bool* stopped);

// Test seam: the tables built through ShareScreenTable since the process started.
uint64_t ScreenTablesBuilt();

// Implementation.
const ScreenTable* FindScreenTable(const ScreenTables& tables, const ScreenTableKey& key);
void CountScreenTableBuilt();

template <typename Build>
const ScreenTable* ShareScreenTable(ScreenTables* run, ScreenTables* own, const ScreenTableKey& key, uint64_t bytes,
                                    Build build) {
    std::unique_lock<std::mutex> lock;
    if (run != nullptr) {
        // Held through the build: a plane that asks for the same table waits
        // for it instead of building it again.
        lock = std::unique_lock<std::mutex>(run->mutex);
        if (const ScreenTable* found = FindScreenTable(*run, key)) return found;
    }
    if (const ScreenTable* found = FindScreenTable(*own, key)) return found;
    ScreenTables* keeper = run != nullptr && run->count < kMaxScreenTables ? run : own;
    if (keeper->count >= kMaxScreenTables || !ReserveScreenTableBytes(bytes)) return nullptr;
    ScreenTable table{};
    table.key = key;
    table.bytes = bytes;
    if (!build(&table)) {
        ReleaseScreenTableBytes(bytes);
        return nullptr;
    }
    CountScreenTableBuilt();
    keeper->entries[keeper->count] = table;
    return &keeper->entries[keeper->count++];
}
