// Playback and recording of the parameter block through the host's scripting
// descriptors. The keys and their kinds come from kParameterTable.
#pragma once

#include "core/Instance.h"
#include "host/HostInterface.h"

// Version 0 everywhere, at least 18 read and 16 write procs (counts unsigned)
// and every read proc present.
bool DescriptorSuitesUsable(const PIDescriptorParameters* parameters);

// Start selector: loads the keys the descriptor holds into the block (low 16
// bits, no range check) and takes showDialog from the host's playInfo. A close
// error other than errMissingParameter goes into the result.
void ReadScriptParameters(InstanceData* instance);

// Finish selector: records the fourteen keys as the new descriptor and marks
// the step's dialog as optional. Never changes the result.
void WriteScriptParameters(InstanceData* instance);
