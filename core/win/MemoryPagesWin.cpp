#include <windows.h>

#include "core/Memory.h"

// Large pages on Windows need a privilege hosts do not grant: ordinary pages.
void PreferLargePages(void*, size_t) {}
// The heap's fresh pages come at first touch.
void PopulatePages(void*, size_t) {}

namespace {
// The largest run of free address space: a block must fit in one, and a
// 32-bit host's space is cut up by the modules and blocks it holds.
uint64_t LargestFreeRegion() {
    uint64_t largest = 0;
    const char* address = nullptr;
    MEMORY_BASIC_INFORMATION info{};
    while (VirtualQuery(address, &info, sizeof(info)) == sizeof(info)) {
        if (info.State == MEM_FREE && uint64_t(info.RegionSize) > largest) largest = uint64_t(info.RegionSize);
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return largest;
}
}  // namespace

uint64_t MemoryHeadroom() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
    // A 32-bit host's address space runs out long before its memory does.
    uint64_t headroom = uint64_t(status.ullTotalPhys);
    if (uint64_t(status.ullAvailVirtual) < headroom) headroom = uint64_t(status.ullAvailVirtual);
    const uint64_t region = LargestFreeRegion();
    return region < headroom ? region : headroom;
}
