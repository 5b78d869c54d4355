#include "screens/ScreenTables.h"

#include <atomic>

#include "core/Memory.h"

namespace {
std::atomic<uint64_t> tablesBuilt{0};
}  // namespace

const ScreenTable* FindScreenTable(const ScreenTables& tables, const ScreenTableKey& key) {
    for (int32_t i = 0; i < tables.count; ++i) {
        const ScreenTableKey& k = tables.entries[i].key;
        if (k.kind == key.kind && k.quality == key.quality && k.size == key.size) return &tables.entries[i];
    }
    return nullptr;
}

const ScreenTable* ShareValuesTable(ScreenTables* run, ScreenTables* own, int32_t kind, double size, int fine,
                                    int quality, int64_t side, ValuesTableBuilder build, const TablePoll* poll,
                                    bool* stopped) {
    const uint64_t bytes = side > 0 ? uint64_t(side) * uint64_t(side) * sizeof(float) : 0;
    const ScreenTableKey key{kind, fine ? int32_t(quality) : 0, size};
    return ShareScreenTable(run, own, key, bytes, [&](ScreenTable* table) {
        int side = 0;
        table->values = build(size, fine, quality, &side, poll, stopped);
        table->side = side;
        return table->values != nullptr;
    });
}

void CountScreenTableBuilt() { tablesBuilt.fetch_add(1, std::memory_order_relaxed); }

uint64_t ScreenTablesBuilt() { return tablesBuilt.load(std::memory_order_relaxed); }

void FreeScreenTables(ScreenTables* tables) {
    for (int32_t i = 0; i < tables->count; ++i) {
        ScreenTable& table = tables->entries[i];
        FreeBlock(table.values);
        FreeFineCellOrder(&table.order);
        FreeType1Lookup(&table.lookup);
        ReleaseScreenTableBytes(table.bytes);
        table = ScreenTable{};
    }
    tables->count = 0;
}
