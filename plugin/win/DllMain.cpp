// The library entry point. The .def file also exports it as _DLLMain@12, the
// name the plug-in has always exported on 32 bits.
#include <windows.h>

#include "host/Platform.h"
#include "plugin/PluginMain.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetPluginModule(module);
    // Whatever the reason: the host is named by its executable.
    SetHostIdFromExecutable();
    return TRUE;
}
