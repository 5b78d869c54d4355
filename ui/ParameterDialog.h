// The modal parameter dialog of the start selector.
#pragma once

#include "core/Instance.h"

// Runs the dialog owned by the host window in the record's platformData. It
// asks the host for the whole image when it opens and leaves -128 in the
// result when the user cancels; any other result means OK.
void ShowParameterDialog(InstanceData* instance);
