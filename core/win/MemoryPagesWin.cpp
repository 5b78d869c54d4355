#include <windows.h>

#include "core/Memory.h"

// Large pages on Windows need a privilege hosts do not grant: ordinary pages.
void PreferLargePages(void*, size_t) {}

uint64_t MemoryHeadroom() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
    // A 32-bit host's address space runs out long before its memory does.
    const uint64_t physical = uint64_t(status.ullTotalPhys);
    const uint64_t addressSpace = uint64_t(status.ullAvailVirtual);
    return physical < addressSpace ? physical : addressSpace;
}
