// Reads every image of a folder with the build's own readers (libpng,
// libtiff and libjpeg on Linux, the Windows Imaging Component on Windows)
// and prints one line per file: its layout, an FNV-1a 64 checksum of the
// decoded samples, its resolution and profile. The Windows builds compare
// their lines with the native build's golden file, so that the same PNG,
// TIFF and JPEG give the same pixels in both.
//
//   decoded_pixels DIR                print the lines
//   decoded_pixels --check FILE DIR   compare with FILE
//   decoded_pixels --make DIR         (native build) write the test images
//   decoded_pixels --pam IN OUT       write IN's decoded samples as PAM
//   decoded_pixels --round-trip DIR   write every image back in its format and
//       in the others that hold it, read that back, compare; exit 1 on a loss
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ImageIO.h"

#ifdef DOTWISE_HAVE_JPEG_WEBP
#include <jpeglib.h>
#include <png.h>

#include "tests/cli/TestProfile.h"
#endif

namespace {
namespace fs = std::filesystem;

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

const char* ModelName(ColourModel model) {
    return model == ColourModel::Gray ? "gray" : model == ColourModel::Rgb ? "rgb" : "cmyk";
}

std::string Line(const std::string& name, const Image& image) {
    char text[256];
    std::snprintf(text, sizeof text, "%s %s %d %d %dx%d %016" PRIx64 " dpi %.3f %.3f icc %zu key %d", name.c_str(),
                  ModelName(image.model), image.channels, image.bitsPerSample, image.width, image.height,
                  Fnv1a(image.pixels), image.hasResolution ? image.xDpi : 0.0, image.hasResolution ? image.yDpi : 0.0,
                  image.iccProfile.size(), image.pngHasColourKey ? int(image.pngKeyGray + image.pngKeyRed) : -1);
    return text;
}

std::vector<std::string> Lines(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> lines;
    for (const std::string& name : names) {
        Image image;
        std::string error;
        if (!ReadImage((folder / name).string(), &image, &error))
            lines.push_back(name + " unreadable: " + error.substr(error.find(": ") + 2));
        else
            lines.push_back(Line(name, image));
    }
    return lines;
}

#ifdef DOTWISE_HAVE_JPEG_WEBP
// Smooth ramps in the colour channels (as photographs have them, so that
// every JPEG decoder's rounding agrees), pseudo-random alpha and extra
// channels.
Image Make(FileFormat format, ColourModel model, int channels, int bits) {
    Image image;
    image.format = format;
    image.model = model;
    image.width = 32;
    image.height = 24;
    image.channels = channels;
    image.colourChannels = model == ColourModel::Gray ? 1 : model == ColourModel::Rgb ? 3 : 4;
    image.bitsPerSample = bits;
    image.pamTupleType = "GRAYSCALE";
    image.tiffExtraSamples.assign(size_t(channels - image.colourChannels), 2);
    image.pixels.resize(ImageRowBytes(image) * size_t(image.height));
    const uint32_t maximum = bits == 16 ? 65535u : 255u;
    uint32_t seed = 99u;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t ramp = uint32_t((uint64_t(x) * (c + 1) + uint64_t(y) * (3 - c % 3)) * maximum /
                                               uint64_t((image.width - 1) * (c + 1) + (image.height - 1) * (3 - c % 3)));
                const uint32_t value = c < image.colourChannels ? ramp : (seed >> 8) % (maximum + 1);
                const size_t index = (size_t(y) * image.width + x) * channels + c;
                if (bits == 8) {
                    image.pixels[index] = uint8_t(value);
                } else {
                    const uint16_t sample = uint16_t(value);
                    std::memcpy(&image.pixels[index * 2], &sample, 2);
                }
            }
    return image;
}

bool Save(const fs::path& folder, const std::string& name, const Image& image) {
    std::string error;
    if (WriteImageAtomically((folder / name).string(), image, &error) == WriteOutcome::Written) return true;
    std::fprintf(stderr, "decoded_pixels: %s\n", error.c_str());
    return false;
}

// A JPEG with an EXIF orientation. Without chroma subsampling: decoders
// upsample chroma each with their own rounding (libjpeg-turbo and Wine's
// differ by up to 3 in a quarter of the samples).
bool SaveCameraJpeg(const fs::path& folder, const std::string& name, int orientation) {
    const Image image = Make(FileFormat::Jpeg, ColourModel::Rgb, 3, 8);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    FILE* file = std::fopen((folder / name).string().c_str(), "wb");
    if (file == nullptr) return false;
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // Big-endian IFD0 with one entry, the orientation.
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                            0, uint8_t(orientation), 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif, unsigned(sizeof exif));
    for (int y = 0; y < image.height; ++y) {
        JSAMPROW row = const_cast<uint8_t*>(&image.pixels[size_t(y) * ImageRowBytes(image)]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

// A palette PNG of 4 bits with transparency, or a gray PNG of 2 bits.
bool SaveLowBitPng(const fs::path& folder, const std::string& name, bool palette) {
    FILE* file = std::fopen((folder / name).string().c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    const int bits = palette ? 4 : 2, width = 32, height = 24;
    png_set_IHDR(png, info, width, height, bits, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {png_byte(i * 16), png_byte(255 - i * 9), png_byte(i * i)};
    const png_byte alpha[3] = {0, 100, 200};
    if (palette) {
        png_set_PLTE(png, info, colours, 16);
        png_set_tRNS(png, info, alpha, 3, nullptr);
    }
    png_write_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    for (int y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < width; ++x)
            row[size_t(x * bits / 8)] |= png_byte(((x + y) % (1 << bits)) << (8 - bits - x * bits % 8));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

bool MakeImages(const fs::path& folder) {
    fs::create_directories(folder);
    struct Entry {
        const char* name;
        FileFormat format;
        ColourModel model;
        int channels, bits;
    };
    const Entry entries[] = {
        {"gray8.png", FileFormat::Png, ColourModel::Gray, 1, 8},
        {"gray16.png", FileFormat::Png, ColourModel::Gray, 1, 16},
        {"gray-alpha8.png", FileFormat::Png, ColourModel::Gray, 2, 8},
        {"gray-alpha16.png", FileFormat::Png, ColourModel::Gray, 2, 16},
        {"rgb8.png", FileFormat::Png, ColourModel::Rgb, 3, 8},
        {"rgb16.png", FileFormat::Png, ColourModel::Rgb, 3, 16},
        {"rgba8.png", FileFormat::Png, ColourModel::Rgb, 4, 8},
        {"rgba16.png", FileFormat::Png, ColourModel::Rgb, 4, 16},
        {"gray8.tif", FileFormat::Tiff, ColourModel::Gray, 1, 8},
        {"gray16.tif", FileFormat::Tiff, ColourModel::Gray, 1, 16},
        {"rgb8.tif", FileFormat::Tiff, ColourModel::Rgb, 3, 8},
        {"rgba8.tif", FileFormat::Tiff, ColourModel::Rgb, 4, 8},
        {"rgb16.tif", FileFormat::Tiff, ColourModel::Rgb, 3, 16},
        {"cmyk8.tif", FileFormat::Tiff, ColourModel::Cmyk, 4, 8},
        {"cmyk16.tif", FileFormat::Tiff, ColourModel::Cmyk, 4, 16},
        {"gray.jpg", FileFormat::Jpeg, ColourModel::Gray, 1, 8},
        {"rgb.jpg", FileFormat::Jpeg, ColourModel::Rgb, 3, 8},
        {"cmyk.jpg", FileFormat::Jpeg, ColourModel::Cmyk, 4, 8},
    };
    for (const Entry& entry : entries) {
        Image image = Make(entry.format, entry.model, entry.channels, entry.bits);
        // Resolution and profile on some, as files have them.
        if (entry.model == ColourModel::Rgb && entry.bits == 8) {
            image.hasResolution = true;
            image.xDpi = image.yDpi = 300.0;
            image.pngHasPhys = true;
            image.pngPhysX = image.pngPhysY = 11811;
            image.pngPhysUnit = 1;
            image.tiffHasResolution = true;
            image.tiffXRes = image.tiffYRes = 300.0f;
            image.iccProfile = TestIccProfile("RGB ");
        }
        if (entry.model == ColourModel::Cmyk) image.iccProfile = TestIccProfile("CMYK");
        if (!Save(folder, entry.name, image)) return false;
    }
    // A gray PNG with a colour key, a deflated TIFF with a predictor.
    Image keyed = Make(FileFormat::Png, ColourModel::Gray, 1, 8);
    keyed.pngHasColourKey = true;
    keyed.pngKeyGray = 77;
    Image deflated = Make(FileFormat::Tiff, ColourModel::Rgb, 3, 8);
    deflated.tiffCompression = 8;
    deflated.tiffPredictor = 2;
    // A 16-bit TIFF stored turned (orientation 7, transposed and turned half
    // round) with unequal resolutions, which are read swapped.
    Image turned = Make(FileFormat::Tiff, ColourModel::Rgb, 3, 16);
    turned.tiffOrientation = 7;
    turned.hasResolution = turned.tiffHasResolution = true;
    turned.tiffXRes = 300.0f;
    turned.tiffYRes = 600.0f;
    return Save(folder, "gray8-key.png", keyed) && Save(folder, "rgb8-deflate.tif", deflated) &&
           Save(folder, "camera-turned.tif", turned) && SaveCameraJpeg(folder, "camera-turned.jpg", 6) &&
           SaveLowBitPng(folder, "palette4.png", true) &&
           SaveLowBitPng(folder, "gray2.png", false);
}
#endif

// Whether `after`, written from `before` and read back, lost anything: the
// samples of a lossless format, the resolution, the profile.
std::string Loss(const Image& before, const Image& after) {
    if (after.width != before.width || after.height != before.height) return "size";
    const bool widened = after.channels == before.channels + 2 && before.model == ColourModel::Gray;
    if (after.format != FileFormat::Jpeg && !widened && after.pixels != before.pixels) return "samples";
    if (before.hasResolution && (!after.hasResolution || std::abs(after.xDpi - before.xDpi) > 0.01 ||
                                 std::abs(after.yDpi - before.yDpi) > 0.01))
        return "resolution";
    if (after.iccProfile != before.iccProfile) return "ICC profile";
    return "";
}

int RoundTrip(const fs::path& folder) {
    const fs::path scratch = fs::temp_directory_path() / "dotwise-round-trip";
    fs::create_directories(scratch);
    int losses = 0, writes = 0;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Image image;
        std::string error;
        if (!ReadImage((folder / name).string(), &image, &error)) continue;
        for (const FileFormat format : {FileFormat::Png, FileFormat::Tiff, FileFormat::Jpeg}) {
            if (!OutputRefusal(image, format).empty()) continue;
            Image copy = image;
            ConvertImageFormat(&copy, format);
            const fs::path output = scratch / ("out" + std::to_string(int(format)));
            Image back;
            std::string loss;
            if (WriteImageAtomically(output.string(), copy, &error) != WriteOutcome::Written)
                loss = "not written: " + error;
            else if (!ReadImage(output.string(), &back, &error))
                loss = "not read back: " + error;
            else
                loss = Loss(copy, back);
            ++writes;
            if (loss.empty()) continue;
            std::printf("%s as format %d: %s\n", name.c_str(), int(format), loss.c_str());
            ++losses;
        }
    }
    fs::remove_all(scratch);
    std::printf("%d writes, %d losses\n", writes, losses);
    return losses == 0 ? 0 : 1;
}

int Check(const std::string& goldenPath, const fs::path& folder) {
    std::ifstream golden(goldenPath);
    if (!golden) {
        std::fprintf(stderr, "decoded_pixels: cannot read %s\n", goldenPath.c_str());
        return 2;
    }
    std::vector<std::string> expected;
    for (std::string line; std::getline(golden, line);)
        if (!line.empty() && line[0] != '#') expected.push_back(line);
    const std::vector<std::string> actual = Lines(folder);
    int failures = 0;
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const std::string want = i < expected.size() ? expected[i] : "(none)";
        const std::string got = i < actual.size() ? actual[i] : "(none)";
        if (want == got) continue;
        std::printf("MISMATCH\n  expected: %s\n  actual:   %s\n", want.c_str(), got.c_str());
        ++failures;
    }
    std::printf("%zu images, %d mismatches\n", actual.size(), failures);
    return failures == 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return Check(argv[2], argv[3]);
#ifdef DOTWISE_HAVE_JPEG_WEBP
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0) return MakeImages(argv[2]) ? 0 : 1;
#endif
    if (argc == 3 && std::strcmp(argv[1], "--round-trip") == 0) return RoundTrip(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--pam") == 0) {
        Image image;
        std::string error;
        if (!ReadImage(argv[2], &image, &error)) {
            std::fprintf(stderr, "decoded_pixels: %s\n", error.c_str());
            return 1;
        }
        ConvertImageFormat(&image, FileFormat::Pam);
        return WriteImageAtomically(argv[3], image, &error) == WriteOutcome::Written ? 0 : 1;
    }
    if (argc == 2) {
        for (const std::string& line : Lines(argv[1])) std::printf("%s\n", line.c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: decoded_pixels [--check FILE] DIR | --make DIR\n");
    return 2;
}
