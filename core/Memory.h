// Heap memory for planes and work tables. Every allocation of the engine goes
// through here, so that a test can make one fail and a request that cannot be
// met ends in an out-of-memory result rather than a crash.
#pragma once

#include <cstddef>
#include <cstdint>

// Null when the request is over kMaxBlockBytes, overflows, or the heap refuses.
void* AllocateBlock(size_t bytes);
void* ReallocateBlock(void* block, size_t bytes);
void FreeBlock(void* block);

// count × elementSize bytes, or null when the product overflows.
void* AllocateArray(size_t count, size_t elementSize);

// The platform half: asks for large pages behind a block not yet touched, where
// the system offers them (touching a large plane page by page costs more than
// filling it). Nothing else changes; a no-op where there are none.
void PreferLargePages(void* block, size_t bytes);
// Blocks from this size on are given large pages.
constexpr size_t kLargePageBlockBytes = size_t(4) << 20;

// The platform half: has the system back the whole pages inside the block
// with memory now, zeroed, without writing to the block (its contents, if any,
// stay). A large buffer filled on one thread takes every page's first-touch
// fault on that thread; parts of one block populated on several threads at
// once share that work. A no-op where the system has no such request.
void PopulatePages(void* block, size_t bytes);

// The platform half: the bytes this process could still take on as the
// system reports them, the least of its physical memory and the address
// space left to it (its limit less what it maps on Linux; on Windows the free
// virtual address space, and its largest free run, since a block must fit in
// one); UINT64_MAX where the system says nothing.
uint64_t MemoryHeadroom();

// The largest block the engine asks for. Far above what any real image needs
// (a 32767-pixel square plane is 4 GiB, refused on 32-bit anyway), and low
// enough that an absurd table size fails cleanly instead of being overcommitted
// and touched page by page.
constexpr uint64_t kMaxBlockBytes = uint64_t(4) << 30;

// Test seams. The allocation after `successes` more successful ones fails;
// a negative value turns the failure off.
void FailAllocationAfter(int successes);
// Blocks allocated and not yet freed, and the allocation requests within
// kMaxBlockBytes (allocations and reallocations, the injected failures
// included) since the process started.
size_t LiveBlockCount();
uint64_t AllocationRequestCount();
// The largest block asked for (allocated or reallocated, granted or not)
// since the last reset.
uint64_t LargestBlockRequested();
void ResetLargestBlockRequested();
