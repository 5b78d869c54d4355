#include "cli/HelpDocuments.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {
// The help text is laid out for a terminal: "Usage:" lines first, headings
// ending in a colon at the left margin, entries ("  TERM   description",
// the description going on in deeper-indented lines) and prose two columns in.
struct HelpBlock {
    enum Kind { Usage, Paragraph, Heading, Entry, Literal } kind;
    std::string term;                // Heading: its text; Entry: the option or code
    std::vector<std::string> lines;  // trimmed, except a Literal's own indents
};

size_t Indent(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

size_t WordCount(const std::string& text) {
    std::istringstream words(text);
    size_t count = 0;
    for (std::string word; words >> word;) ++count;
    return count;
}

// "Options:", "Exit codes:": a short line of its own ending in a colon.
bool IsHeading(const std::string& line) {
    return !line.empty() && line.back() == ':' && std::isupper(static_cast<unsigned char>(line[0])) &&
           WordCount(line) <= 5;
}

// An entry line two columns in: an option set off by two spaces from its
// description ("  --lines N   ...") or with the description on the deeper-
// indented lines after it, or any other term set off by two spaces
// ("  130  cancelled", "  a symbolic link   written through"). Prose two
// columns in may start with an option too, but goes on at the same indent.
bool SplitEntry(const std::string& line, const std::string& next, std::string* term, std::string* description) {
    if (Indent(line) != 2) return false;
    const size_t gap = line.find("  ", 2);
    const bool descriptionBelow = Indent(next) > 2 && Indent(next) < next.size();
    if (gap == std::string::npos && !(line[2] == '-' && descriptionBelow)) return false;
    *term = Trimmed(line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2));
    *description = gap == std::string::npos ? std::string() : Trimmed(line.substr(gap));
    return true;
}

std::vector<HelpBlock> HelpBlocks(const std::string& help) {
    std::vector<std::string> lines;
    std::istringstream stream(help);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    std::vector<HelpBlock> blocks;
    bool afterBlank = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string text = Trimmed(line);
        const std::string literal = line.substr(std::min<size_t>(Indent(line), 2));
        HelpBlock* last = blocks.empty() ? nullptr : &blocks.back();
        std::string term, description;
        if (text.empty()) {
            afterBlank = true;
            continue;
        }
        if (line.compare(0, 6, "Usage:") == 0) {
            blocks.push_back({HelpBlock::Usage, std::string(), {Trimmed(line.substr(6))}});
        } else if (Indent(line) > 0 && last != nullptr && last->kind == HelpBlock::Usage && !afterBlank) {
            last->lines.push_back(text);
        } else if (Indent(line) == 0 && IsHeading(text)) {
            blocks.push_back({HelpBlock::Heading, text.substr(0, text.size() - 1), {}});
        } else if (Indent(line) == 0) {
            if (last != nullptr && last->kind == HelpBlock::Paragraph && !afterBlank)
                last->lines.push_back(text);
            else
                blocks.push_back({HelpBlock::Paragraph, std::string(), {text}});
        } else if (SplitEntry(line, i + 1 < lines.size() ? lines[i + 1] : std::string(), &term, &description)) {
            blocks.push_back({HelpBlock::Entry, term, {}});
            if (!description.empty()) blocks.back().lines.push_back(description);
        } else if (Indent(line) > 2 && last != nullptr && last->kind == HelpBlock::Entry && !afterBlank) {
            last->lines.push_back(text);
        } else if (last != nullptr && last->kind == HelpBlock::Literal && !afterBlank) {
            last->lines.push_back(literal);
        } else {
            blocks.push_back({HelpBlock::Literal, std::string(), {literal}});
        }
        afterBlank = false;
    }
    return blocks;
}

bool IsOptionName(const std::string& word) {
    const size_t dashes = word.compare(0, 2, "--") == 0 ? 2 : word.compare(0, 1, "-") == 0 ? 1 : 0;
    return dashes > 0 && word.size() > dashes && std::isalnum(static_cast<unsigned char>(word[dashes]));
}

// "-o, --output-dir DIR" or "--jobs=N": the names, then the value.
HelpOption ParseOptionTerm(const std::string& term) {
    HelpOption option;
    std::istringstream words(term);
    std::string word;
    while (words >> word) {
        if (!word.empty() && word.back() == ',') word.pop_back();
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        if (!IsOptionName(name)) break;
        option.names.push_back(name);
        if (equals != std::string::npos) {
            option.value = word.substr(equals + 1);
            word.clear();
            break;
        }
        word.clear();
    }
    std::string rest;
    std::getline(words, rest);
    if (option.value.empty()) option.value = Trimmed(word + rest);
    return option;
}

// Text as roff reads it literally: backslashes and minus signs escaped, and a
// line that would start a request or macro protected.
std::string Roff(const std::string& text) {
    std::string out = text.empty() || (text[0] != '.' && text[0] != '\'') ? "" : "\\&";
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// An entry's term bold, but for an option's value, which is italic.
std::string RoffTerm(const std::string& term) {
    if (term[0] != '-') return "\\fB" + Roff(term) + "\\fR";
    std::istringstream words(term);
    std::string out;
    bool inNames = true;
    for (std::string word; words >> word;) {
        const bool comma = word.back() == ',';
        if (comma) word.pop_back();
        inNames = inNames && IsOptionName(word.substr(0, word.find('=')));
        out += (out.empty() ? "" : " ") + std::string(inNames ? "\\fB" : "\\fI") + Roff(word) + "\\fR" +
               (comma ? "," : "");
    }
    return out;
}

// Indented text wrapped at the help's width, which a man page may fill
// anew: every line that ends mid-sentence is a long one. Commands and lists
// keep their lines.
bool IsWrappedProse(const std::vector<std::string>& lines) {
    constexpr size_t kWrappedLine = 60;
    for (const std::string& line : lines)
        if (line.back() != '.' && line.size() < kWrappedLine) return false;
    return true;
}

std::string SectionName(const std::string& heading) {
    std::string name;
    for (const char c : heading) name += char(std::toupper(static_cast<unsigned char>(c)));
    return name == "EXIT CODES" ? "EXIT STATUS" : name;
}

std::string Quoted(const std::string& word) { return "'" + word + "'"; }
}  // namespace

std::vector<HelpOption> HelpOptions(const std::string& help) {
    std::vector<HelpOption> options;
    for (const HelpBlock& block : HelpBlocks(help))
        if (block.kind == HelpBlock::Entry && block.term[0] == '-') options.push_back(ParseOptionTerm(block.term));
    return options;
}

std::string ManPage(const std::string& help, const std::string& version) {
    std::string page = ".TH DOTWISE 1 \"\" \"dotwise " + version + "\" \"User Commands\"\n" +
                       ".nh\n.ad l\n"
                       ".SH NAME\n"
                       "dotwise \\- turn images into amplitude\\-modulated halftones\n";
    bool described = false;
    for (const HelpBlock& block : HelpBlocks(help)) {
        switch (block.kind) {
        case HelpBlock::Usage:
            page += ".SH SYNOPSIS\n";
            for (size_t i = 0; i < block.lines.size(); ++i) {
                const std::string& line = block.lines[i];
                const size_t space = line.find(' ');
                page += std::string(i > 0 ? ".br\n" : "") + ".B " + Roff(line.substr(0, space)) + "\n";
                if (space != std::string::npos) page += Roff(Trimmed(line.substr(space))) + "\n";
            }
            break;
        case HelpBlock::Heading:
            page += ".SH " + SectionName(block.term) + "\n";
            described = true;
            break;
        case HelpBlock::Paragraph:
            if (!described) page += ".SH DESCRIPTION\n";
            described = true;
            page += ".PP\n";
            for (const std::string& line : block.lines) page += Roff(line) + "\n";
            break;
        case HelpBlock::Entry:
            page += ".TP\n" + RoffTerm(block.term) + "\n";
            // A term of words would read on into a description beside it.
            if (block.term[0] != '-' && block.term.find(' ') != std::string::npos) page += ".br\n";
            for (const std::string& line : block.lines) page += Roff(line) + "\n";
            break;
        case HelpBlock::Literal:
            if (IsWrappedProse(block.lines)) {
                // A paragraph for each sentence that ends a line, as the help
                // sets them apart.
                page += ".PP\n";
                for (size_t i = 0; i < block.lines.size(); ++i) {
                    if (i > 0 && block.lines[i - 1].back() == '.') page += ".PP\n";
                    page += Roff(Trimmed(block.lines[i])) + "\n";
                }
            } else {
                page += ".PP\n.nf\n";
                for (const std::string& line : block.lines) page += Roff(line) + "\n";
                page += ".fi\n";
            }
            break;
        }
    }
    return page;
}

std::string BashCompletion(const std::string& help) {
    std::string all, files, choices, values;
    for (const HelpOption& option : HelpOptions(help)) {
        std::string names;
        for (const std::string& name : option.names) {
            all += (all.empty() ? "" : " ") + name;
            names += (names.empty() ? "" : " | ") + name;
        }
        const std::string& value = option.value;
        if (value.empty()) continue;
        if (value.find("FILE") != std::string::npos || value.find("DIR") != std::string::npos ||
            value.find("PATH") != std::string::npos) {
            files += (files.empty() ? "" : " | ") + names;
        } else if (value.find('|') != std::string::npos) {
            std::string words = value;
            for (char& c : words)
                if (c == '|') c = ' ';
            choices += "        " + names + ")\n            COMPREPLY=($(compgen -W " + Quoted(words) +
                       " -- \"$cur\"))\n            return\n            ;;\n";
        } else {
            values += (values.empty() ? "" : " | ") + names;
        }
    }
    std::string script =
        "# bash completion for dotwise                             -*- shell-script -*-\n"
        "# Made from dotwise --help when dotwise is built.\n"
        "\n"
        "_dotwise()\n"
        "{\n"
        "    local cur prev words cword split\n"
        "    _init_completion -s || return\n"
        "\n"
        "    case $prev in\n" +
        choices;
    if (!files.empty()) script += "        " + files + ")\n            _filedir\n            return\n            ;;\n";
    if (!values.empty()) script += "        " + values + ")\n            return\n            ;;\n";
    script +=
        "    esac\n"
        "    $split && return\n"
        "\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W " +
        Quoted(all) +
        " -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    _filedir\n"
        "} &&\n"
        "    complete -F _dotwise dotwise\n";
    return script;
}
