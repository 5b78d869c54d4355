/*
 * Runs the command-line tool inside the test process and makes, writes and reads back the images
 * it works on. A test built on CliTest gets a fresh folder, saves generated images there, calls
 * RunTool and then compares exit code, error text, file bytes or samples. MakeImage fills its
 * pixels through SetSample, and Sample reads them with the same index arithmetic, so the two must
 * change together. The generated content is the same on every run, which lets tests compare
 * outputs byte for byte.
 */
#include "tests/cli/CliTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <zlib.h>

#include "cli/Dotwise.h"

RunResult RunTool(const std::vector<std::string>& arguments) {
    // The first entry stands for the program name. The list must be complete before pointers into
    // it are taken, since growing it would move the strings.
    std::vector<std::string> storage = {"dotwise"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(&argument[0]);
    // Closes the array as for main; the count passed on leaves this null out.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStderr();
    // The code is kept first because fetching the captured text also ends the capture, which has
    // to span the whole run.
    const int code = RunDotwise(int(storage.size()), argv.data());
    return {code, ::testing::internal::GetCapturedStderr()};
}

void CliTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dotwise-cli-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the string must be writable. The
    // folder member is set only on success; otherwise it stays empty and TearDown removes nothing.
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    folder = pattern;
}

void CliTest::TearDown() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
}

std::vector<std::string> CliTest::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so tests can compare the list only once it is
    // sorted.
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t Sample(const Image& image, int x, int y, int channel) {
    // Counts samples, not bytes, with the channels interleaved. In a 40 pixel wide RGB image, x =
    // 2, y = 1, channel 1 is sample (40 + 2) * 3 + 1 = 127, at byte 254 when samples have 16 bits.
    const size_t index = (size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels) + size_t(channel);
    if (image.bitsPerSample == 8) return image.pixels[index];
    uint16_t value;
    // Copies two bytes in the machine's own order, with no need for the byte buffer to be aligned
    // for uint16_t.
    std::memcpy(&value, &image.pixels[index * 2], 2);
    return value;
}

void SetSample(Image* image, int x, int y, int channel, uint32_t value) {
    const size_t index = (size_t(y) * size_t(image->width) + size_t(x)) * size_t(image->channels) + size_t(channel);
    if (image->bitsPerSample == 8) {
        // The cast keeps just the low 8 bits, so callers must pass a value within the image's
        // range.
        image->pixels[index] = uint8_t(value);
    } else {
        const uint16_t sample = uint16_t(value);
        std::memcpy(&image->pixels[index * 2], &sample, 2);
    }
}

void ExpectRefused(const std::vector<RefusedRun>& runs) {
    for (const RefusedRun& c : runs) {
        std::vector<std::string> arguments = {"--quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = RunTool(arguments);
        EXPECT_EQ(run.code, c.code) << c.message;
        // Looks for the message anywhere in the text, so a case may give a fragment.
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
}

std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Image MakeImage(FileFormat format, ColourModel model, int channels, int bits, int width, int height) {
    Image image;
    image.format = format;
    image.model = model;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.colourChannels = model == ColourModel::Gray ? 1 : model == ColourModel::Rgb ? 3 : 4;
    image.bitsPerSample = bits;
    // channels must not be below the model's colour channels, or the difference would turn into a
    // huge size.
    image.tiffExtraSamples.assign(size_t(channels - image.colourChannels), 0);
    const bool alpha = channels > image.colourChannels && model != ColourModel::Cmyk;
    image.pamTupleType = model == ColourModel::Gray ? (alpha ? "GRAYSCALE_ALPHA" : "GRAYSCALE")
                         : model == ColourModel::Rgb ? (alpha ? "RGB_ALPHA" : "RGB")
                                                     : "CMYK";
    if (!image.tiffExtraSamples.empty()) image.tiffExtraSamples[0] = 2;  // unassociated alpha
    image.pixels.assign(ImageRowBytes(image) * size_t(height), 0);
    // The fixed seed makes the extra channels repeat from run to run. It advances for colour
    // samples too, so an extra sample depends on its position in the whole image.
    uint32_t seed = 2024u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                // Reaches both ends exactly: at width 40 and 8 bits, x = 0 gives 0, x = 20 gives
                // 5100 / 39 = 130 and x = 39 gives 255. The width must be at least 2, as width - 1
                // is the divisor.
                const uint32_t ramp = uint32_t(uint64_t(x) * MaxSample(image) / uint64_t(width - 1));
                SetSample(&image, x, y, c, c < image.colourChannels ? ramp : (seed >> 8) % (MaxSample(image) + 1));
            }
    return image;
}

void SaveImage(const std::string& path, const Image& image) {
    std::string error;
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(WriteImageAtomically(path, image, &error), WriteOutcome::Written) << error;
}

Image LoadImage(const std::string& path) {
    Image image;
    std::string error;
    // ASSERT cannot be used in a function that returns a value, so a failed read is recorded and
    // the image is returned as it stands.
    EXPECT_TRUE(ReadImage(path, &image, &error)) << error;
    return image;
}

// A PNG whose header promises width x height gray samples, with a token
// IDAT: the file cannot hold what it promises.
void WriteHollowPng(const std::string& path, uint32_t width, uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    // Appends one chunk: the length counts the data alone, while the checksum covers type and
    // data.
    const auto chunk = [&bytes](const char* type, const std::string& data) {
        const auto put32 = [&bytes](uint32_t v) {
            // Most significant byte first: 300 becomes 00 00 01 2C.
            for (int k = 0; k < 4; ++k) bytes += char(v >> (24 - 8 * k));
        };
        put32(uint32_t(data.size()));
        const std::string body = type + data;
        bytes += body;
        put32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string header;
    for (uint32_t v : {width, height})
        for (int k = 0; k < 4; ++k) header += char(v >> (24 - 8 * k));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit gray, not interlaced
    chunk("IHDR", header);
    chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    chunk("IEND", "");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
