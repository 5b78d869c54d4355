#include "core/Memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#endif

#if defined(__linux__)
namespace {
// Advice for the whole pages inside the block. Only advice: a refusal leaves
// the block as it was.
void AdviseWholePages(void* block, size_t bytes, int advice) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const uintptr_t page = uintptr_t(pageSize);
    const uintptr_t start = (uintptr_t(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(block) + bytes) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, advice);
}
}  // namespace
#endif

void PreferLargePages(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    AdviseWholePages(block, bytes, MADV_HUGEPAGE);  // a refusal leaves ordinary pages
#else
    (void)block;
    (void)bytes;
#endif
}

void PopulatePages(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    AdviseWholePages(block, bytes, MADV_POPULATE_WRITE);  // a refusal leaves the first touch to do it
#else
    (void)block;
    (void)bytes;
#endif
}

#if defined(__linux__)
namespace {
// The bytes the process maps (its virtual size, which RLIMIT_AS bounds) and
// its data mappings (which RLIMIT_DATA bounds); false when unknown.
bool MappedBytes(uint64_t* virtualBytes, uint64_t* dataBytes) {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return false;
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
    const bool read = std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &library,
                                  &data) == 6;
    std::fclose(file);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!read || pageSize <= 0) return false;
    *virtualBytes = uint64_t(size) * uint64_t(pageSize);
    *dataBytes = uint64_t(data) * uint64_t(pageSize);
    return true;
}

// What a resource limit leaves beside `used`; UINT64_MAX without a limit.
uint64_t LeftUnder(int resource, uint64_t used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    const uint64_t cap = uint64_t(limit.rlim_cur);
    return cap > used ? cap - used : 0;
}
}  // namespace
#endif

uint64_t MemoryHeadroom() {
    uint64_t headroom = UINT64_MAX;
#if defined(__linux__)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) headroom = uint64_t(pages) * uint64_t(pageSize);
    uint64_t virtualBytes = 0, dataBytes = 0;
    if (MappedBytes(&virtualBytes, &dataBytes)) {
        const uint64_t leftAs = LeftUnder(RLIMIT_AS, virtualBytes);
        const uint64_t leftData = LeftUnder(RLIMIT_DATA, dataBytes);
        if (leftAs < headroom) headroom = leftAs;
        if (leftData < headroom) headroom = leftData;
    }
#endif
    return headroom;
}
