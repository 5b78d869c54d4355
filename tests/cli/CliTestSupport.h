// Shared helpers of the command-line tests: a temporary folder per test, an
// in-process run of `dotwise` with its standard error captured, and images
// with known content.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ImageIO.h"
#include "tests/cli/TestProfile.h"

struct RunResult {
    int code;
    std::string errors;  // what went to standard error
};

// Runs `dotwise ARGS...` in this process.
RunResult RunTool(const std::vector<std::string>& arguments);

// A run that must be refused: `dotwise --quiet ARGS...` exits with `code`
// and says `message` on standard error.
struct RefusedRun {
    std::vector<std::string> arguments;
    int code;
    std::string message;
};
void ExpectRefused(const std::vector<RefusedRun>& runs);

// A test with its own empty folder, removed afterwards.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string File(const std::string& name) const { return folder + "/" + name; }
    std::vector<std::string> Entries() const;  // names in the folder, sorted
    std::string folder;
};

// width × height pixels: a horizontal ramp from black to white in every colour
// channel (so that a screen gives both extremes) and pseudo-random samples over
// the whole range in the extra channels.
Image MakeImage(FileFormat format, ColourModel model, int channels, int bits, int width = 40, int height = 30);

uint32_t Sample(const Image& image, int x, int y, int channel);
void SetSample(Image* image, int x, int y, int channel, uint32_t value);
inline uint32_t MaxSample(const Image& image) { return image.bitsPerSample == 16 ? 65535u : 255u; }

// Writes the image with the library's writer; fails the test when it cannot.
void SaveImage(const std::string& path, const Image& image);
// Reads an image back; fails the test when it cannot.
Image LoadImage(const std::string& path);
// A file's bytes (empty when it cannot be read).
std::string FileBytes(const std::string& path);


// A PNG whose header promises width x height gray samples, with a token
// IDAT: the file cannot hold what it promises.
void WriteHollowPng(const std::string& path, uint32_t width, uint32_t height);
