// The Linux build: the plug-in's code is linked in (the command line refuses
// --plugin there).
#include "cli/PluginLoader.h"
#include "host/PluginMain.h"

bool LoadPluginEntry(const std::string&, PluginMainProc* entry, std::string*) {
    *entry = PluginMain;
    return true;
}
