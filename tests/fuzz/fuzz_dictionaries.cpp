// Writes the fuzzing dictionaries that come from the parameter table and the
// help text, so that they name every option and field there is:
// command_line.dict and preset.dict in the folder given.
#include <cstdio>
#include <set>
#include <string>

#include "cli/CommandLine.h"
#include "cli/HelpDocuments.h"
#include "core/FilterParameters.h"

namespace {
void WriteDictionary(const std::string& path, const std::set<std::string>& words) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return;
    for (const std::string& word : words) std::fprintf(file, "\"%s\"\n", word.c_str());
    std::fclose(file);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_dictionaries FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The Windows build's options are known to every build, which refuses them.
    std::set<std::string> flags = {"--plugin", "--dialog", "-", "--", ",", "0", "-1", "65536"};
    for (const HelpOption& option : HelpOptions(HelpAllText())) flags.insert(option.names.begin(), option.names.end());
    std::set<std::string> preset = {"{", "}", ":", ",", "true", "false", "null", "0", "-1", "1e9", "\\\"", "\\\\u0000"};
    for (const ParameterInfo& info : kParameterTable) {
        if (info.flag != nullptr) flags.insert(std::string("--") + info.flag);
        if (info.flag != nullptr) flags.insert(std::string("--no-") + info.flag);
        preset.insert(std::string("\\\"") + info.field + "\\\"");
    }
    for (const char* name : kScreenTypeNames) {
        flags.insert(name);
        preset.insert(std::string("\\\"") + name + "\\\"");
    }
    WriteDictionary(folder + "/command_line.dict", flags);
    WriteDictionary(folder + "/preset.dict", preset);
    return 0;
}
