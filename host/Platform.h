// What the host protocol needs from the operating system: movable memory that
// stays locked, the host executable's path and the plug-in's module handle.
// Windows implements it with the Win32 services; the portable version lets the
// protocol run under native test hosts.
#pragma once

#include <cstddef>
#include <cstdint>

// Zero-filled movable memory, locked once when allocated, so its address stays
// fixed; null when the memory cannot be had.
void* AllocLockedMovable(size_t bytes);
// Unlocks and frees a block of AllocLockedMovable; null is ignored.
void FreeLockedMovable(void* address);
// One more lock, and its matching unlock, of a block given by its address.
void LockMovable(void* address);
void UnlockMovable(void* address);

// The full path of the host's executable, NUL-terminated and cut to the
// buffer; an empty string when it cannot be had.
void GetHostExecutablePath(char* buffer, uint32_t size);

// The plug-in library's module handle (null until the library entry point
// has stored it).
void* PluginModule();
void SetPluginModule(void* module);

// Test seams. The movable allocation after `successes` more successful ones
// fails; a negative value turns the failure off.
void FailMovableAllocationAfter(int successes);
// The executable path that the portable version reports (ignored on Windows).
void SetHostExecutablePathForTesting(const char* path);

namespace platform_detail {
inline int movableAllocationsBeforeFailure = -1;

// True when the test seam makes this allocation fail.
inline bool MovableAllocationFails() {
    if (movableAllocationsBeforeFailure < 0) return false;
    if (movableAllocationsBeforeFailure-- == 0) return true;
    return false;
}
}  // namespace platform_detail

inline void FailMovableAllocationAfter(int successes) {
    platform_detail::movableAllocationsBeforeFailure = successes;
}
