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

// The largest block the engine asks for. Far above what any real image needs
// (a 32767-pixel square plane is 4 GiB, refused on 32-bit anyway), and low
// enough that an absurd table size fails cleanly instead of being overcommitted
// and touched page by page.
constexpr uint64_t kMaxBlockBytes = uint64_t(4) << 30;

// Test seam: the allocation after `successes` more successful ones fails;
// a negative value turns the failure off.
void FailAllocationAfter(int successes);
