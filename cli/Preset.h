// Presets: the plug-in's recorded descriptor as a readable JSON object whose
// names are the parameter table's field names, e.g.
// {"type": "dot1", "lines": 60, "angle1": 45, ..., "invert": false}.
#pragma once

#include <string>

#include "cli/CommandLine.h"
#include "cli/PluginHost.h"

// Reads a preset into descriptor items in table order. Values are taken as the
// descriptor would hold them (32-bit integers, Booleans, a known screen type
// name), without range checks. False with a one-line reason on a file that
// cannot be read, is not JSON, or holds an unknown name or a wrong type.
bool ReadPreset(const std::string& path, Descriptor* items, std::string* error);

// The JSON text of a recorded descriptor; false when it holds an item that a
// preset cannot express (an unknown key or enumerator).
bool PresetText(const Descriptor& items, std::string* text, std::string* error);

// The descriptor a run plays back: all fourteen keys in table order, each
// from the given flag, else the preset (which may leave keys out), else the
// table's default.
Descriptor MergeSettings(const Descriptor& preset, const CommandLine& line);
