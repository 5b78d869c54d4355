#include "tests/cli/CliTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/Dotwise.h"

RunResult RunTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> storage = {"dotwise"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    ::testing::internal::CaptureStderr();
    const int code = RunDotwise(int(storage.size()), argv.data());
    return {code, ::testing::internal::GetCapturedStderr()};
}

void CliTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dotwise-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    folder = pattern;
}

void CliTest::TearDown() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
}

std::vector<std::string> CliTest::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t Sample(const Image& image, int x, int y, int channel) {
    const size_t index = (size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels) + size_t(channel);
    if (image.bitsPerSample == 8) return image.pixels[index];
    uint16_t value;
    std::memcpy(&value, &image.pixels[index * 2], 2);
    return value;
}

void SetSample(Image* image, int x, int y, int channel, uint32_t value) {
    const size_t index = (size_t(y) * size_t(image->width) + size_t(x)) * size_t(image->channels) + size_t(channel);
    if (image->bitsPerSample == 8) {
        image->pixels[index] = uint8_t(value);
    } else {
        const uint16_t sample = uint16_t(value);
        std::memcpy(&image->pixels[index * 2], &sample, 2);
    }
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
    image.tiffExtraSamples.assign(size_t(channels - image.colourChannels), 0);
    const bool alpha = channels > image.colourChannels && model != ColourModel::Cmyk;
    image.pamTupleType = model == ColourModel::Gray ? (alpha ? "GRAYSCALE_ALPHA" : "GRAYSCALE")
                         : model == ColourModel::Rgb ? (alpha ? "RGB_ALPHA" : "RGB")
                                                     : "CMYK";
    if (!image.tiffExtraSamples.empty()) image.tiffExtraSamples[0] = 2;  // unassociated alpha
    image.pixels.assign(ImageRowBytes(image) * size_t(height), 0);
    uint32_t seed = 2024u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t ramp = uint32_t(uint64_t(x) * MaxSample(image) / uint64_t(width - 1));
                SetSample(&image, x, y, c, c < image.colourChannels ? ramp : (seed >> 8) % (MaxSample(image) + 1));
            }
    return image;
}

void SaveImage(const std::string& path, const Image& image) {
    std::string error;
    ASSERT_EQ(WriteImageAtomically(path, image, &error), WriteOutcome::Written) << error;
}

Image LoadImage(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(ReadImage(path, &image, &error)) << error;
    return image;
}

std::vector<uint8_t> TestIccProfile(const char (&colourSpace)[5]) {
    // Header, two tags (the media white point, and noise as a copyright text
    // so that the profile does not compress below what libpng reads back).
    std::vector<uint8_t> profile(176 + 256, 0);
    auto put32 = [&profile](size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k) profile[at + k] = uint8_t(value >> (24 - 8 * k));
    };
    auto putText = [&profile](size_t at, const char* text) { std::memcpy(&profile[at], text, 4); };
    put32(0, uint32_t(profile.size()));
    put32(8, 0x02100000);  // version 2.1
    putText(12, "mntr");
    putText(16, colourSpace);
    putText(20, "XYZ ");
    putText(36, "acsp");
    put32(68, 0x0000F6D6);  // the D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 2);
    putText(132, "wtpt");
    put32(136, 156);
    put32(140, 20);
    putText(144, "cprt");
    put32(148, 176);
    put32(152, 256);
    putText(156, "XYZ ");
    put32(164, 0x0000F6D6);
    put32(168, 0x00010000);
    put32(172, 0x0000D32D);
    putText(176, "text");
    uint32_t seed = 7u;
    for (size_t i = 184; i < profile.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        profile[i] = uint8_t(seed >> 24);
    }
    return profile;
}
