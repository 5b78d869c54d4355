// Options of the command line beyond one plug-in run: batches (--output-dir,
// --jobs), the print look (--print and its separation and ink settings) and
// the colours of vector outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb8 {
    uint8_t r, g, b;
};

// The usual process colours as they show on screen, and white paper.
constexpr Rgb8 kProcessInks[4] = {{0, 174, 239}, {236, 0, 140}, {255, 242, 0}, {35, 31, 32}};
constexpr Rgb8 kWhitePaper = {255, 255, 255};
constexpr int kDefaultGcr = 75;
// The command line's screen angles, C, M, Y and K, for the print look and for
// CMYK inputs: the usual spread, with the lightest ink, yellow, nearest the
// others. The plug-in's own default is 45 for every plane.
constexpr int16_t kPrintLookAngles[4] = {15, 75, 0, 45};
constexpr int kMaxJobs = 256;
// The default --jobs: one per core, but no more than this (every job renders
// on several cores already; more jobs only add memory).
constexpr int kDefaultMaxJobs = 4;

struct PrintOptions {
    bool enabled = false;     // --print
    std::string cmykProfile;  // --cmyk-profile FILE.icc: separate through LittleCMS
    int gcr = kDefaultGcr;    // --gcr N, 0..100
    bool ucr = false;         // --ucr
    Rgb8 inks[4] = {kProcessInks[0], kProcessInks[1], kProcessInks[2], kProcessInks[3]};  // --inks
    Rgb8 paper = kWhitePaper;  // --paper
    bool gcrGiven = false, paperGiven = false, inksGiven = false;
};

struct BatchOptions {
    bool enabled = false;   // --output-dir DIR (or -o DIR) given
    std::string outputDir;
    int jobs = 0;           // --jobs N; 0: one per core
};

// Sets the option; false with a one-line message on a bad value.
bool ParseLookFlag(const std::string& flag, const std::string& value, PrintOptions* print, BatchOptions* batch,
                   std::string* error);
// The checks between options once all are read: the separation settings and
// the paper need --print (the inks also colour CMYK vector outputs). False with a one-line message.
bool CheckLookOptions(const PrintOptions& print, std::string* error);

// "RRGGBB" or "#RRGGBB", hexadecimal.
bool ParseColour(const std::string& text, Rgb8* colour);
