#include "core/Memory.h"

#include <cstdlib>

namespace {
int allocationsBeforeFailure = -1;

bool InjectedFailure() {
    if (allocationsBeforeFailure < 0) return false;
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        return true;
    }
    --allocationsBeforeFailure;
    return false;
}
}  // namespace

void FailAllocationAfter(int successes) { allocationsBeforeFailure = successes; }

void* AllocateBlock(size_t bytes) {
    if (uint64_t(bytes) > kMaxBlockBytes || InjectedFailure()) return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* ReallocateBlock(void* block, size_t bytes) {
    if (uint64_t(bytes) > kMaxBlockBytes || InjectedFailure()) return nullptr;
    return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void FreeBlock(void* block) { std::free(block); }

void* AllocateArray(size_t count, size_t elementSize) {
    if (elementSize != 0 && count > SIZE_MAX / elementSize) return nullptr;
    return AllocateBlock(count * elementSize);
}
