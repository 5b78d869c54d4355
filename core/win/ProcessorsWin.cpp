#include <windows.h>

#include "core/RenderThreads.h"

int ProcessorsAvailable() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
}
