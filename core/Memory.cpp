/*
 * Wraps malloc, realloc and free with a size cap, an injectable failure and statistics held in
 * atomics that the allocating threads share. A request is noted first, then checked against the
 * cap, then against the failure countdown, and only then reaches the heap. Blocks must come back
 * through FreeBlock, or the live count drifts.
 */
#include "core/Memory.h"

#include <atomic>
#include <cstdlib>

namespace {
// Planes rendered side by side allocate on several threads at once.
std::atomic<int> allocationsBeforeFailure{-1};
// Counted from every thread that allocates (a batch runs files side by side),
// so the counts are atomic; their order does not matter.
std::atomic<size_t> liveBlocks{0};
std::atomic<uint64_t> allocationRequests{0};
std::atomic<uint64_t> largestRequest{0};

void NoteRequest(size_t bytes) {
    uint64_t seen = largestRequest.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends once another thread has stored something
    // as large: with 100 stored, a request of 80 writes nothing.
    while (uint64_t(bytes) > seen && !largestRequest.compare_exchange_weak(seen, uint64_t(bytes))) {
    }
}

bool InjectedFailure() {
    allocationRequests.fetch_add(1, std::memory_order_relaxed);
    int left = allocationsBeforeFailure.load();
    // From 2, two requests pass (2 to 1, 1 to 0) and the third sees 0 and fails, leaving -1, which
    // skips the loop.
    while (left >= 0) {
        // Exactly one request takes the failure: 0 turns into -1.
        if (allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) return left == 0;
    }
    return false;
}
}  // namespace

void FailAllocationAfter(int successes) { allocationsBeforeFailure.store(successes < 0 ? -1 : successes); }

size_t LiveBlockCount() { return liveBlocks.load(std::memory_order_relaxed); }
uint64_t AllocationRequestCount() { return allocationRequests.load(std::memory_order_relaxed); }
uint64_t LargestBlockRequested() { return largestRequest.load(std::memory_order_relaxed); }
void ResetLargestBlockRequested() { largestRequest.store(0, std::memory_order_relaxed); }

void* AllocateBlock(size_t bytes) {
    NoteRequest(bytes);
    if (uint64_t(bytes) > kMaxBlockBytes || InjectedFailure()) return nullptr;
    // malloc(0) may return null, which callers would take for a full heap.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
    if (block != nullptr && bytes >= kLargePageBlockBytes) PreferLargePages(block, bytes);
    return block;
}

void* ReallocateBlock(void* block, size_t bytes) {
    NoteRequest(bytes);
    if (uint64_t(bytes) > kMaxBlockBytes || InjectedFailure()) return nullptr;
    // When realloc fails, the old block stays valid and the caller still owns it. Moving a block
    // leaves the live count alone; only growth from null adds one.
    void* moved = std::realloc(block, bytes == 0 ? 1 : bytes);
    if (moved != nullptr && block == nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return moved;
}

void FreeBlock(void* block) {
    if (block != nullptr) liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void* AllocateArray(size_t count, size_t elementSize) {
    if (elementSize != 0 && count > SIZE_MAX / elementSize) return nullptr;
    return AllocateBlock(count * elementSize);
}
