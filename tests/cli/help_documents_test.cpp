// The man page and the completion read the help text's layout; the check
// against the real --help is tests/cli/check-help-documents.sh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/HelpDocuments.h"

namespace {
// Each way the help lays out an entry, and the lines that look like one but
// are not.
const char kHelp[] =
    "Usage: dotwise [OPTIONS] INPUT OUTPUT\n"
    "       dotwise [OPTIONS] INPUT... -o DIR\n"
    "\n"
    "Converts INPUT.\n"
    "\n"
    "Options:\n"
    "  --type dot1|dot2          screen type\n"
    "  -o, --output-dir DIR      where the files go\n"
    "  --a-long-option=SIZE,SIZE\n"
    "                            its description on the next line,\n"
    "                            and the one after\n"
    "  --quiet                   no progress bar\n"
    ".TH as text, and a back\\slash\n"
    "\n"
    "Files:\n"
    "  PNG and TIFF, gray and colour, at 8 or 16 bits, read and written as they\n"
    "  --format overrides it, and prose that starts with an option stays prose\n"
    "  in the man page as in the help.\n"
    "\n"
    "Outputs that exist already:\n"
    "  a symbolic link   written through, and the file it leads to written as\n"
    "                    below\n"
    "\n"
    "Exit codes:\n"
    "  0    done\n"
    "  130  cancelled\n";

TEST(HelpDocuments, FindsEveryOptionEntryAndNothingElse) {
    const std::vector<HelpOption> options = HelpOptions(kHelp);
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[0].names, std::vector<std::string>{"--type"});
    EXPECT_EQ(options[0].value, "dot1|dot2");
    EXPECT_EQ(options[1].names, (std::vector<std::string>{"-o", "--output-dir"}));
    EXPECT_EQ(options[1].value, "DIR");
    EXPECT_EQ(options[2].names, std::vector<std::string>{"--a-long-option"});
    EXPECT_EQ(options[2].value, "SIZE,SIZE");
    EXPECT_EQ(options[3].names, std::vector<std::string>{"--quiet"});
    EXPECT_EQ(options[3].value, "");
}

TEST(HelpDocuments, ManPageKeepsTheTextLiteral) {
    const std::string page = ManPage(kHelp, "9.8.7");
    const char* const expected[] = {
        "\"dotwise 9.8.7\"",
        ".SH SYNOPSIS\n.B dotwise\n[OPTIONS] INPUT OUTPUT\n.br\n.B dotwise\n",
        ".SH DESCRIPTION\n.PP\nConverts INPUT.\n",
        ".TP\n\\fB\\-o\\fR, \\fB\\-\\-output\\-dir\\fR \\fIDIR\\fR\nwhere the files go\n",
        ".TP\n\\fB\\-\\-a\\-long\\-option=SIZE,SIZE\\fR\nits description on the next line,\nand the one after\n",
        // A line that roff would take for a request, and a backslash.
        ".PP\n\\&.TH as text, and a back\\eslash\n",
        ".SH FILES\n.PP\nPNG and TIFF",
        "\n\\-\\-format overrides it",
        ".SH OUTPUTS THAT EXIST ALREADY\n.TP\n\\fBa symbolic link\\fR\n.br\nwritten through",
        ".SH EXIT STATUS\n.TP\n\\fB0\\fR\ndone\n.TP\n\\fB130\\fR\ncancelled\n",
    };
    for (const char* text : expected) EXPECT_NE(page.find(text), std::string::npos) << text << "\nin\n" << page;
}

TEST(HelpDocuments, CompletionSortsTheOptionsByTheirValues) {
    const std::string script = BashCompletion(kHelp);
    const char* const expected[] = {
        "        --type)\n            COMPREPLY=($(compgen -W 'dot1 dot2' -- \"$cur\"))\n",
        "        -o | --output-dir)\n            _filedir\n",
        "        --a-long-option)\n            return\n",
        "compgen -W '--type -o --output-dir --a-long-option --quiet' -- \"$cur\"",
        "complete -F _dotwise dotwise\n",
    };
    for (const char* text : expected) EXPECT_NE(script.find(text), std::string::npos) << text << "\nin\n" << script;
}
}  // namespace
