// Where `dotwise` gets the plug-in's entry point from: the Linux build links
// the plug-in in, the Windows build loads a .8bf (cli/win/).
#pragma once

#include <string>

#include "host/HostInterface.h"

// `path` is --plugin's value, empty for the default. False with a one-line
// reason when the plug-in cannot be had.
bool LoadPluginEntry(const std::string& path, PluginMainProc* entry, std::string* error);
