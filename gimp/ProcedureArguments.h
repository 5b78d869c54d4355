// The settings as the arguments of the filter's procedure, after its run
// mode, image and drawable: the settings fields in their order, whole
// numbers but for the resolution, which 0 leaves to the image.
#pragma once

#include <string>
#include <vector>

#include "gegl/HalftoneEngine.h"

struct ProcedureArgument {
    std::string name;         // "lines", "angle1", "aa-quality", ...
    std::string description;  // with its range and default
    bool isFloat;
};

const std::vector<ProcedureArgument>& SettingsArguments();

// The settings the arguments give (one value each, in order); false with one
// line in *problem when one lies outside its range.
bool SettingsFromArguments(const std::vector<double>& values, double imageResolution, HalftoneSettings* settings,
                           std::string* problem);
