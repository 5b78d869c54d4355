// Where `dotwise` gets the plug-in's entry point from: the Linux build links
// the plug-in in, the Windows build loads a .8bf (cli/win/).
#pragma once

#include <string>

#include "host/HostInterface.h"

// Lets the plug-in render on at most `threads` threads (0: all cores): the
// linked-in plug-in through its setting, a loaded .8bf by narrowing the
// processors the process may run on.
void LimitPluginThreads(int threads);

// `path` is --plugin's value, empty for the default. False with a one-line
// reason when the plug-in cannot be had.
bool LoadPluginEntry(const std::string& path, PluginMainProc* entry, std::string* error);

// Whether the plug-in keeps outside its dialog to what PluginRun's
// outputOverInput asks (the filter rectangle only, all input read before
// output is written, output only on success, extra channels passed through,
// no mask): the linked-in engine does; a loaded .8bf may be any plug-in.
bool PluginReadsInputFirst();

// Frees a block the plug-in allocated as locked movable memory (its instance
// record, its emulated handles); null is ignored. The linked plug-in's
// platform layer does it in the Linux build; on Windows it is movable global
// memory, which any module of the process may free.
void FreePluginBlock(void* address);
