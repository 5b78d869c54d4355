// The platform seam on Windows: movable global memory and the module services.
#include <windows.h>

#include "host/Platform.h"

namespace {
void* pluginModule = nullptr;
}  // namespace

void* AllocLockedMovable(size_t bytes) {
    if (platform_detail::MovableAllocationFails()) return nullptr;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes == 0 ? 1 : bytes);
    if (memory == nullptr) return nullptr;
    void* address = GlobalLock(memory);
    if (address == nullptr) GlobalFree(memory);
    return address;
}

void FreeLockedMovable(void* address) {
    if (address == nullptr) return;
    HGLOBAL memory = GlobalHandle(address);
    if (memory == nullptr) return;
    GlobalUnlock(memory);
    GlobalFree(memory);
}

// A movable block is locked through its handle, which GlobalHandle finds from
// the address that the plug-in keeps.
void LockMovable(void* address) {
    if (HGLOBAL memory = GlobalHandle(address)) GlobalLock(memory);
}

void UnlockMovable(void* address) {
    if (HGLOBAL memory = GlobalHandle(address)) GlobalUnlock(memory);
}

void GetHostExecutablePath(char* buffer, uint32_t size) {
    if (size == 0) return;
    const DWORD length = GetModuleFileNameA(nullptr, buffer, size);
    // Older Windows leave a cut path unterminated.
    buffer[length < size ? length : size - 1] = '\0';
}

void SetHostExecutablePathForTesting(const char*) {}

void* PluginModule() { return pluginModule; }
void SetPluginModule(void* module) { pluginModule = module; }
