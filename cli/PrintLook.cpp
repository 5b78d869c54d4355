#include "cli/PrintLook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ImageFormats.h"
#include "core/PixelPlanes.h"
#include "core/RenderThreads.h"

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

// The --cmyk-profile file, its bytes in `bytes`; null with the reason, which
// names it, when it cannot be read or is not a CMYK profile.
cmsHPROFILE OpenCmykProfile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    if (!ReadFileBytes(path, bytes)) {
        *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(bytes->data(), cmsUInt32Number(bytes->size()));
    if (cmyk == nullptr || cmsGetColorSpace(cmyk) != cmsSigCmykData) {
        if (cmyk != nullptr) cmsCloseProfile(cmyk);
        *error = path + ": not a CMYK ICC profile";
        return nullptr;
    }
    return cmyk;
}

bool SeparateWithProfile(const Image& source, const PrintOptions& options, Image* result, std::string* error,
                         std::string* warning, bool (*stopRequested)()) {
    std::vector<uint8_t> cmykBytes;
    cmsHPROFILE cmyk = OpenCmykProfile(options.cmykProfile, &cmykBytes, error);
    if (cmyk == nullptr) return false;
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

// The soft proof: the profile's colours of 8-bit ink amounts as sRGB. One
// transform serves every thread, so it keeps no cache of the last pixel.
bool MakeProof(const std::string& path, std::shared_ptr<void>* proof, std::string* error) {
    std::vector<uint8_t> bytes;
    cmsHPROFILE cmyk = OpenCmykProfile(path, &bytes, error);
    if (cmyk == nullptr) return false;
    cmsHPROFILE sRgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(cmyk, TYPE_CMYK_8, sRgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    cmsCloseProfile(sRgb);
    cmsCloseProfile(cmyk);
    if (transform == nullptr) {
        *error = path + ": LittleCMS cannot turn this profile's CMYK into colours for the printed RGB; write TIFF, "
                        "PAM or JPEG to keep the CMYK";
        return false;
    }
    proof->reset(transform, cmsDeleteTransform);
    return true;
}

void ProofPixels(const PrintedInks& inks, const uint8_t* cmyk, uint8_t* rgb, size_t count) {
    cmsDoTransform(inks.proof.get(), cmyk, rgb, cmsUInt32Number(count));
}
#else
bool MakeProof(const std::string&, std::shared_ptr<void>*, std::string* error) {
    *error = "--cmyk-profile needs LittleCMS, which this build lacks";
    return false;
}

void ProofPixels(const PrintedInks&, const uint8_t*, uint8_t*, size_t) {}
#endif

// Ink amounts as filters over the paper, without a profile.
void FilterPixel(const PrintedInks& inks, const uint8_t* amounts, uint8_t* rgb) {
    const uint8_t paper[3] = {inks.paper.r, inks.paper.g, inks.paper.b};
    for (int c = 0; c < 3; ++c) {
        double value = paper[c];
        for (int k = 0; k < 4; ++k) {
            const uint8_t ink[3] = {inks.inks[k].r, inks.inks[k].g, inks.inks[k].b};
            value *= 1.0 - amounts[k] / 255.0 * (1.0 - ink[c] / 255.0);
        }
        rgb[c] = uint8_t(value + 0.5);
    }
}

// A composite band's rows at a time; the stop is asked between bands.
constexpr int32_t kCompositeBandRows = 32;

// The pixels of one row that are not the screen's full inks or none, with
// where their colours go, for one call of the proof per row.
struct EdgePixels {
    std::vector<uint8_t> cmyk, rgb;
    std::vector<uint8_t*> targets;
};

void CompositeRow(const PrintedInks& inks, const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                  size_t width, EdgePixels* edges) {
    size_t pending = 0;
    for (size_t x = 0; x < width; ++x, in += inStride, out += outStride) {
        int set = 0;
        bool full = true;
        for (int k = 0; k < 4; ++k) {
            if (in[k] == 255) set |= 1 << k;
            else full = full && in[k] == 0;
        }
        if (full) {
            std::memcpy(out, inks.solids[set], 3);
        } else if (inks.proof == nullptr) {
            FilterPixel(inks, in, out);
        } else {
            std::memcpy(&edges->cmyk[4 * pending], in, 4);
            edges->targets[pending++] = out;
        }
    }
    if (pending == 0) return;
    ProofPixels(inks, edges->cmyk.data(), edges->rgb.data(), pending);
    for (size_t p = 0; p < pending; ++p) std::memcpy(edges->targets[p], &edges->rgb[3 * p], 3);
}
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

bool PreparePrintedInks(const PrintOptions& options, PrintedInks* inks, std::string* error) {
    inks->paper = options.paper;
    std::copy(std::begin(options.inks), std::end(options.inks), std::begin(inks->inks));
    inks->proof.reset();
    if (!options.cmykProfile.empty() && !MakeProof(options.cmykProfile, &inks->proof, error)) return false;
    uint8_t sets[16][4];
    for (int set = 0; set < 16; ++set)
        for (int k = 0; k < 4; ++k) sets[set][k] = (set >> k & 1) != 0 ? 255 : 0;
    if (inks->proof != nullptr) {
        ProofPixels(*inks, &sets[0][0], &inks->solids[0][0], 16);
    } else {
        for (int set = 0; set < 16; ++set) FilterPixel(*inks, sets[set], inks->solids[set]);
    }
    return true;
}

bool SolidInkColours(const PrintOptions& options, Rgb8 (*inks)[4], std::string* error) {
    std::copy(std::begin(options.inks), std::end(options.inks), std::begin(*inks));
    if (!options.enabled || options.cmykProfile.empty()) return true;
    PrintedInks printed;
    if (!PreparePrintedInks(options, &printed, error)) return false;
    for (int k = 0; k < 4; ++k) {
        const uint8_t* solid = printed.solids[1 << k];
        (*inks)[k] = Rgb8{solid[0], solid[1], solid[2]};
    }
    return true;
}

bool CompositeInks(Image* image, const PrintedInks& inks, bool (*stopRequested)()) {
    Image result = WithColourChannels(*image, ColourModel::Rgb, 3);
    // The CMYK profile describes no RGB; the composite is sRGB, as files
    // without a profile are taken to be.
    result.iccProfile.clear();
    result.iccName.clear();
    const size_t width = size_t(image->width);
    const int32_t bands = (image->height + kCompositeBandRows - 1) / kCompositeBandRows;
    const int threads = std::max(1, std::min(RenderThreadCount(), int(bands)));
    // Each thread's row of edge pixels, taken here: a worker must not throw.
    std::vector<EdgePixels> edges(static_cast<size_t>(threads));
    if (inks.proof != nullptr)
        for (EdgePixels& row : edges) {
            row.cmyk.resize(4 * width);
            row.rgb.resize(3 * width);
            row.targets.resize(width);
        }
    const auto band = [&](int32_t item, int slot, const RenderPoll&) {
        const int32_t last = std::min(image->height, (item + 1) * kCompositeBandRows);
        for (int32_t y = item * kCompositeBandRows; y < last; ++y)
            CompositeRow(inks, &image->pixels[size_t(y) * width * image->channels], size_t(image->channels),
                         &result.pixels[size_t(y) * width * result.channels], size_t(result.channels), width,
                         &edges[size_t(slot)]);
    };
    if (!RunOnRenderThreads(bands, threads, band, [stopRequested](int32_t) { return !Stopped(stopRequested); }))
        return false;
    *image = std::move(result);
    return true;
}
