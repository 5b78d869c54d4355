// A command line of any arguments (the bytes split at each NUL) through
// ParseCommandLine, and a parsed line through MergeSettings.
#include <vector>

#include "cli/Preset.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments = {"dotwise"};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() < 64; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    if (!current.empty()) arguments.push_back(current);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    CommandLine line;
    std::string error;
    if (ParseCommandLine(int(arguments.size()), argv.data(), &line, &error))
        MergeSettings(Descriptor{}, line);
    else if (error.empty() || error.find('\n') != std::string::npos)
        __builtin_trap();  // every refusal has its one-line message
    return 0;
}
