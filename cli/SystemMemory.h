// The memory the system can give this process now, for sizing batches: the
// platform half lives in SystemMemory.cpp and win/SystemMemoryWin.cpp.
#pragma once

#include <cstdint>

// Bytes that can be had without swapping (free memory and the caches that can
// be dropped); 0 when the system does not say.
uint64_t AvailableMemoryBytes();
