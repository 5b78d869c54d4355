// Handle memory: the host's handle suite when it offers a usable one, the
// plug-in's own emulation otherwise.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

// The emulation's master record. The data address fills the first
// pointer-sized word (8 bytes on 64-bit Windows, so the tag moves to offset 8
// there), as every handle's first word is its data.
struct EmulatedHandleRecord {
    void* data;
    uint32_t tag;
};
constexpr uint32_t kEmulatedHandleTag = FourCC("FOTO");

// Version exactly 1, at least 7 procs, and every proc the plug-in calls
// present: new, dispose, get-size, set-size, lock and unlock. Some hosts
// pass a suite with a null lock proc; it is never called through.
bool HandleSuiteUsable(const HandleProcs* procs);

// Each takes the host's suite (possibly null) and falls back to the emulation
// when the suite is not usable.
Handle AllocHandle(const HandleProcs* procs, int32_t size);
void FreeHandle(const HandleProcs* procs, Handle handle);
void* LockHandle(const HandleProcs* procs, Handle handle, bool moveHigh);
void UnlockHandle(const HandleProcs* procs, Handle handle);

// A zero-filled block of `size` bytes behind a 'FOTO' master record, both in
// locked movable memory; null (and nothing kept) when either allocation fails.
Handle AllocEmulatedHandle(int32_t size);
// Null is ignored.
void FreeEmulatedHandle(Handle handle);
