// The `dotwise` command line: flags, values and help text. The filter's flags,
// their ranges, defaults and help come from the parameter table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/LookOptions.h"
#include "core/FilterParameters.h"
#include "core/ScreenSettings.h"

enum ExitCode : int {
    kExitOk = 0,
    kExitRenderFailed = 1,
    kExitBadArguments = 2,
    kExitBadInput = 3,
    kExitBadOutput = 4,
    kExitCancelled = 130,
};

// A dot shape as --shape or a preset's "shape" names it: NAME, or
// ellipse:RATIO.
struct ShapeChoice {
    bool given = false;
    DotShape shape = DotShape::Round;
    double ratio = kDefaultEllipseRatio;
};
// False with the reason, which names neither the option nor the file.
bool ParseShapeChoice(const std::string& text, ShapeChoice* choice, std::string* reason);
// The text that parses back to `choice`: "square", "ellipse:0.7".
std::string ShapeChoiceText(const ShapeChoice& choice);
// The record's shape as `choice` gives it (round when not given).
void ApplyShapeChoice(const ShapeChoice& choice, ScreenSettings* settings);

// Rulings and angles by colour plane, decimals kept, as the flags (and where
// they give none, a preset) give them: more than the plug-in's block holds.
struct PlaneScreens {
    int lineCount = 0;                    // rulings given, plane by plane, the last repeating; 0: none
    double lines[kScreenPlanes] = {};
    bool angleGiven[kScreenPlanes] = {};  // the planes whose angle is given
    double angles[kScreenPlanes] = {};
};

// The record's rulings and angles where `planes` gives them.
void ApplyPlaneScreens(const PlaneScreens& planes, ScreenSettings* settings);


struct CommandLine {
    FilterParameters values{};             // the flags' values, where `given` says so
    bool given[kParameterCount] = {};      // by row of kParameterTable
    int angleCount = 0;                    // how many values --angles gave: 1, 3 or 4; 0: none
    ShapeChoice shape;                     // --shape
    PlaneScreens planes;                   // --lines and --angles as given (whole values also in `values`)
    bool hasResolution = false;
    Fixed resolution = 0;                  // 16.16
    double cell = 0.0;                     // --cell PX; 0: not given
    bool trueTone = false;                 // --true-tone, or a preset's "trueTone": true
    bool hasRect = false;
    int32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
    bool quiet = false;
    int threads = 0;  // --threads N; 0: all cores
    bool help = false;       // -h, --help: the common options
    bool helpAll = false;    // --help-all: every option
    bool version = false;
    bool dialog = false;     // --dialog (Windows build): choose the settings in the plug-in's dialog
    std::string preset;      // --preset FILE: settings played back first, flags override them
    std::string savePreset;  // --save-preset FILE: the settings the plug-in recorded
    std::string plugin;      // --plugin FILE (Windows build): the .8bf to load
    std::string format;      // --format EXT: the output's format; empty: by OUTPUT's extension
    int quality = 0;         // --quality N (1..100) for JPEG and WebP outputs; 0: not given
    PrintOptions print;
    BatchOptions batch;
    std::string input;
    std::string output;
    std::vector<std::string> inputs;  // a batch (batch.enabled): every input
    std::string outputOption;         // -o PATH as given: OUTPUT, or the batch's folder
};

// The largest --cell: at the finest ruling it still gives a resolution below
// 32768 dpi.
constexpr double kMaxCell = 256.0;

// False with a one-line message (without the program name) on any error.
bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error);

// --help: the usage and the common options, in groups. --help-all: every
// option in the same groups, then the files, outputs and exit codes; the man
// page is made from it.
std::string HelpText();
std::string HelpAllText();

// The names of the output formats, svg and pdf among them, for messages.
std::string OutputFormatNames();

// Messages quote what a user typed or a file holds; control characters in it
// (a line break pasted into an argument, binary bytes) are written as escapes
// so that the message stays on one line.
std::string OnOneLine(const std::string& text);
