// A preset file of any bytes through ReadPreset, and what it read through
// MergeSettings and back into preset text.
#include "cli/Preset.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.ok()) return 0;
    Descriptor items;
    std::string error;
    if (ReadPreset(file.path(), &items, &error)) {
        const Descriptor merged = MergeSettings(items, CommandLine{});
        std::string text;
        PresetText(merged, &text, &error);
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        __builtin_trap();  // every refusal has its one-line reason
    }
    return 0;
}
