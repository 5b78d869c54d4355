// The platform seam without Windows: heap memory that never moves, and an
// executable path and module handle that test hosts set themselves.
#include "host/Platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string hostExecutablePath;
void* pluginModule = nullptr;
}  // namespace

void* AllocLockedMovable(size_t bytes) {
    if (platform_detail::MovableAllocationFails()) return nullptr;
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void FreeLockedMovable(void* address) { std::free(address); }

// Heap blocks never move: locking has nothing to do.
void LockMovable(void*) {}
void UnlockMovable(void*) {}

void GetHostExecutablePath(char* buffer, uint32_t size) {
    if (size == 0) return;
    const size_t length = std::min<size_t>(hostExecutablePath.size(), size - 1);
    std::memcpy(buffer, hostExecutablePath.data(), length);
    buffer[length] = '\0';
}

void SetHostExecutablePathForTesting(const char* path) { hostExecutablePath = path != nullptr ? path : ""; }

void* PluginModule() { return pluginModule; }
void SetPluginModule(void* module) { pluginModule = module; }
