// Presets: the plug-in's recorded descriptor as a readable JSON object whose
// names are the parameter table's field names, e.g.
// {"type": "dot1", "lines": 60, "angle1": 45, ..., "invert": false}.
#pragma once

#include <string>

#include "cli/CommandLine.h"
#include "cli/PluginHost.h"

// The descriptor type a key's value has: enumerated, Boolean or integer.
DescriptorTypeID DescriptorTypeOf(const ParameterInfo& info);

// Reads a preset into descriptor items in table order. Values are taken as the
// descriptor would hold them (whole numbers, Booleans, a known screen type
// name), each within its flag's range; but "lines" is a ruling or a list of
// one per plane and "angle1".."angle4" are angles, as --lines and --angles
// take them, whole or decimal, which `planes` (when given) receives as they
// stand and the items as the block's nearest values. False with a one-line
// reason on a file that cannot be read, is not JSON, or holds an unknown
// name, a wrong type or a value out of range.
bool ReadPreset(const std::string& path, Descriptor* items, std::string* error, PlaneScreens* planes = nullptr);

// The JSON text of a recorded descriptor; false when it holds an item that a
// preset cannot express (an unknown key or enumerator). With `planes`, the
// rulings and angles it gives replace the items' (a list of rulings when
// they differ).
bool PresetText(const Descriptor& items, std::string* text, std::string* error, const PlaneScreens* planes = nullptr);

// The flags' rulings and angles, and the preset's where the flags give none.
PlaneScreens MergePlaneScreens(const PlaneScreens& preset, const PlaneScreens& flags);

// The settings a run plays back, in table order: each key from the given
// flag, else the preset (which may leave keys out), else the table's default;
// but the four screen angles only where a flag or the preset gives them.
Descriptor MergeSettings(const Descriptor& preset, const CommandLine& line);

// The settings with the screen angles they lack: the print look's
// (kPrintLookAngles) for --print and CMYK images, else the table's defaults.
// The result holds all fourteen keys.
Descriptor WithDefaultAngles(const Descriptor& settings, bool printLook);
