// The plug-in's host entry point, selector dispatch and host identification.
#pragma once

#include <cstdint>

#include "core/Instance.h"
#include "host/HostInterface.h"

// The host application, named by its executable.
enum : int {
    kHostOther = 0,
    kHostFireworks = 1,
    kHostPhotoshop = 3,
    kHostPremiere = 8,
    kHostAfterEffects = 11,
};

// Process-wide; set by the library entry point. Fireworks keeps the instance
// record in a handle, Premiere gets imageSize copied into wholeSize.
extern int HostId;

// The host named by the part of the path after the last backslash (the whole
// path when there is none); exact, case-sensitive names.
int IdentifyHost(const char* executablePath);
// Sets HostId from the host executable's path.
void SetHostIdFromExecutable();

// Prepares the instance record for a parameters or start selector, creating
// the parameter block with its defaults when the host has none (-108 in the
// result when it cannot be created).
void ResetInstance(InstanceData* instance);

extern "C" void DW_CALLBACK PluginMain(int16_t selector, void* record, intptr_t* data, int16_t* result);
