// The Linux build: the plug-in's code is linked in (the command line refuses
// --plugin there).
#include "cli/PluginLoader.h"
#include "host/Platform.h"
#include "plugin/PluginMain.h"

#include "core/RenderThreads.h"

void LimitPluginThreads(int threads) { SetRenderThreadCount(threads); }

bool LoadPluginEntry(const std::string&, PluginMainProc* entry, std::string*) {
    *entry = PluginMain;
    return true;
}

bool PluginReadsInputFirst() { return true; }

void FreePluginBlock(void* address) { FreeLockedMovable(address); }
