#include "cli/CommandLine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "cli/ImageIO.h"
#include "cli/VectorDots.h"
#include "core/Numeric.h"
#include "core/RenderThreads.h"

namespace {
// Rows of the parameter table that share one flag (the four angles, the two
// offsets) are given as one comma-separated list in field order.
struct FlagGroup {
    int firstRow = -1;
    int rows = 0;
};

FlagGroup FindFlagGroup(const std::string& name) {
    FlagGroup group;
    for (int row = 0; row < kParameterCount; ++row) {
        const char* flag = kParameterTable[row].flag;
        if (flag == nullptr || name != flag) continue;
        if (group.firstRow < 0) group.firstRow = row;
        ++group.rows;
    }
    return group;
}

bool IsSwitch(const ParameterInfo& info) { return info.scriptKind == ScriptKind::Boolean; }
bool IsScreenType(const ParameterInfo& info) { return info.scriptKind == ScriptKind::Enumerated; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

// An optional sign and digits, nothing else. Values too large for 64 bits come
// back saturated, which every range check then refuses.
bool ParseWholeNumber(const std::string& text, long long* value) {
    size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() <= digits) return false;
    for (size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// An optional sign, digits and at most one decimal point; no exponent.
bool ParseDecimal(const std::string& text, double* value) {
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    int digits = 0, points = 0;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && points == 0)
            ++points;
        else
            return false;
    }
    if (digits == 0) return false;
    *value = std::strtod(text.c_str(), nullptr);
    return true;
}

std::string RangeText(long long minimum, long long maximum) {
    return std::to_string(minimum) + ".." + std::to_string(maximum);
}

bool ParseInRange(const std::string& flag, const std::string& text, long long minimum, long long maximum,
                  long long* value, std::string* error) {
    if (!ParseWholeNumber(text, value)) {
        *error = "--" + flag + ": " + Quoted(text) + " is not a whole number";
        return false;
    }
    if (*value < minimum || *value > maximum) {
        *error = "--" + flag + ": " + text + " is outside " + RangeText(minimum, maximum);
        return false;
    }
    return true;
}

// A list written "A1[,A2,A3,A4]" goes by colour plane: one value for every
// plane, or one per plane (3 for RGB, 4 for CMYK); which planes an image has
// is checked once it is read.
bool IsPlaneList(const ParameterInfo& info) {
    return info.flagValue != nullptr && std::strchr(info.flagValue, '[') != nullptr;
}
constexpr size_t kPlaneListCounts[] = {1, 3, 4};

// The comma-separated items of a list flag: as many as the group has rows,
// or for a plane list one of kPlaneListCounts.
bool SplitFlagList(const std::string& flag, const FlagGroup& group, const std::string& text,
                   std::vector<std::string>* items, std::string* error) {
    const ParameterInfo& first = kParameterTable[group.firstRow];
    *items = SplitList(text);
    std::string counts = std::to_string(group.rows);
    if (IsPlaneList(first)) {
        counts.clear();
        for (size_t k = 0; k < std::size(kPlaneListCounts); ++k) {
            if (items->size() == kPlaneListCounts[k]) return true;
            counts += (k == 0 ? "" : k + 1 == std::size(kPlaneListCounts) ? " or " : ", ") +
                      std::to_string(kPlaneListCounts[k]);
        }
    } else if (int(items->size()) == group.rows) {
        return true;
    }
    *error = "--" + flag + ": expected " + counts + " comma-separated values (" + first.flagValue + "), got " +
             std::to_string(items->size());
    return false;
}

bool ParseTableFlag(const std::string& flag, const FlagGroup& group, const std::string& text, CommandLine* line,
                    std::string* error) {
    const ParameterInfo& first = kParameterTable[group.firstRow];
    if (IsScreenType(first)) {
        for (int16_t type = 0; type < 2; ++type) {
            if (text != kScreenTypeNames[type]) continue;
            ParameterField(line->values, first) = type;
            line->given[group.firstRow] = true;
            return true;
        }
        *error = "--" + flag + ": " + Quoted(text) + " is not " + kScreenTypeNames[0] + " or " + kScreenTypeNames[1];
        return false;
    }
    std::vector<std::string> items;
    if (!SplitFlagList(flag, group, text, &items, error)) return false;
    const bool oneForAll = items.size() == 1 && group.rows > 1;
    for (int k = 0; k < group.rows; ++k) {
        const ParameterInfo& info = kParameterTable[group.firstRow + k];
        // A plane list shorter than the rows leaves the last rows to their defaults.
        if (!oneForAll && size_t(k) >= items.size()) {
            line->given[group.firstRow + k] = false;
            continue;
        }
        long long value = 0;
        if (!ParseInRange(flag, items[oneForAll ? 0 : k], info.minimum, info.maximum, &value, error)) return false;
        ParameterField(line->values, info) = int16_t(value);
        line->given[group.firstRow + k] = true;
    }
    if (IsPlaneList(first)) line->angleCount = int(items.size());
    return true;
}

// --lines N[,N2,...] and --angles A1[,A2,A3,A4]: whole or decimal values, in
// the record's ranges, one for every plane or one per plane. The block gets
// the nearest whole values it holds, so that whole values within its ranges
// run as the plug-in's own.
bool ParsePlaneValuesOption(const std::string& flag, const std::string& text, CommandLine* line,
                            std::string* error) {
    const FlagGroup group = FindFlagGroup(flag);
    const ParameterInfo& first = kParameterTable[group.firstRow];
    const bool rulings = first.offset == offsetof(FilterParameters, lines);
    std::vector<std::string> items = SplitList(text);
    if (rulings && items.size() > size_t(kScreenPlanes)) {
        *error = "--lines: expected 1 to " + std::to_string(kScreenPlanes) + " comma-separated values (" +
                 first.flagValue + "), got " + std::to_string(items.size());
        return false;
    }
    if (!rulings && !SplitFlagList(flag, group, text, &items, error)) return false;
    double values[kScreenPlanes] = {};
    for (size_t k = 0; k < items.size(); ++k) {
        if (!ParseDecimal(items[k], &values[k])) {
            *error = "--" + flag + ": " + Quoted(items[k]) + " is not a number";
            return false;
        }
        const bool within = rulings ? values[k] >= first.minimum && values[k] <= kLargestRuling
                                    : values[k] >= first.minimum && values[k] < kAngleLimit;
        if (!within) {
            *error = "--" + flag + ": " + items[k] + " is outside " +
                     (rulings ? RangeText(first.minimum, (long long)kLargestRuling)
                              : std::to_string(first.minimum) + " to below " + std::to_string(int(kAngleLimit)));
            return false;
        }
    }
    PlaneScreens& planes = line->planes;
    const int count = int(items.size());
    if (rulings) {
        planes.lineCount = count;
        for (int p = 0; p < count; ++p) planes.lines[p] = values[p];
        ParameterField(line->values, first) = BlockValue(values[0], first);
        line->given[group.firstRow] = true;
        return true;
    }
    // As the block's angles: one for all, else plane by plane, the later
    // planes taking the fourth.
    for (int p = 0; p < kScreenPlanes; ++p) {
        planes.angleGiven[p] = count == 1 || p < count || count == group.rows;
        planes.angles[p] = values[count == 1 ? 0 : p < count ? p : count - 1];
    }
    for (int k = 0; k < group.rows; ++k) {
        const ParameterInfo& info = kParameterTable[group.firstRow + k];
        line->given[group.firstRow + k] = planes.angleGiven[k];
        if (planes.angleGiven[k]) ParameterField(line->values, info) = BlockValue(planes.angles[k], info);
    }
    line->angleCount = count;
    return true;
}

bool ParseResolutionOption(const std::string&, const std::string& text, CommandLine* line, std::string* error) {
    double dotsPerInch = 0.0;
    if (!ParseDecimal(text, &dotsPerInch)) {
        *error = "--resolution: " + Quoted(text) + " is not a number of dots per inch";
        return false;
    }
    if (!ResolutionToFixed(dotsPerInch, &line->resolution)) {
        *error = "--resolution: " + text + " must be above 0 and below 32768";
        return false;
    }
    line->hasResolution = true;
    return true;
}

bool ParseCellOption(const std::string&, const std::string& text, CommandLine* line, std::string* error) {
    double cell = 0.0;
    if (!ParseDecimal(text, &cell)) {
        *error = "--cell: " + Quoted(text) + " is not a number of pixels";
        return false;
    }
    if (!(cell > 0.0 && cell <= kMaxCell)) {
        *error = "--cell: " + text + " must be above 0 and at most " + std::to_string(int(kMaxCell));
        return false;
    }
    line->cell = cell;
    return true;
}

bool ParseShapeOption(const std::string&, const std::string& text, CommandLine* line, std::string* error) {
    if (!ParseShapeChoice(text, &line->shape, error)) {
        *error = "--shape: " + *error;
        return false;
    }
    return true;
}

bool ParseRectOption(const std::string&, const std::string& text, CommandLine* line, std::string* error) {
    const std::vector<std::string> items = SplitList(text);
    if (items.size() != 4) {
        *error = "--rect: expected 4 comma-separated values (X,Y,WIDTH,HEIGHT), got " + std::to_string(items.size());
        return false;
    }
    long long values[4] = {};
    for (int k = 0; k < 4; ++k) {
        // Position from 0, size from 1; whether it fits is checked against the image.
        if (!ParseInRange("rect", items[k], k < 2 ? 0 : 1, kMaxImageSide, &values[k], error)) return false;
    }
    line->rectX = int32_t(values[0]);
    line->rectY = int32_t(values[1]);
    line->rectWidth = int32_t(values[2]);
    line->rectHeight = int32_t(values[3]);
    line->hasRect = true;
    return true;
}

bool ParseFormatOption(const std::string&, const std::string& text, CommandLine* line, std::string* error) {
    FileFormat format;
    if (!FormatForName(text, &format) && !IsVectorFormatName(text)) {
        *error = "--format: " + Quoted(text) + " is not one of " + OutputFormatNames();
        return false;
    }
    line->format = text;
    return true;
}

// Breaks `text` into lines of at most `width` columns; every line starts at
// column `indent` (the first one already does).
std::string Wrapped(const std::string& text, size_t indent, size_t width = 79) {
    std::string result;
    size_t column = indent;
    bool lineEmpty = true;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const size_t length = end - start;
        if (!lineEmpty && column + 1 + length > width) {
            result += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            result += ' ';
            ++column;
        }
        result.append(text, start, length);
        column += length;
        lineEmpty = false;
        start = end + 1;
    }
    return result;
}

constexpr size_t kHelpColumn = 28;

std::string OptionLine(const std::string& left, const std::string& help) {
    std::string line = "  " + left;
    if (line.size() + 1 > kHelpColumn)
        line += "\n" + std::string(kHelpColumn, ' ');
    else
        line.resize(kHelpColumn, ' ');
    return line + Wrapped(help, kHelpColumn) + "\n";
}

// ---- The options: one row each, in the order --help lists them.

enum class OptionGroup { Screen, PrintLook, Output, Presets, Other };
const char* const kGroupHeadings[] = {"Screen options:", "Print look options:", "Output options:", "Preset options:",
                                      "Other options:"};

// Sets what the option gives; false with a one-line message. `name` is the
// option's long name, `value` empty for a switch.
using OptionParser = bool (*)(const std::string& name, const std::string& value, CommandLine* line,
                              std::string* error);

struct CommandOption {
    char shortName;     // -o for 'o'; 0 when there is none
    const char* name;   // the long name, without "--"
    const char* value;  // how the help writes its value; null for a switch. Rows of the
                        // parameter table take theirs from the table.
    OptionGroup group;
    bool common;        // --help lists it; --help-all lists every option
    OptionParser parse;
    // The help; for rows of the parameter table, what the command line adds
    // to the table's own. "{...}" stands for a value the program knows.
    const char* help;
    bool listed = true;  // false: known only to say that this build lacks it
};

bool ParseTableOption(const std::string& name, const std::string& value, CommandLine* line, std::string* error) {
    const FlagGroup group = FindFlagGroup(name);
    if (!IsSwitch(kParameterTable[group.firstRow])) return ParseTableFlag(name, group, value, line, error);
    ParameterField(line->values, kParameterTable[group.firstRow]) = 1;
    line->given[group.firstRow] = true;
    return true;
}

bool ParseLookOption(const std::string& name, const std::string& value, CommandLine* line, std::string* error) {
    return ParseLookFlag(name, value, &line->print, &line->batch, error);
}

// --preset FILE, --save-preset FILE, --plugin FILE.
template <std::string CommandLine::*file>
bool ParseFileOption(const std::string& name, const std::string& value, CommandLine* line, std::string* error) {
    if (value.empty()) {
        *error = "--" + name + ": missing file name";
        return false;
    }
    line->*file = value;
    return true;
}

bool ParseOutputOption(const std::string&, const std::string& value, CommandLine* line, std::string* error) {
    if (value.empty()) {
        *error = "--output: missing file or folder name";
        return false;
    }
    line->outputOption = value;
    return true;
}

bool ParseThreadsOption(const std::string& name, const std::string& value, CommandLine* line, std::string* error) {
    long long threads = 0;
    if (!ParseInRange(name, value, 1, kMaxRenderThreads, &threads, error)) return false;
    line->threads = int(threads);
    return true;
}

bool ParseQualityOption(const std::string& name, const std::string& value, CommandLine* line, std::string* error) {
    long long quality = 0;
    if (!ParseInRange(name, value, 1, 100, &quality, error)) return false;
    line->quality = int(quality);
    return true;
}

template <bool CommandLine::*setting>
bool ParseSwitch(const std::string&, const std::string&, CommandLine* line, std::string*) {
    line->*setting = true;
    return true;
}

#ifdef _WIN32
constexpr bool kWindowsBuild = true;
constexpr OptionParser kParseDialog = ParseSwitch<&CommandLine::dialog>;
constexpr OptionParser kParsePlugin = ParseFileOption<&CommandLine::plugin>;
#else
// The Windows build's options, known here to say that this build lacks them.
bool RefuseDialog(const std::string&, const std::string&, CommandLine*, std::string* error) {
    *error = "--dialog: this build has no dialog; the Windows dotwise.exe shows it";
    return false;
}

bool RefusePlugin(const std::string&, const std::string&, CommandLine*, std::string* error) {
    *error = "--plugin: this build has the plug-in built in and loads no other";
    return false;
}

constexpr bool kWindowsBuild = false;
constexpr OptionParser kParseDialog = RefuseDialog;
constexpr OptionParser kParsePlugin = RefusePlugin;
#endif

using G = OptionGroup;
const CommandOption kOptions[] = {
    {0, "lines", nullptr, G::Screen, true, ParsePlaneValuesOption,
     "a list gives one per colour plane, its last value repeating"},
    {0, "cell", "PX", G::Screen, true, ParseCellOption,
     "the screen cell in pixels whatever the file's resolution (the screens see PX times the first ruling in dpi), "
     "above 0, at most {max-cell} (default: resolution / lines; below 3 pixels, a warning)"},
    {0, "resolution", "DPI", G::Screen, false, ParseResolutionOption,
     "image resolution in dots per inch, whole or decimal, above 0 and below 32768 (default: from the file, else "
     "72): the screens and the page size of SVG and PDF outputs take it, raster outputs keep the file's own"},
    {0, "angles", nullptr, G::Screen, true, ParsePlaneValuesOption,
     "{print-angles} (C,M,Y,K) with --print and for CMYK inputs"},
    {0, "density", nullptr, G::Screen, true, ParseTableOption, nullptr},
    {0, "type", nullptr, G::Screen, true, ParseTableOption, nullptr},
    {0, "shape", "NAME", G::Screen, true, ParseShapeOption,
     "{shape-help}: {shapes} (default round)"},
    {0, "antialias", nullptr, G::Screen, true, ParseTableOption, nullptr},
    {0, "aa-quality", nullptr, G::Screen, false, ParseTableOption, "with --antialias"},
    {0, "accurate-density", nullptr, G::Screen, false, ParseTableOption, "dot1 only"},
    {0, "invert", nullptr, G::Screen, false, ParseTableOption, nullptr},
    {0, "offset", nullptr, G::Screen, false, ParseTableOption, nullptr},
    {0, "scale", nullptr, G::Screen, false, ParseTableOption, nullptr},
    {0, "true-tone", nullptr, G::Screen, true, ParseSwitch<&CommandLine::trueTone>, kTrueToneHelp},
    {0, "rect", "X,Y,WIDTH,HEIGHT", G::Screen, false, ParseRectOption,
     "filter only this rectangle (left X, top Y); it must lie inside the image; the screen stays anchored at the "
     "image's top-left corner, so the dots inside the rectangle are those of the whole image (default: the whole "
     "image)"},

    {0, "print", nullptr, G::PrintLook, true, ParseLookOption,
     "print look: separate RGB or gray into C, M, Y, K, screen the four inks (default angles {print-angles}) and "
     "write CMYK where OUTPUT holds it (TIFF, PAM, JPEG; with no ICC profile unless --cmyk-profile is given), else "
     "the inks printed on --paper as RGB"},
    {0, "cmyk-profile", "FILE.icc", G::PrintLook, false, ParseLookOption,
     "--print: separate through LittleCMS into this CMYK profile (perceptual), from the input's embedded profile, "
     "else sRGB (with a warning when the input embeds one LittleCMS cannot use); the profile is embedded in CMYK "
     "outputs, and the RGB of the printed inks is its soft proof (relative colorimetric, black point compensated), "
     "its paper and inks replacing --paper and --inks"},
    {0, "gcr", "N", G::PrintLook, false, ParseLookOption,
     "--print without a profile: grey-component replacement 0..100 (75): greys of at least (100 - N)% ink print "
     "with black alone, lighter ones mostly with C, M, Y"},
    {0, "ucr", nullptr, G::PrintLook, false, ParseLookOption,
     "--print without a profile: black replaces grey in near-neutral colours only"},
    {0, "inks", "C,M,Y,K", G::PrintLook, false, ParseLookOption,
     "the inks' colours as RRGGBB, for the print look's composite and CMYK vector outputs (default: "
     "00AEEF,EC008C,FFF200,231F20)"},
    {0, "paper", "RRGGBB", G::PrintLook, false, ParseLookOption,
     "the paper's colour of the print look's composite (default: FFFFFF)"},

    {'o', "output", "PATH", G::Output, true, ParseOutputOption,
     "the output file, or the folder each INPUT is written into under its own name when PATH is a folder, ends "
     "in /, or several INPUTs are given"},
    {0, "output-dir", "DIR", G::Output, false, ParseLookOption,
     "write each INPUT into DIR under its own name (with --format's extension when given), a single INPUT too; "
     "DIR is created if missing"},
    {0, "format", "EXT", G::Output, true, ParseFormatOption,
     "write OUTPUT in this format ({formats}; svg, pdf: vector dots) whatever its name (default: by OUTPUT's "
     "extension, none keeping the input's); JPEG and WebP take 16-bit images rounded to 8 bits"},
    {0, "quality", "N", G::Output, true, ParseQualityOption,
     "JPEG and WebP outputs: compression quality 1..100 (JPEG default 95; WebP is lossless unless --quality is "
     "given)"},
    {'j', "jobs", "N", G::Output, true, ParseLookOption,
     "files halftoned side by side, 1..{max-jobs} (default: one per core, at most {default-jobs}); a file waits "
     "while the others hold the memory it needs"},

    {0, "preset", "FILE", G::Presets, true, ParseFileOption<&CommandLine::preset>,
     "take the settings from a JSON preset written by --save-preset, each within its option's range; options "
     "beside it override its values"},
    {0, "save-preset", "FILE", G::Presets, true, ParseFileOption<&CommandLine::savePreset>,
     "write the run's settings as a JSON preset, a file of its own; the run writes both files or neither"},

    {0, "dialog", nullptr, G::Other, true, kParseDialog,
     "choose the settings in the plug-in's dialog, with its live preview, starting from the settings given; OK "
     "goes on with the run, Cancel writes nothing (exit 130)",
     kWindowsBuild},
    {0, "plugin", "FILE", G::Other, false, kParsePlugin, "the plug-in to run (default: {plugin} beside dotwise.exe)",
     kWindowsBuild},
    {0, "threads", "N", G::Other, false, ParseThreadsOption,
     "render on N threads, 1..{max-threads} (default: all cores)"},
    {'q', "quiet", nullptr, G::Other, true, ParseSwitch<&CommandLine::quiet>, "no progress bar and no warnings"},
    {'h', "help", nullptr, G::Other, true, ParseSwitch<&CommandLine::help>, "show the common options"},
    {0, "help-all", nullptr, G::Other, true, ParseSwitch<&CommandLine::helpAll>,
     "show every option, the files read and written, and the exit codes"},
    {'V', "version", nullptr, G::Other, true, ParseSwitch<&CommandLine::version>, "show the version"},
};

bool IsTableRow(const CommandOption& option) {
    return option.parse == ParseTableOption || option.parse == ParsePlaneValuesOption;
}

bool TakesValue(const CommandOption& option) {
    if (IsTableRow(option)) return !IsSwitch(kParameterTable[FindFlagGroup(option.name).firstRow]);
    return option.value != nullptr;
}

const CommandOption* FindOption(const std::string& name, char shortName) {
    for (const CommandOption& option : kOptions)
        if (shortName != 0 ? option.shortName == shortName : name == option.name) return &option;
    return nullptr;
}

// The angles --print and CMYK inputs take by default: "15,75,0,45".
std::string PrintAnglesText() {
    std::string text;
    for (const int16_t angle : kPrintLookAngles) text += (text.empty() ? "" : ",") + std::to_string(angle);
    return text;
}

// Each shape's name and what it looks like, for --shape's help.
std::string ShapesText() {
    std::string text;
    for (const DotShapeInfo& info : kDotShapeTable)
        text += (text.empty() ? "" : ", ") + std::string(info.name) +
                (info.summary[0] != '\0' ? std::string(" (") + info.summary + ")" : "");
    return text;
}

std::string Expanded(std::string text) {
    const std::pair<const char*, std::string> values[] = {
        {"{formats}", FormatNames()},
        {"{max-cell}", std::to_string(int(kMaxCell))},
        {"{max-jobs}", std::to_string(kMaxJobs)},
        {"{default-jobs}", std::to_string(kDefaultMaxJobs)},
        {"{max-threads}", std::to_string(kMaxRenderThreads)},
        {"{print-angles}", PrintAnglesText()},
        {"{shapes}", ShapesText()},
        {"{shape-help}", kDotShapeHelp},
#ifdef _WIN32
        {"{plugin}", DOTWISE_DEFAULT_PLUGIN},
#endif
    };
    for (const auto& [token, value] : values)
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
            text.replace(at, std::strlen(token), value);
    return text;
}

// The table's help of a row, with its range and default.
std::string TableHelp(const ParameterInfo& info) {
    std::string help = info.flagHelp;
    if (IsScreenType(info)) return help + std::string(" (default ") + kScreenTypeNames[info.defaultValue] + ")";
    if (IsSwitch(info)) return help;
    const FlagGroup group = FindFlagGroup(info.flag);
    const int row = group.firstRow;
    std::string defaults;
    bool allEqual = true;
    for (int k = 0; k < group.rows; ++k) {
        const int16_t value = kParameterTable[row + k].defaultValue;
        allEqual = allEqual && value == info.defaultValue;
        defaults += (k > 0 ? "," : "") + std::to_string(value);
    }
    std::string range = RangeText(info.minimum, info.maximum);
    // The command line gives the record's rulings and angles, finer and with decimals.
    if (info.offset == offsetof(FilterParameters, lines))
        range = RangeText(info.minimum, (long long)kLargestRuling) + ", whole or decimal";
    else if (IsPlaneList(info))
        range = std::to_string(info.minimum) + " to below " + std::to_string(int(kAngleLimit)) + ", whole or decimal";
    if (group.rows > 1 && allEqual && IsPlaneList(info))
        defaults = std::to_string(info.defaultValue) + " each";
    else if (group.rows > 1)
        range += " each";
    return help + ", " + range + " (" + defaults + ")";
}

std::string OptionEntry(const CommandOption& option) {
    std::string left = option.shortName != 0 ? std::string("-") + option.shortName + ", " : std::string();
    left += std::string("--") + option.name;
    std::string help = option.help != nullptr ? Expanded(option.help) : std::string();
    if (IsTableRow(option)) {
        const ParameterInfo& info = kParameterTable[FindFlagGroup(option.name).firstRow];
        if (info.flagValue != nullptr) left += std::string(" ") + info.flagValue;
        help = TableHelp(info) + (help.empty() ? "" : "; " + help);
    } else if (option.value != nullptr) {
        left += std::string(" ") + option.value;
    }
    return OptionLine(left, help);
}

// The options in their groups: every listed one, or the common ones.
std::string OptionEntries(bool all) {
    std::string text;
    for (size_t group = 0; group < std::size(kGroupHeadings); ++group) {
        std::string entries;
        for (const CommandOption& option : kOptions)
            if (size_t(option.group) == group && option.listed && (all || option.common))
                entries += OptionEntry(option);
        if (!entries.empty()) text += std::string(text.empty() ? "" : "\n") + kGroupHeadings[group] + "\n" + entries;
    }
    return text;
}

// How an output that is there already is written: OUTPUT, and --save-preset's FILE.
struct OutputTreatment {
    const char* what;
    const char* how;
};
const OutputTreatment kOutputTreatments[] = {
#ifdef _WIN32
    {"a file", "replaced by a new file written beside it and renamed over it once complete"},
    {"a read-only file", "refused with exit 4, as copy refuses it"},
#else
    {"a symbolic link",
     "written through: the link stays, and the file it leads to (created when the link dangles) is written as "
     "below"},
    {"a file",
     "replaced by a new file written beside it and renamed over it once complete, with the old file's mode (and, "
     "as root, its owner and group)"},
    {"a file of several names",
     "(hard links), or one whose owner a new file cannot have, or in a folder closed to new files: written into "
     "once the image is complete, as cp does, so that every name shows the new image"},
    {"a read-only file",
     "one the user may not write: refused with exit 4 (Permission denied), as cp refuses it; root replaces it, "
     "keeping its mode"},
    {"a FIFO or device",
     "written to once the image is complete, in one pass, never replaced; so is standard output (- or "
     "/dev/stdout)"},
#endif
    {"a folder", "refused with exit 4"},
};

std::string OutputTreatmentLines() {
    std::string text = "Outputs that exist already (OUTPUT, --save-preset FILE):\n";
    for (const OutputTreatment& row : kOutputTreatments) text += OptionLine(row.what, row.how);
    return text;
}

#ifdef _WIN32
const char kFolderSeparators[] = "/\\";
#else
const char kFolderSeparators[] = "/";
#endif

// -o PATH names a folder when it is one, ends in a separator, or several
// inputs are to be written.
bool NamesFolder(const std::string& path, size_t inputs) {
    if (inputs > 1 || std::strchr(kFolderSeparators, path.back()) != nullptr) return true;
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "out/" and "out//" write into "out"; "/" stays the root.
std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && std::strchr(kFolderSeparators, path.back()) != nullptr) path.pop_back();
    return path;
}

bool ParseArguments(int argc, char** argv, CommandLine* line, std::string* error) {
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // "-o PATH" or "-oPATH"; "--name VALUE" or "--name=VALUE".
        const bool isShort = argument[1] != '-';
        const size_t equals = isShort ? std::string::npos : argument.find('=');
        const std::string name = isShort ? std::string() : argument.substr(2, equals - std::min(equals, size_t(2)));
        const CommandOption* option = FindOption(name, isShort ? argument[1] : 0);
        const bool inlineValue = isShort ? argument.size() > 2 : equals != std::string::npos;
        if (option == nullptr || (isShort && inlineValue && !TakesValue(*option))) {
            *error = "unknown option " + argument + " (see --help)";
            return false;
        }
        const std::string shown = isShort ? argument.substr(0, 2) : "--" + name;
        std::string value;
        if (!TakesValue(*option)) {
            if (inlineValue) {
                *error = shown + " takes no value";
                return false;
            }
        } else if (inlineValue) {
            value = argument.substr(isShort ? 2 : equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            *error = shown + ": missing value";
            return false;
        }
        if (!option->parse(option->name, value, line, error)) return false;
    }
    if (line->help || line->helpAll || line->version) return true;
    if (!CheckLookOptions(line->print, error)) return false;
    if (!line->outputOption.empty()) {
        if (line->batch.enabled) {
            *error = "-o and --output-dir: give one of them";
            return false;
        }
        if (NamesFolder(line->outputOption, files.size())) {
            line->batch.enabled = true;
            line->batch.outputDir = WithoutTrailingSeparators(line->outputOption);
        } else {
            if (files.size() != 1) {
                *error = "expected INPUT with -o OUTPUT (see --help)";
                return false;
            }
            line->input = files[0];
            line->output = line->outputOption;
            return true;
        }
    }
    if (line->batch.enabled) {
        if (files.empty()) {
            *error = "expected at least one INPUT with a folder to write into (see --help)";
            return false;
        }
        line->inputs = files;
        return true;
    }
    if (files.size() != 2) {
        *error = std::string(files.size() < 2 ? "expected" : "too many files; expected") +
                 " INPUT and OUTPUT (see --help)";
        return false;
    }
    line->input = files[0];
    line->output = files[1];
    return true;
}
}  // namespace

std::string OnOneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (u < 0x20 || u == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", u);
            line += escape;
        } else {
            line += c;
        }
    }
    return line;
}

bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error) {
    if (ParseArguments(argc, argv, line, error)) return true;
    *error = OnOneLine(*error);
    return false;
}

std::string OutputFormatNames() { return FormatNames() + ", svg, pdf"; }

void ApplyPlaneScreens(const PlaneScreens& planes, ScreenSettings* settings) {
    for (int p = 0; p < kScreenPlanes && planes.lineCount > 0; ++p)
        settings->lines[p] = planes.lines[p < planes.lineCount ? p : planes.lineCount - 1];
    for (int p = 0; p < kScreenPlanes; ++p)
        if (planes.angleGiven[p]) settings->angles[p] = planes.angles[p];
}

namespace {
const char kUsage[] =
    "Usage: dotwise [OPTIONS] INPUT OUTPUT\n"
    "       dotwise [OPTIONS] INPUT -o OUTPUT\n"
    "       dotwise [OPTIONS] INPUT... -o DIR/\n"
    "\n"
    "Converts INPUT into an amplitude-modulated halftone and writes it to OUTPUT,\n"
    "or each INPUT into the folder DIR under its own name. INPUT and OUTPUT may be\n"
    "- for standard input or output (give --format for an output format other than\n"
    "the input's there).\n"
    "\n";
}  // namespace

std::string HelpText() {
    // The last entry, --help-all's, says where the rest is.
    return kUsage + OptionEntries(false);
}

std::string HelpAllText() {
    std::string text = kUsage;
    text +=
        "Tone: with the defaults the screen's lattice is rounded to whole pixels,\n"
        "which at most angles sets the dots farther apart than the cell (5.66 pixels\n"
        "at 45 degrees for a 5-pixel cell), so the output is lighter than the input\n"
        "(at 150 dpi and 30 lines a grey of 0.25 comes out near 0.41);\n"
        "--accurate-density with --antialias keeps it within about 0.02. The README\n"
        "has the measured table.\n"
        "\n"
        "Every option that takes a value also accepts --option=VALUE (-jVALUE for a\n"
        "short one). A value outside its range is an error. An option the run has no\n"
        "use for (--quality on a PNG output, say) gets a warning line, and so does a\n"
        "screen cell below 3 pixels; --quiet leaves them out.\n"
        "\n";
    text += OptionEntries(true);
    text +=
        "\n"
        "Files:\n"
#ifdef DOTWISE_HAVE_PNG_TIFF
        "  PNG: 8- and 16-bit gray, gray+alpha, RGB and RGBA. Palette PNGs and gray\n"
        "  of 1, 2 or 4 bits are read as 8-bit RGB, RGBA, gray or gray+alpha (their\n"
        "  transparency becoming alpha) and written so.\n"
        "  TIFF: 8- and 16-bit gray, RGB and CMYK, each with extra channels; Lab,\n"
        "  palette, floating-point and other colour spaces are refused. Only the\n"
        "  first image of a multi-page TIFF is read; its orientation is applied (and\n"
        "  the TIFF written has orientation 1).\n"
#endif
#ifdef DOTWISE_HAVE_WIC
        "  PNG, TIFF and JPEG through the Windows Imaging Component (WIC), read to the\n"
        "  Linux build's rules: PNG 8- and 16-bit gray, gray+alpha, RGB and RGBA,\n"
        "  palette and low-bit gray expanded to 8 bits; TIFF gray, RGB, RGBA and CMYK\n"
        "  (8- or 16-bit) with at most one extra channel; JPEG gray, RGB and CMYK;\n"
        "  the TIFF orientation and the JPEG's EXIF orientation applied; resolution\n"
        "  and ICC profile kept. A layout WIC cannot write is refused (gray+alpha is\n"
        "  written as RGBA); a lossless output is checked to decode to its pixels\n"
        "  before it is written.\n"
#endif
#ifdef DOTWISE_HAVE_JPEG_WEBP
        "  JPEG: 8-bit gray, RGB and CMYK (Adobe's inverted CMYK too); the EXIF\n"
        "  orientation is applied; resolution (EXIF or JFIF) and ICC profile are kept.\n"
        "  Written at --quality (default 95) without chroma subsampling.\n"
        "  WebP: RGB and RGBA, lossy or lossless; written lossless unless --quality is\n"
        "  given, gray as RGB; the ICC profile is kept, WebP holds no resolution.\n"
        "  A WebP output is at most 16383 pixels wide and tall.\n"
#endif
        "  PAM (P7): tuple types GRAYSCALE, GRAYSCALE_ALPHA, RGB, RGB_ALPHA and CMYK,\n"
        "  8- or 16-bit (MAXVAL 255 or 65535), DEPTH larger than the tuple type gives\n"
        "  adds extra channels. PNM: P5 gray and P6 RGB, 8- or 16-bit.\n"
        "  Images wider or taller than 32767 pixels are refused, and so is a file\n"
        "  (or pipe) too small to hold the image its header promises. Standard input\n"
        "  and other streams are read only as far as their header lets the file\n"
        "  reach, and not at all when their first bytes name no format.\n"
        "  The output keeps the input's layout and bit depth, with its resolution and\n"
        "  ICC profile (which PAM and PNM cannot hold), in the format OUTPUT's\n"
        "  extension names (.png .tif .tiff .jpg .jpeg .webp .pam .pnm .pgm .ppm, and\n"
        "  .svg .pdf below; --format overrides it). A name without an extension keeps\n"
        "  the input's format; any other extension is refused with exit 2. A format\n"
        "  that cannot hold the layout (CMYK in PNG, alpha in JPEG, ...) is refused\n"
        "  with exit 2, naming one that can. 16-bit images written as JPEG or WebP are\n"
        "  reduced to 8 bits, rounding to nearest: a halftone loses nothing by it.\n"
        "  The colour channels are screened (CMYK as four inks); alpha and other\n"
        "  extra channels pass through unchanged.\n"
        "  OUTPUT appears only when it is complete; it may be the input file itself.\n"
        "  OUTPUT ending in .svg or .pdf (or --format svg|pdf; Linux build): every dot\n"
        "  of screen type dot1 as a circle, each colour plane in its ink (gray black,\n"
        "  RGB cyan/magenta/yellow, CMYK --inks), the planes multiplied like inks, at\n"
        "  the image's physical size; each circle covers its screen cell as the raster\n"
        "  dot does. Not with --invert or --rect.\n"
        "  Batch: a line per failed file on standard error, the others still written;\n"
        "  the exit code is 0 only when every file was written, else the first failed\n"
        "  file's.\n"
        "  16-bit samples: a file sample v (0..65535) becomes the filter's value\n"
        "  h = (v * 32768 + 32767) / 65535 (0..32768), and h is written back as\n"
        "  (h * 65535 + 16384) / 32768, in integer arithmetic: both round to nearest,\n"
        "  so every filter value survives the round trip exactly.\n"
        "\n";
    text += OutputTreatmentLines();
    text +=
        "\n"
        "Exit codes:\n"
        "  0    done\n"
        "  1    the render failed (out of memory)\n"
        "  2    bad arguments\n"
        "  3    unreadable or unsupported input\n"
        "  4    the output cannot be written\n"
#ifdef _WIN32
        "  130  cancelled (Ctrl+C, or Cancel in the dialog); no output is written\n";
#else
        "  130  cancelled (Ctrl+C); no output is written\n";
#endif
    return text;
}

bool ParseShapeChoice(const std::string& text, ShapeChoice* choice, std::string* reason) {
    const size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    ShapeChoice parsed;
    parsed.given = true;
    if (!DotShapeNamed(name.c_str(), &parsed.shape)) {
        std::string names;
        for (const DotShapeInfo& info : kDotShapeTable) names += (names.empty() ? "" : ", ") + std::string(info.name);
        *reason = Quoted(OnOneLine(name)) + " is not a shape (" + names + ")";
        return false;
    }
    if (colon != std::string::npos) {
        const std::string ratio = text.substr(colon + 1);
        if (parsed.shape != DotShape::Ellipse) {
            *reason = name + " takes no ratio; only ellipse:RATIO does";
            return false;
        }
        if (!ParseDecimal(ratio, &parsed.ratio) || !(parsed.ratio > 0.0 && parsed.ratio <= 1.0)) {
            *reason = "ellipse:" + OnOneLine(ratio) + ": the ratio of the short axis to the long one must be a "
                      "number above 0 and at most 1";
            return false;
        }
    }
    *choice = parsed;
    return true;
}

std::string ShapeChoiceText(const ShapeChoice& choice) {
    std::string text = DotShapeName(choice.shape);
    if (choice.shape == DotShape::Ellipse) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.6g", choice.ratio);
        text += std::string(":") + ratio;
    }
    return text;
}

void ApplyShapeChoice(const ShapeChoice& choice, ScreenSettings* settings) {
    settings->shape = choice.given ? choice.shape : DotShape::Round;
    settings->shapeRatio = settings->shape == DotShape::Ellipse ? choice.ratio : 1.0;
}
