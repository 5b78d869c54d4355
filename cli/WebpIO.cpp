// WebP through libwebp: lossy or lossless, RGB or RGBA in; out lossless by
// default (exact, also under transparent pixels), lossy with --quality. Gray
// images are written as RGB with three equal channels (without a gray ICC
// profile, which cannot describe them). The ICC profile (ICCP chunk) is kept;
// WebP has no resolution.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cstring>

#include "cli/ImageFormats.h"

namespace {
// Lossless WebP can code a flat image in almost nothing; a large image still
// has to come from a file of some size, as with PNG (kDeflateExpansion).

std::vector<uint8_t> ProfileOf(const std::vector<uint8_t>& bytes) {
    // Empty stands both for a container that cannot be parsed and for one without an ICCP chunk,
    // so ReadWebp treats a missing profile as normal and still succeeds.
    std::vector<uint8_t> profile;
    const WebPData data = {bytes.data(), bytes.size()};
    WebPDemuxer* demuxer = WebPDemux(&data);
    if (demuxer == nullptr) return profile;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk)) {
        // The chunk points into the file's bytes as the demuxer sees them and owns nothing, so the
        // profile is copied before the iterator and the demuxer go.
        profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demuxer);
    return profile;
}

// The encoded picture with the profile added as an ICCP chunk.
bool WithProfile(const uint8_t* encoded, size_t size, const std::vector<uint8_t>& profile, std::vector<uint8_t>* out) {
    WebPMux* mux = WebPMuxNew();
    if (mux == nullptr) return false;
    const WebPData image = {encoded, size};
    const WebPData icc = {profile.data(), profile.size()};
    WebPData assembled = {nullptr, 0};
    // The 0 lets the mux refer to `encoded` in place, so that memory has to stay valid until the
    // assembly is done; the 1 has the profile copied. The chain stops at the first failure, and
    // `out` is then left as it was.
    const bool ok = WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK && WebPMuxSetChunk(mux, "ICCP", &icc, 1) == WEBP_MUX_OK &&
                    WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    if (ok) out->assign(assembled.bytes, assembled.bytes + assembled.size);
    // libwebp allocated this block, so it is freed with libwebp's own call after the copy; if an
    // earlier step failed it is still null, which the call accepts.
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return ok;
}
}  // namespace

// Everything that can be judged from the header is checked before the pixels are allocated; then
// libwebp decodes straight into image->pixels. When that last step fails the image's fields are
// already set, so after a false return the caller must not use them.
bool ReadWebp(FILE* file, Image* image, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadRest(file, &bytes)) {
        *error = std::strerror(errno);
        return false;
    }
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        *error = "not a readable WebP file";
        return false;
    }
    if (features.has_animation) {
        *error = "animated WebP images are not supported";
        return false;
    }
    const int channels = features.has_alpha ? 4 : 3;
    if (!CheckImageSize(features.width, features.height, channels, 8, error)) return false;
    const uint64_t sampleBytes = uint64_t(features.width) * uint64_t(features.height) * channels;
    // Images up to kLargeImageBytes skip this test, so a small flat picture in a tiny file is
    // still read. Above that, the file size times kDeflateExpansion has to reach the decoded size.
    if (sampleBytes > kLargeImageBytes && uint64_t(bytes.size()) * kDeflateExpansion < sampleBytes) {
        *error = TooSmallMessage("damaged WebP file", uint64_t(features.width), uint64_t(features.height));
        return false;
    }
    image->format = FileFormat::Webp;
    image->model = ColourModel::Rgb;
    image->width = features.width;
    image->height = features.height;
    image->channels = channels;
    image->colourChannels = 3;
    image->bitsPerSample = 8;
    SizePixels(&image->pixels, size_t(sampleBytes));
    // Rows are packed without padding: 100 RGBA pixels make a stride of 400, and 50 such rows fill
    // exactly the 20000 bytes reserved above.
    const int stride = features.width * channels;
    const uint8_t* decoded =
        features.has_alpha
            ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image->pixels.data(), image->pixels.size(), stride)
            : WebPDecodeRGBInto(bytes.data(), bytes.size(), image->pixels.data(), image->pixels.size(), stride);
    if (decoded == nullptr) {
        *error = "damaged WebP file: its image data cannot be decoded";
        return false;
    }
    image->iccProfile = ProfileOf(bytes);
    return true;
}

// Expects 8-bit gray or RGB samples, since it reads one byte per sample. The picture is encoded
// into memory first because the profile has to be wrapped around the finished data. From the
// import on, failures are collected in `ok`, so that picture and writer are freed on one common
// path.
bool WriteWebp(FILE* file, const Image& image, std::string* error) {
    const bool alpha = image.channels > image.colourChannels;
    const int outChannels = alpha ? 4 : 3;
    std::vector<uint8_t> rgba(size_t(image.width) * image.height * outChannels);
    const size_t pixels = size_t(image.width) * image.height;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* source = &image.pixels[i * image.channels];
        uint8_t* target = &rgba[i * outChannels];
        // Gray with alpha {200, 128} becomes {200, 200, 200, 128}: the one colour sample is
        // repeated, and the alpha is found at index colourChannels.
        for (int c = 0; c < 3; ++c) target[c] = source[image.colourChannels == 3 ? c : 0];
        if (alpha) target[3] = source[image.colourChannels];
    }

    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        *error = "libwebp version mismatch";
        return false;
    }
    config.lossless = image.quality > 0 ? 0 : 1;
    config.quality = image.quality > 0 ? float(image.quality) : 75.0f;  // lossless: the effort
    config.exact = 1;
    config.use_sharp_yuv = 1;
    // Makes the import keep full ARGB samples. Without it the import would already convert to
    // subsampled YUV, and lossless output could no longer be exact.
    picture.use_argb = 1;
    picture.width = image.width;
    picture.height = image.height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const int stride = image.width * outChannels;
    bool ok = (alpha ? WebPPictureImportRGBA(&picture, rgba.data(), stride)
                     : WebPPictureImportRGB(&picture, rgba.data(), stride)) &&
              WebPEncode(&config, &picture);
    if (!ok) *error = "cannot encode the WebP image (libwebp error " + std::to_string(int(picture.error_code)) + ")";
    WebPPictureFree(&picture);
    std::vector<uint8_t> assembled;
    // A gray profile cannot describe the RGB the gray becomes.
    const bool grayProfile = image.iccProfile.size() >= 20 && std::memcmp(&image.iccProfile[16], "GRAY", 4) == 0;
    // Borrowed from the writer, or below from `assembled`, so the writer may be cleared only after
    // fwrite.
    const uint8_t* bytes = writer.mem;
    size_t size = writer.size;
    if (ok && !image.iccProfile.empty() && !grayProfile) {
        ok = WithProfile(writer.mem, writer.size, image.iccProfile, &assembled);
        if (!ok) *error = "cannot add the ICC profile to the WebP file";
        bytes = assembled.data();
        size = assembled.size();
    }
    if (ok && std::fwrite(bytes, 1, size, file) != size) {
        *error = std::strerror(errno);
        ok = false;
    }
    WebPMemoryWriterClear(&writer);
    return ok;
}
