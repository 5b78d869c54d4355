#include "cli/CommandLine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A list written "A1[,A2,A3,A4]" may also be given as a single value for all.
bool AcceptsOneForAll(const ParameterInfo& info) {
    return info.flagValue != nullptr && std::strchr(info.flagValue, '[') != nullptr;
}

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
    const std::vector<std::string> items = SplitList(text);
    const bool oneForAll = items.size() == 1 && AcceptsOneForAll(first);
    if (int(items.size()) != group.rows && !oneForAll) {
        *error = "--" + flag + ": expected " + (AcceptsOneForAll(first) ? "1 or " : "") + std::to_string(group.rows) +
                 " comma-separated values (" + first.flagValue + "), got " + std::to_string(items.size());
        return false;
    }
    for (int k = 0; k < group.rows; ++k) {
        const ParameterInfo& info = kParameterTable[group.firstRow + k];
        long long value = 0;
        if (!ParseInRange(flag, items[oneForAll ? 0 : k], info.minimum, info.maximum, &value, error)) return false;
        ParameterField(line->values, info) = int16_t(value);
        line->given[group.firstRow + k] = true;
    }
    return true;
}

bool ParseResolutionFlag(const std::string& text, CommandLine* line, std::string* error) {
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

bool ParseRectFlag(const std::string& text, CommandLine* line, std::string* error) {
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

bool ParseFormatFlag(const std::string& text, CommandLine* line, std::string* error) {
    FileFormat format;
    if (!FormatForName(text, &format) && !IsVectorFormatName(text)) {
        *error = "--format: " + Quoted(text) + " is not one of " + FormatNames();
        return false;
    }
    line->format = text;
    return true;
}

bool ParseQualityFlag(const std::string& text, CommandLine* line, std::string* error) {
    long long value = 0;
    if (!ParseInRange("quality", text, 1, 100, &value, error)) return false;
    line->quality = int(value);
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

std::string TableOptionLines() {
    std::string text;
    for (int row = 0; row < kParameterCount; ++row) {
        const ParameterInfo& info = kParameterTable[row];
        if (info.flag == nullptr || info.flagHelp == nullptr) continue;
        const FlagGroup group = FindFlagGroup(info.flag);
        std::string left = std::string("--") + info.flag;
        if (info.flagValue != nullptr) left += std::string(" ") + info.flagValue;
        std::string help = info.flagHelp;
        if (IsScreenType(info)) {
            help += std::string(" (default ") + kScreenTypeNames[info.defaultValue] + ")";
        } else if (!IsSwitch(info)) {
            std::string defaults;
            bool allEqual = true;
            for (int k = 0; k < group.rows; ++k) {
                const int16_t value = kParameterTable[row + k].defaultValue;
                allEqual = allEqual && value == info.defaultValue;
                defaults += (k > 0 ? "," : "") + std::to_string(value);
            }
            std::string range = RangeText(info.minimum, info.maximum);
            if (group.rows > 1 && allEqual && AcceptsOneForAll(info))
                defaults = std::to_string(info.defaultValue) + " each";
            else if (group.rows > 1)
                range += " each";
            help += ", " + range + " (" + defaults + ")";
        }
        text += OptionLine(left, help);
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
}  // namespace

bool ResolutionToFixed(double dotsPerInch, Fixed* resolution) {
    if (!(dotsPerInch > 0.0 && dotsPerInch < 32768.0)) return false;
    const double whole = std::floor(dotsPerInch);
    int32_t integerPart = int32_t(whole);
    int32_t fraction = RoundHalfAway((dotsPerInch - whole) * 65536.0);
    if (fraction == 65536) {
        ++integerPart;
        fraction = 0;
    }
    if (integerPart >= 32768 || (integerPart == 0 && fraction == 0)) return false;
    *resolution = Fixed((uint32_t(integerPart) << 16) | uint32_t(fraction));
    return true;
}

namespace {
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
        if (argument == "-o") {
            if (i + 1 == argc) {
                *error = "-o: missing folder name";
                return false;
            }
            if (!ParseLookFlag("output-dir", argv[++i], &line->print, &line->batch, error)) return false;
            continue;
        }
        if (argument[1] != '-') {
            *error = "unknown option " + argument + " (see --help)";
            return false;
        }
        const size_t equals = argument.find('=');
        const std::string flag = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const bool inlineValue = equals != std::string::npos;
        const FlagGroup group = FindFlagGroup(flag);
        const bool isFile = flag == "preset" || flag == "save-preset" || flag == "plugin";
        bool lookTakesValue = false;
        const bool isLook = IsLookFlag(flag, &lookTakesValue);
        const bool takesValue = lookTakesValue || flag == "resolution" || flag == "rect" || flag == "format" ||
                                flag == "quality" || flag == "threads" || isFile ||
                                (group.firstRow >= 0 && !IsSwitch(kParameterTable[group.firstRow]));
        const bool known = group.firstRow >= 0 || takesValue || isLook || flag == "quiet" || flag == "help" ||
                           flag == "version" || flag == "dialog";
        if (!known) {
            *error = "unknown option --" + flag + " (see --help)";
            return false;
        }
        if (!takesValue) {
            if (inlineValue) {
                *error = "--" + flag + " takes no value";
                return false;
            }
            if (isLook) {
                if (!ParseLookFlag(flag, "", &line->print, &line->batch, error)) return false;
            } else if (flag == "dialog") {
#ifdef _WIN32
                line->dialog = true;
#else
                *error = "--dialog: this build has no dialog; the Windows dotwise.exe shows it";
                return false;
#endif
            } else if (flag == "quiet") line->quiet = true;
            else if (flag == "help") line->help = true;
            else if (flag == "version") line->version = true;
            else {
                ParameterField(line->values, kParameterTable[group.firstRow]) = 1;
                line->given[group.firstRow] = true;
            }
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            *error = "--" + flag + ": missing value";
            return false;
        }
        if (isLook) {
            if (!ParseLookFlag(flag, value, &line->print, &line->batch, error)) return false;
            continue;
        }
        if (isFile) {
#ifndef _WIN32
            if (flag == "plugin") {
                *error = "--plugin: this build has the plug-in built in and loads no other";
                return false;
            }
#endif
            if (value.empty()) {
                *error = "--" + flag + ": missing file name";
                return false;
            }
            (flag == "preset" ? line->preset : flag == "save-preset" ? line->savePreset : line->plugin) = value;
            continue;
        }
        if (flag == "threads") {
            long long threads = 0;
            if (!ParseInRange(flag, value, 1, kMaxRenderThreads, &threads, error)) return false;
            line->threads = int(threads);
            continue;
        }
        const bool ok = flag == "resolution" ? ParseResolutionFlag(value, line, error)
                        : flag == "rect"     ? ParseRectFlag(value, line, error)
                        : flag == "format"   ? ParseFormatFlag(value, line, error)
                        : flag == "quality"  ? ParseQualityFlag(value, line, error)
                                             : ParseTableFlag(flag, group, value, line, error);
        if (!ok) return false;
    }
    if (line->help || line->version) return true;
    if (!CheckLookOptions(line->print, error)) return false;
    if (line->batch.enabled) {
        if (files.empty()) {
            *error = "expected at least one INPUT with --output-dir (see --help)";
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

std::string HelpText() {
    std::string text =
        "Usage: dotwise [OPTIONS] INPUT OUTPUT\n"
        "       dotwise [OPTIONS] INPUT... --output-dir DIR\n"
        "\n"
        "Converts INPUT into an amplitude-modulated halftone and writes it to OUTPUT,\n"
        "or each INPUT to DIR under its own name. INPUT and OUTPUT may be - for\n"
        "standard input or output (give --format for an output format other than the\n"
        "input's there).\n"
        "\n"
        "Tone: with the defaults the rounded lattice packs the dots closer than the\n"
        "cell, so the output is lighter than the input (at 150 dpi and 30 lines a\n"
        "grey of 0.25 comes out near 0.41); --accurate-density with --antialias keeps\n"
        "it within about 0.02. The README has the measured table.\n"
        "\n"
        "Options:\n";
    text += TableOptionLines();
    text += OptionLine("--resolution DPI",
                       "image resolution in dots per inch, whole or decimal, above 0 and below 32768 "
                       "(default: from the file, else 72)");
    text += OptionLine("--rect X,Y,WIDTH,HEIGHT",
                       "filter only this rectangle (left X, top Y); it must lie inside the image; the "
                       "screen stays anchored at the image's top-left corner, so the dots inside the "
                       "rectangle are those of the whole image (default: the whole image)");
    text += OptionLine("--preset FILE",
                       "take the settings from a JSON preset written by --save-preset; options given "
                       "beside it override its values");
    text += OptionLine("--save-preset FILE",
                       "write the settings of this run as a JSON preset; FILE may be neither an input nor "
                       "OUTPUT (exit 2), and the run writes both files or neither");
    text += OptionLine("--format EXT",
                       "write OUTPUT in this format (" + FormatNames() +
                           ", or svg, pdf for vector dots), whatever its name (default: by OUTPUT's extension, else the input's format)");
    text += OptionLine("--quality N",
                       "JPEG and WebP outputs: compression quality 1..100 (JPEG default 95; WebP is "
                       "lossless unless --quality is given)");
    text += OptionLine("-o, --output-dir DIR",
                       "batch: write each INPUT to DIR under its own name (with --format's extension "
                       "when given); DIR is created if missing");
    text += OptionLine("--jobs N", "batch: files halftoned side by side, 1.." + std::to_string(kMaxJobs) +
                                       " (default: one per core)");
    text += OptionLine("--print",
                       "print look: separate RGB or gray into C, M, Y, K, screen the four inks (angles "
                       "as for CMYK) and write CMYK where OUTPUT holds it (TIFF, PAM, JPEG; with no ICC "
                       "profile unless --cmyk-profile is given), else the inks printed on --paper as RGB");
    text += OptionLine("--cmyk-profile FILE.icc",
                       "--print: separate through LittleCMS into this CMYK profile (perceptual), from "
                       "the input's embedded profile, else sRGB (with a warning when the input embeds one "
                       "LittleCMS cannot use); the profile is embedded in CMYK outputs, and the RGB of "
                       "the printed inks is its soft proof (relative colorimetric, black point compensated), "
                       "its paper and inks replacing --paper and --inks");
    text += OptionLine("--gcr N",
                       "--print without a profile: grey-component replacement 0..100 (75): greys of at "
                       "least (100 - N)% ink print with black alone, lighter ones mostly with C, M, Y");
    text += OptionLine("--ucr", "--print without a profile: black replaces grey in near-neutral colours only");
    text += OptionLine("--inks C,M,Y,K",
                       "the inks' colours as RRGGBB, for the print look's composite and vector outputs "
                       "(default: 00AEEF,EC008C,FFF200,231F20)");
    text += OptionLine("--paper RRGGBB", "the paper's colour of the print look's composite (default: FFFFFF)");
#ifdef _WIN32
    text += OptionLine("--plugin FILE",
                       "the plug-in to run (default: " DOTWISE_DEFAULT_PLUGIN " beside dotwise.exe)");
#endif
#ifdef _WIN32
    text += OptionLine("--dialog",
                       "choose the settings in the plug-in's dialog, with its live preview, starting "
                       "from the settings given; OK goes on with the run, Cancel writes nothing "
                       "(exit 130)");
#endif
    text += OptionLine("--threads N", "render on N threads, 1.." + std::to_string(kMaxRenderThreads) +
                                          " (default: all cores)");
    text += OptionLine("--quiet", "no progress bar");
    text += OptionLine("--help", "show this help");
    text += OptionLine("--version", "show the version");
    text +=
        "Every option that takes a value also accepts --option=VALUE. A value outside\n"
        "its range is an error.\n"
        "\n"
        "Files:\n"
#ifdef DOTWISE_HAVE_PNG_TIFF
        "  PNG: 8- and 16-bit gray, gray+alpha, RGB and RGBA. Palette PNGs and gray\n"
        "  of 1, 2 or 4 bits are read as 8-bit RGB, RGBA, gray or gray+alpha (their\n"
        "  transparency becoming alpha) and written so.\n"
        "  TIFF: 8- and 16-bit gray and RGB and 8-bit CMYK, each with extra channels;\n"
        "  16-bit CMYK, Lab, palette, floating-point and other colour spaces are\n"
        "  refused. Only the first image of a multi-page TIFF is read; its\n"
        "  orientation is applied (and the TIFF written has orientation 1).\n"
#endif
#ifdef DOTWISE_HAVE_WIC
        "  PNG, TIFF and JPEG through the Windows Imaging Component (WIC), read to the\n"
        "  Linux build's rules: PNG 8- and 16-bit gray, gray+alpha, RGB and RGBA,\n"
        "  palette and low-bit gray expanded to 8 bits; TIFF gray, RGB, RGBA and 8-bit\n"
        "  CMYK with at most one extra channel; JPEG gray, RGB and CMYK; the TIFF\n"
        "  orientation and the JPEG's EXIF orientation applied; resolution and ICC\n"
        "  profile kept. A layout WIC cannot write is refused (gray+alpha is written\n"
        "  as RGBA); a lossless output is checked to decode to its pixels before it\n"
        "  is written.\n"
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
        "  8- or 16-bit (MAXVAL 255 or 65535; CMYK 8-bit only), DEPTH larger than the\n"
        "  tuple type gives adds extra channels. PNM: P5 gray and P6 RGB, 8- or 16-bit.\n"
        "  Images wider or taller than 32767 pixels are refused, and so is a file\n"
        "  (or pipe) too small to hold the image its header promises. Standard input\n"
        "  and other streams are read only as far as their header lets the file\n"
        "  reach, and not at all when their first bytes name no format.\n"
        "  The output keeps the input's layout and bit depth, with its resolution and\n"
        "  ICC profile (which PAM and PNM cannot hold), in the format OUTPUT's\n"
        "  extension names (.png .tif .tiff .jpg .jpeg .webp .pam .pnm .pgm .ppm;\n"
        "  --format overrides it); any other extension keeps the input's format. A\n"
        "  format that cannot hold the layout (CMYK in PNG, 16-bit in JPEG, ...) is\n"
        "  refused with exit 2, naming one that can. The colour channels are screened\n"
        "  (CMYK as four inks); alpha and other extra channels pass through unchanged.\n"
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
