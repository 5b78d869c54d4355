#include "cli/SystemMemory.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

uint64_t AvailableMemoryBytes() {
    // Linux counts the caches it can drop in MemAvailable; free pages alone
    // would understate a machine that has read many files.
    if (FILE* info = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kilobytes = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, info) != nullptr)
            found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
        std::fclose(info);
        if (found) return uint64_t(kilobytes) * 1024u;
    }
#ifdef _SC_AVPHYS_PAGES
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && size > 0) return uint64_t(pages) * uint64_t(size);
#endif
    return 0;
}
