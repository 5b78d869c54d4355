// The man page and the bash completion, made from the full help text
// (--help-all) at build time, so that neither can name an option it does
// not, nor miss one it names.
#pragma once

#include <string>
#include <vector>

// One option of the help text, as its entry line writes it:
// "  -o, --output PATH   help" gives the names -o and --output and the value
// PATH; a switch has no value.
struct HelpOption {
    std::vector<std::string> names;
    std::string value;
};

// Every option entry of the help text, in its order.
std::vector<HelpOption> HelpOptions(const std::string& help);

// The help text as a man page (roff, man macros): the usage lines become the
// synopsis, the text before the first heading the description, each heading
// a section, each option or exit code an indented entry.
std::string ManPage(const std::string& help, const std::string& version);

// A bash completion script for `dotwise` (bash-completion's helpers): every
// option of the help text, the choices of a value written "a|b", file names
// for FILE, DIR and PATH values and for the files themselves.
std::string BashCompletion(const std::string& help);
