// Writes the man page and the bash completion from the full help text
// (--help-all), during the native build (see HelpDocuments.h).
#include <cstdio>
#include <string>

#include "cli/CommandLine.h"
#include "cli/HelpDocuments.h"
#include "cli/OutputFiles.h"
#include "resources/ProductInfo.h"

namespace {
// Whole or not at all, so that a failed run leaves no half file that the
// build would take as up to date.
bool WriteText(const std::string& path, const std::string& text) {
    std::string error;
    const FileWriter write = [&text](int fd, std::string* reason) {
        return WriteAllBytes(fd, text.data(), text.size(), reason);
    };
    if (WriteFileAtomically(path, write, &error) == WriteOutcome::Written) return true;
    std::fprintf(stderr, "dotwise-helpdocs: %s\n", error.c_str());
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: dotwise-helpdocs MAN_PAGE BASH_COMPLETION\n", stderr);
        return 2;
    }
    const std::string help = HelpAllText();
    return WriteText(argv[1], ManPage(help, DW_PRODUCT_VERSION)) && WriteText(argv[2], BashCompletion(help)) ? 0 : 1;
}
