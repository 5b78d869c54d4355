#include "host/Handles.h"

#include "host/Platform.h"

namespace {
EmulatedHandleRecord* Master(Handle handle) { return reinterpret_cast<EmulatedHandleRecord*>(handle); }
}  // namespace

bool HandleSuiteUsable(const HandleProcs* procs) {
    return procs != nullptr && procs->handleProcsVersion == 1 && uint16_t(procs->numHandleProcs) >= 7 &&
           procs->newProc != nullptr && procs->disposeProc != nullptr && procs->getSizeProc != nullptr &&
           procs->setSizeProc != nullptr && procs->lockProc != nullptr && procs->unlockProc != nullptr;
}

Handle AllocHandle(const HandleProcs* procs, int32_t size) {
    if (HandleSuiteUsable(procs)) return procs->newProc(size);
    return AllocEmulatedHandle(size);
}

void FreeHandle(const HandleProcs* procs, Handle handle) {
    if (HandleSuiteUsable(procs))
        procs->disposeProc(handle);
    else
        FreeEmulatedHandle(handle);
}

void* LockHandle(const HandleProcs* procs, Handle handle, bool moveHigh) {
    if (HandleSuiteUsable(procs)) return procs->lockProc(handle, Boolean(moveHigh));
    return Master(handle)->data;
}

// An emulated block stays locked for its whole life.
void UnlockHandle(const HandleProcs* procs, Handle handle) {
    if (HandleSuiteUsable(procs)) procs->unlockProc(handle);
}

Handle AllocEmulatedHandle(int32_t size) {
    if (size < 0) return nullptr;
    auto* master = static_cast<EmulatedHandleRecord*>(AllocLockedMovable(sizeof(EmulatedHandleRecord)));
    if (master == nullptr) return nullptr;
    void* data = AllocLockedMovable(size_t(size));
    if (data == nullptr) {
        FreeLockedMovable(master);
        return nullptr;
    }
    master->data = data;
    master->tag = kEmulatedHandleTag;
    return reinterpret_cast<Handle>(master);
}

void FreeEmulatedHandle(Handle handle) {
    if (handle == nullptr) return;
    EmulatedHandleRecord* master = Master(handle);
    if (master->data != nullptr) FreeLockedMovable(master->data);
    FreeLockedMovable(master);
}
