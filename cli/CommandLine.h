// The `dotwise` command line: flags, values and help text. The filter's flags,
// their ranges, defaults and help come from the parameter table.
#pragma once

#include <cstdint>
#include <string>

#include "core/FilterParameters.h"

enum ExitCode : int {
    kExitOk = 0,
    kExitRenderFailed = 1,
    kExitBadArguments = 2,
    kExitBadInput = 3,
    kExitBadOutput = 4,
    kExitCancelled = 130,
};

struct CommandLine {
    FilterParameters values{};             // the flags' values, where `given` says so
    bool given[kParameterCount] = {};      // by row of kParameterTable
    bool hasResolution = false;
    Fixed resolution = 0;                  // 16.16
    bool hasRect = false;
    int32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::string preset;      // --preset FILE: settings played back first, flags override them
    std::string savePreset;  // --save-preset FILE: the settings the plug-in recorded
    std::string plugin;      // --plugin FILE (Windows build): the .8bf to load
    std::string input;
    std::string output;
};

// False with a one-line message (without the program name) on any error.
bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error);

std::string HelpText();

// A resolution in dots per inch as the host's 16.16 value: the integer part in
// the upper 16 bits, the fraction × 65536 rounded in the lower. False unless
// the result lies above 0 and below 32768.
bool ResolutionToFixed(double dotsPerInch, Fixed* resolution);
