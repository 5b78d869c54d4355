// Writes the man page and the bash completion from the help text, during the
// native build (see HelpDocuments.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/CommandLine.h"
#include "cli/HelpDocuments.h"
#include "cli/ImageIO.h"
#include "resources/ProductInfo.h"

namespace {
// Whole or not at all, so that a failed run leaves no half file that the
// build would take as up to date.
bool WriteText(const std::string& path, const std::string& text) {
    std::string error;
    const auto write = [&text](int fd, std::string* reason) {
        FILE* file = fdopen(dup(fd), "wb");
        bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        ok = file != nullptr && std::fclose(file) == 0 && ok;
        if (!ok) *reason = std::strerror(errno);
        return ok;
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
    const std::string help = HelpText();
    return WriteText(argv[1], ManPage(help, DW_PRODUCT_VERSION)) && WriteText(argv[2], BashCompletion(help)) ? 0 : 1;
}
