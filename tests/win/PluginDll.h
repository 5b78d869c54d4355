// The built plug-in DLL as the Windows tests load it.
#pragma once

#include <windows.h>

#include <string>

#include "host/HostInterface.h"

// The build passes a Unix path; Wine reaches it through drive Z:.
inline std::wstring PluginPath() {
    std::string path = DOTWISE_PLUGIN_PATH;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return std::wstring(path.begin(), path.end());
}

typedef void(DW_CALLBACK* PluginMainProc)(int16_t, void*, intptr_t*, int16_t*);
