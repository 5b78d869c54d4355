// The binary resources that the host reads before it runs any plug-in code:
// the property list and the scripting terminology. Built from the parameter
// table; the resource generator writes them out for the resource compiler,
// and the tests parse them back.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kPropertyListId = 16000;
constexpr int kTerminologyId = 16000;

// The screen types' names by `type` value, Shift-JIS: the terminology's
// enumerators and the dialog's radio buttons.
extern const char* const kScreenTypeTerms[2];

// The property list; `entryPointKey` is 'wx86' for 32-bit hosts and '8664'
// for 64-bit ones, the only difference between the two.
std::vector<uint8_t> BuildPropertyList(uint32_t entryPointKey);

// The terminology in the parseable 'aete' form: every counted string has its
// length byte, the empty ones too.
std::vector<uint8_t> BuildTerminology();
