#include "cli/LookOptions.h"

#include <cstdlib>
#include <vector>

namespace {
bool ParseCount(const std::string& flag, const std::string& text, long minimum, long maximum, int* value,
                std::string* error) {
    bool digits = !text.empty();
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    const long number = digits && text.size() < 10 ? std::strtol(text.c_str(), nullptr, 10) : -1;
    if (!digits || number < minimum || number > maximum) {
        *error = "--" + flag + ": \"" + text + "\" is not a whole number in " + std::to_string(minimum) + ".." +
                 std::to_string(maximum);
        return false;
    }
    *value = int(number);
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool ParseColour(const std::string& text, Rgb8* colour) {
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (digits.size() != 6) return false;
    uint8_t bytes[3];
    for (int k = 0; k < 3; ++k) {
        const int high = HexDigit(digits[2 * k]), low = HexDigit(digits[2 * k + 1]);
        if (high < 0 || low < 0) return false;
        bytes[k] = uint8_t(high * 16 + low);
    }
    *colour = Rgb8{bytes[0], bytes[1], bytes[2]};
    return true;
}

bool ParseLookFlag(const std::string& flag, const std::string& value, PrintOptions* print, BatchOptions* batch,
                   std::string* error) {
    if (flag == "print") return print->enabled = true;
    if (flag == "ucr") return print->ucr = true;
    if (flag == "output-dir" || flag == "cmyk-profile") {
        if (value.empty()) {
            *error = "--" + flag + ": missing " + (flag == "output-dir" ? "folder" : "file") + " name";
            return false;
        }
        if (flag == "output-dir") {
            batch->enabled = true;
            batch->outputDir = value;
        } else {
            print->cmykProfile = value;
        }
        return true;
    }
    if (flag == "jobs") return ParseCount(flag, value, 1, kMaxJobs, &batch->jobs, error);
    if (flag == "gcr") return print->gcrGiven = ParseCount(flag, value, 0, 100, &print->gcr, error);
    if (flag == "paper") {
        if (!ParseColour(value, &print->paper)) {
            *error = "--paper: \"" + value + "\" is not a colour RRGGBB";
            return false;
        }
        return print->paperGiven = true;
    }
    // --inks C,M,Y,K
    std::vector<std::string> items;
    for (size_t start = 0;;) {
        const size_t comma = value.find(',', start);
        items.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (items.size() != 4) {
        *error = "--inks: expected 4 comma-separated colours (C,M,Y,K as RRGGBB), got " + std::to_string(items.size());
        return false;
    }
    for (int k = 0; k < 4; ++k) {
        if (!ParseColour(items[k], &print->inks[k])) {
            *error = "--inks: \"" + items[k] + "\" is not a colour RRGGBB";
            return false;
        }
    }
    return print->inksGiven = true;
}

bool CheckLookOptions(const PrintOptions& print, std::string* error) {
    if (print.enabled) return true;
    const char* needsPrint = !print.cmykProfile.empty() ? "--cmyk-profile"
                             : print.gcrGiven          ? "--gcr"
                             : print.ucr               ? "--ucr"
                             : print.paperGiven        ? "--paper"
                                                       : nullptr;
    if (needsPrint == nullptr) return true;
    *error = std::string(needsPrint) + " applies to --print only";
    return false;
}

