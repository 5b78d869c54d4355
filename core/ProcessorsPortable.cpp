#include <thread>

#include "core/RenderThreads.h"

int ProcessorsAvailable() { return int(std::thread::hardware_concurrency()); }
