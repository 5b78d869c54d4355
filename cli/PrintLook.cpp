#include "cli/PrintLook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ImageFormats.h"
#include "core/PixelPlanes.h"

#ifdef DOTWISE_HAVE_LOOKS
#include <lcms2.h>
#endif

namespace {
// Asked before each row: a large separation takes seconds.
bool Stopped(bool (*stopRequested)()) { return stopRequested != nullptr && stopRequested(); }

double SampleValue(const Image& image, size_t index) {
    if (image.bitsPerSample == 16) return LoadSample16(&image.pixels[2 * index]) / 65535.0;
    return image.pixels[index] / 255.0;
}

uint8_t ToByte(double value) {
    const double clamped = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
    return uint8_t(clamped * 255.0 + 0.5);
}

uint8_t ExtraToByte(const Image& image, size_t index) {
    if (image.bitsPerSample == 8) return image.pixels[index];
    return uint8_t((uint32_t(LoadSample16(&image.pixels[2 * index])) * 255u + 32767u) / 65535u);
}

// A new layout of the same pixels' count: colour channels replaced, extra
// channels copied as bytes, the format's details kept or retuned.
Image WithColourChannels(const Image& source, ColourModel model, int colourChannels) {
    Image result = WithLayout(source);
    result.model = model;
    result.colourChannels = colourChannels;
    result.channels = colourChannels + (source.channels - source.colourChannels);
    result.bitsPerSample = 8;
    result.pixels.assign(size_t(result.width) * size_t(result.height) * size_t(result.channels), 0);
    const size_t pixels = size_t(source.width) * size_t(source.height);
    const int extra = source.channels - source.colourChannels;
    for (size_t p = 0; p < pixels; ++p)
        for (int e = 0; e < extra; ++e)
            result.pixels[p * result.channels + colourChannels + e] =
                ExtraToByte(source, p * source.channels + source.colourChannels + e);
    if (source.format == FileFormat::Pam || source.format == FileFormat::Pnm) {
        result.pamTupleType = PamTupleTypeFor(model, PamTupleTypeHasAlpha(source.pamTupleType));
        // P5/P6 cannot hold CMYK; P7 can.
        if (model == ColourModel::Cmyk) result.format = FileFormat::Pam;
    }
    return result;
}

#ifdef DOTWISE_HAVE_LOOKS
struct ProfileCloser {
    void operator()(void* profile) const {
        if (profile != nullptr) cmsCloseProfile(profile);
    }
};

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    const bool ok = ReadRest(file, bytes);
    std::fclose(file);
    return ok;
}

// The image's embedded profile when LittleCMS reads it and it describes the
// image's colour space; else null, with the reason in `unusable`.
cmsHPROFILE OpenEmbeddedProfile(const Image& source, std::string* description, std::string* unusable) {
    cmsHPROFILE profile = cmsOpenProfileFromMem(source.iccProfile.data(), cmsUInt32Number(source.iccProfile.size()));
    if (profile == nullptr) {
        *unusable = "LittleCMS cannot read it";
        return nullptr;
    }
    char text[64] = {};
    if (cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text) > 1)
        *description = OnOneLine(text);
    const bool gray = source.model == ColourModel::Gray;
    if (cmsGetColorSpace(profile) != (gray ? cmsSigGrayData : cmsSigRgbData)) {
        *unusable = gray ? "it is not a gray profile" : "it is not an RGB profile";
        cmsCloseProfile(profile);
        return nullptr;
    }
    return profile;
}

bool SeparateWithProfile(const Image& source, const PrintOptions& options, Image* result, std::string* error,
                         std::string* warning, bool (*stopRequested)()) {
    std::vector<uint8_t> cmykBytes;
    if (!ReadFileBytes(options.cmykProfile, &cmykBytes)) {
        *error = options.cmykProfile + ": " + std::strerror(errno);
        return false;
    }
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(cmykBytes.data(), cmsUInt32Number(cmykBytes.size()));
    if (cmyk == nullptr || cmsGetColorSpace(cmyk) != cmsSigCmykData) {
        if (cmyk != nullptr) cmsCloseProfile(cmyk);
        *error = options.cmykProfile + ": not a CMYK ICC profile";
        return false;
    }
    const bool gray = source.model == ColourModel::Gray;
    const bool deep = source.bitsPerSample == 16;
    // The image's own profile when LittleCMS can use it; otherwise the image
    // is taken as sRGB (gray as equal R, G and B), and a warning says why.
    std::string description, unusable;
    cmsHPROFILE embedded = source.iccProfile.empty() ? nullptr : OpenEmbeddedProfile(source, &description, &unusable);
    cmsHTRANSFORM transform = nullptr;
    bool grayThroughProfile = false;
    if (embedded != nullptr) {
        transform = cmsCreateTransform(embedded, gray ? (deep ? TYPE_GRAY_16 : TYPE_GRAY_8) : (deep ? TYPE_RGB_16 : TYPE_RGB_8),
                                       cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        grayThroughProfile = gray && transform != nullptr;
        if (transform == nullptr) unusable = "LittleCMS cannot build a transform from it";
        cmsCloseProfile(embedded);
    }
    if (transform == nullptr) {
        cmsHPROFILE sRgb = cmsCreate_sRGBProfile();
        transform = cmsCreateTransform(sRgb, deep ? TYPE_RGB_16 : TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(sRgb);
    }
    cmsCloseProfile(cmyk);
    if (transform == nullptr) {
        *error = options.cmykProfile + ": LittleCMS cannot build a transform to this profile";
        return false;
    }
    if (!unusable.empty() && warning != nullptr)
        *warning = "its embedded ICC profile" + (description.empty() ? "" : " \"" + description + "\"") +
                   " cannot be used (" + unusable + "); its colours are taken as sRGB";
    const int inChannels = grayThroughProfile ? 1 : 3;
    const int bytes = BytesPerFileSample(source);
    std::vector<uint8_t> row(size_t(source.width) * inChannels * bytes), out(size_t(source.width) * 4);
    for (int y = 0; y < source.height; ++y) {
        if (Stopped(stopRequested)) {
            cmsDeleteTransform(transform);
            *error = "cancelled";
            return false;
        }
        for (int x = 0; x < source.width; ++x) {
            const size_t pixel = size_t(y) * source.width + x;
            for (int c = 0; c < inChannels; ++c) {
                const int from = gray ? 0 : c;
                std::memcpy(&row[(size_t(x) * inChannels + c) * bytes],
                            &source.pixels[(pixel * source.channels + from) * bytes], size_t(bytes));
            }
        }
        cmsDoTransform(transform, row.data(), out.data(), cmsUInt32Number(source.width));
        for (int x = 0; x < source.width; ++x)
            std::memcpy(&result->pixels[(size_t(y) * source.width + x) * result->channels], &out[size_t(x) * 4], 4);
    }
    cmsDeleteTransform(transform);
    result->iccProfile = cmykBytes;
    result->iccName = "CMYK";
    return true;
}
#endif
}  // namespace

bool PrintLookAvailable() {
#ifdef DOTWISE_HAVE_LOOKS
    return true;
#else
    return false;
#endif
}

InkAmounts SimpleSeparation(double r, double g, double b, int gcr, bool ucr) {
    const double c = 1.0 - r, m = 1.0 - g, y = 1.0 - b;
    const double grey = std::min(c, std::min(m, y));
    const double threshold = 1.0 - gcr / 100.0;
    double k = grey >= threshold ? grey : grey * grey / threshold;
    if (ucr) k *= 1.0 - (std::max(c, std::max(m, y)) - grey);
    return InkAmounts{c - k, m - k, y - k, k};
}

bool SeparateForPrint(Image* image, const PrintOptions& options, std::string* error, [[maybe_unused]] std::string* warning,
                      bool (*stopRequested)()) {
    if (image->model == ColourModel::Cmyk) {
        *error = "--print separates RGB and gray images; this one is CMYK already (screen it without --print)";
        return false;
    }
    Image result = WithColourChannels(*image, ColourModel::Cmyk, 4);
    result.iccProfile.clear();
    result.iccName.clear();
    if (!options.cmykProfile.empty()) {
#ifdef DOTWISE_HAVE_LOOKS
        if (!SeparateWithProfile(*image, options, &result, error, warning, stopRequested)) return false;
#else
        *error = "--cmyk-profile needs LittleCMS, which this build lacks";
        return false;
#endif
    } else {
        const bool gray = image->model == ColourModel::Gray;
        const size_t width = size_t(image->width);
        for (size_t y = 0; y < size_t(image->height); ++y) {
            if (Stopped(stopRequested)) {
                *error = "cancelled";
                return false;
            }
            for (size_t p = y * width; p < (y + 1) * width; ++p) {
                const size_t first = p * image->channels;
                const double r = SampleValue(*image, first);
                const double g = gray ? r : SampleValue(*image, first + 1);
                const double b = gray ? r : SampleValue(*image, first + 2);
                const InkAmounts inks = SimpleSeparation(r, g, b, options.gcr, options.ucr);
                uint8_t* out = &result.pixels[p * result.channels];
                out[0] = ToByte(inks.c);
                out[1] = ToByte(inks.m);
                out[2] = ToByte(inks.y);
                out[3] = ToByte(inks.k);
            }
        }
    }
    *image = std::move(result);
    return true;
}

Image CompositeLayout(const Image& cmyk) {
    Image layout = WithLayout(cmyk);
    layout.model = ColourModel::Rgb;
    layout.colourChannels = 3;
    layout.channels = cmyk.channels - 1;
    return layout;
}

void CompositeInks(Image* image, const PrintOptions& options) {
    Image result = WithColourChannels(*image, ColourModel::Rgb, 3);
    // The CMYK profile describes no RGB; the composite is in the inks' own terms.
    result.iccProfile.clear();
    result.iccName.clear();
    const uint8_t paper[3] = {options.paper.r, options.paper.g, options.paper.b};
    double filter[4][3];
    for (int k = 0; k < 4; ++k) {
        const uint8_t ink[3] = {options.inks[k].r, options.inks[k].g, options.inks[k].b};
        for (int c = 0; c < 3; ++c) filter[k][c] = ink[c] / 255.0;
    }
    const size_t pixels = size_t(image->width) * size_t(image->height);
    for (size_t p = 0; p < pixels; ++p) {
        const uint8_t* in = &image->pixels[p * image->channels];
        uint8_t* out = &result.pixels[p * result.channels];
        double amount[4];
        for (int k = 0; k < 4; ++k) amount[k] = in[k] / 255.0;
        for (int c = 0; c < 3; ++c) {
            double value = paper[c];
            for (int k = 0; k < 4; ++k) value *= 1.0 - amount[k] * (1.0 - filter[k][c]);
            out[c] = uint8_t(value + 0.5);
        }
    }
    *image = std::move(result);
}
