// TIFF through libtiff: 8- and 16-bit gray, RGB and CMYK, each with extra
// channels; strips or tiles of any size, contiguous or separate planes,
// in any codec libtiff has. The orientation is applied. Only the first image
// of a multi-page file is read.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "cli/Exif.h"
#include "cli/ImageFormats.h"

namespace {
// Holds the first error libtiff reports while one file is open. An empty string means nothing was
// reported, and WriteTiff treats any text here as a failed write.
struct TiffMessages {
    std::string error;
};

// Called by libtiff with the TiffMessages that QuietOptions registered as userData. Returning 1
// tells libtiff the message is dealt with, so its global handler does not print it as well.
int OnTiffError(TIFF*, void* userData, const char* module, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    auto* messages = static_cast<TiffMessages*>(userData);
    // Only the first error is kept. Later ones often just follow from it and would hide the cause.
    if (!messages->error.empty()) return 1;
    // libtiff breaks some messages into indented lines; ours are one line.
    std::string line = module != nullptr ? std::string(module) + ": " : "";
    // Runs of blanks and control characters shrink to one space, so "a\n  b" becomes "a b". The
    // casts matter because isspace and iscntrl are undefined for negative char values.
    for (const char* c = text; *c != '\0'; ++c) {
        const bool blank = std::isspace(static_cast<unsigned char>(*c)) || std::iscntrl(static_cast<unsigned char>(*c));
        if (!blank) line += *c;
        else if (!line.empty() && line.back() != ' ') line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    messages->error = line;
    return 1;
}

// libtiff warns about every unknown private tag; none of that is the user's concern.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The handle opened with these options keeps the messages pointer, so the TiffMessages must
// outlive the TIFF. The options themselves may be freed straight after the open call. When the
// allocation fails the result is null and no handlers are set.
TIFFOpenOptions* QuietOptions(TiffMessages* messages) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options != nullptr) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, nullptr);
    }
    return options;
}

// Why a layout is refused, or null when it is one the filter handles.
const char* LayoutRefusal(uint16_t photometric, uint16_t bits, uint16_t sampleFormat, uint16_t inkSet) {
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) return "floating-point TIFF images are not supported";
    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID)
        return "only unsigned integer TIFF samples are supported";
    if (bits != 8 && bits != 16) return "only 8- and 16-bit TIFF images are supported";
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_RGB: return nullptr;
        case PHOTOMETRIC_SEPARATED:
            return inkSet == INKSET_CMYK ? nullptr : "only CMYK separations are supported, not other ink sets";
        case PHOTOMETRIC_PALETTE: return "palette (indexed-colour) TIFF images are not supported";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return "Lab TIFF images are not supported";
        case PHOTOMETRIC_MINISWHITE: return "min-is-white gray TIFF images are not supported";
        default: return "this TIFF colour space is not supported (only gray, RGB and CMYK are)";
    }
}

// Tells WriteOpenTiff whether it can keep the source's compression. A listed scheme can still be
// absent from the libtiff in use, hence the codec query. On false the writer falls back to Adobe
// deflate, so a JPEG-compressed input comes out deflated.
bool CanWriteCompression(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_PACKBITS: return TIFFIsCODECConfigured(compression) != 0;
        default: return false;
    }
}

// Copies `count` samples of `sampleBytes` each from a packed run into every
// `stride`-th sample position: one plane of a planar-separate image.
void ScatterSamples(const uint8_t* source, uint8_t* target, size_t count, int sampleBytes, int stride) {
    // For 16-bit RGB (2 bytes, stride 3) sample i lands at byte 6 * i of the target. The caller
    // shifts the target by plane * sampleBytes first, so plane 1 fills bytes 2, 8, 14 and so on.
    for (size_t i = 0; i < count; ++i)
        std::memcpy(target + i * size_t(stride) * sampleBytes, source + i * sampleBytes, size_t(sampleBytes));
}

// The inverse of ScatterSamples: picks every `stride`-th sample out of interleaved pixels and
// packs them into one plane's row. The caller moves the source to the plane's first sample.
void GatherSamples(const uint8_t* source, uint8_t* target, size_t count, int sampleBytes, int stride) {
    for (size_t i = 0; i < count; ++i)
        std::memcpy(target + i * sampleBytes, source + i * size_t(stride) * sampleBytes, size_t(sampleBytes));
}

// The image's rows are made as they decode, not as the header promises
// them: a header can promise far more than its data gives, and a codec such
// as zstd or LZMA has no bound on what one stored byte gives. The room for
// the rows starts at what the file's size can account for and doubles with
// the rows made; once it would be at most four times them, it becomes the
// whole image. Memory so follows the data, and the copies on the way come to
// less than the image.
void MakeRows(Image* image, size_t rows) {
    std::vector<uint8_t>& pixels = image->pixels;
    const size_t rowBytes = ImageRowBytes(*image);
    const size_t bytes = std::min(rows, size_t(image->height)) * rowBytes;
    if (bytes <= pixels.size()) return;
    if (bytes > pixels.capacity()) {
        const size_t whole = rowBytes * size_t(image->height);
        size_t room = std::max(bytes, 2 * pixels.capacity());
        if (2 * room >= whole) room = whole;
        std::vector<uint8_t> larger;
        ReservePixels(&larger, room);
        larger.assign(pixels.begin(), pixels.end());
        pixels.swap(larger);
    }
    pixels.resize(bytes);
}

// Decodes one plane of a stripped image row by row, into the image when
// `keep` (making its rows on the first plane), else only to show that the
// plane decodes.
bool ReadStripPlane(TIFF* tiff, Image* image, int plane, bool keep, std::vector<uint8_t>* line) {
    const int sampleBytes = BytesPerFileSample(*image);
    const size_t rowBytes = ImageRowBytes(*image);
    const bool separate = image->tiffPlanar == PLANARCONFIG_SEPARATE;
    for (int y = 0; y < image->height; ++y) {
        if (keep && plane == 0) MakeRows(image, size_t(y) + 1);
        uint8_t* row = image->pixels.data() + size_t(y) * rowBytes;
        // A contiguous row decodes where it belongs.
        uint8_t* target = keep && !separate && line->size() == rowBytes ? row : line->data();
        if (TIFFReadScanline(tiff, target, uint32_t(y), uint16_t(plane)) < 0) return false;
        if (!keep || target == row) continue;
        if (separate)
            ScatterSamples(line->data(), row + size_t(plane) * sampleBytes, size_t(image->width), sampleBytes,
                           image->channels);
        else
            std::memcpy(row, line->data(), rowBytes);
    }
    return true;
}

// Decodes tile `index` whole into `tile`. A tile larger than `allowance` is
// first decoded in prefixes of whole tile rows, doubling from the allowance
// (libtiff starts each from the tile's beginning), so that the tile's buffer
// follows its data too, for at most twice the decoding.
bool ReadTile(TIFF* tiff, uint32_t index, size_t tileBytes, size_t tileRowBytes, size_t allowance,
              std::vector<uint8_t>* tile) {
    for (size_t prefix = allowance / tileRowBytes * tileRowBytes; prefix > 0 && prefix < tileBytes; prefix *= 2) {
        if (tile->size() < prefix) tile->resize(prefix);
        if (TIFFReadEncodedTile(tiff, index, tile->data(), tmsize_t(prefix)) < 0) return false;
    }
    tile->resize(tileBytes);
    return TIFFReadEncodedTile(tiff, index, tile->data(), tmsize_t(tileBytes)) >= 0;
}

// Decodes one plane of a tiled image, as ReadStripPlane does: a band of
// tiles makes its rows once its first tile has decoded.
bool ReadTilePlane(TIFF* tiff, Image* image, int plane, bool keep, std::vector<uint8_t>* tile) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const int sampleBytes = BytesPerFileSample(*image);
    const size_t rowBytes = ImageRowBytes(*image);
    const bool separate = image->tiffPlanar == PLANARCONFIG_SEPARATE;
    const size_t tilePixelBytes = size_t(sampleBytes) * size_t(separate ? 1 : image->channels);
    const size_t tileRowBytes = size_t(std::max<tmsize_t>(TIFFTileRowSize(tiff), 0));
    const size_t tileBytes = size_t(std::max<tmsize_t>(TIFFTileSize(tiff), 0));
    if (tileWidth == 0 || tileHeight == 0 || tileRowBytes < tileWidth * tilePixelBytes ||
        tileBytes < tileRowBytes * tileHeight)
        return false;
    for (uint32_t ty = 0; ty < uint32_t(image->height); ty += tileHeight) {
        for (uint32_t tx = 0; tx < uint32_t(image->width); tx += tileWidth) {
            const size_t allowance = std::max<size_t>(kLargeImageBytes, image->pixels.capacity());
            if (!ReadTile(tiff, TIFFComputeTile(tiff, tx, ty, 0, uint16_t(plane)), tileBytes, tileRowBytes, allowance,
                          tile))
                return false;
            if (!keep) continue;
            if (plane == 0) MakeRows(image, size_t(ty) + tileHeight);
            const uint32_t columns = std::min(tileWidth, uint32_t(image->width) - tx);
            const uint32_t lines = std::min(tileHeight, uint32_t(image->height) - ty);
            for (uint32_t y = 0; y < lines; ++y) {
                const uint8_t* source = tile->data() + size_t(y) * tileRowBytes;
                uint8_t* target =
                    image->pixels.data() + size_t(ty + y) * rowBytes + size_t(tx) * image->channels * sampleBytes;
                if (separate)
                    ScatterSamples(source, target + size_t(plane) * sampleBytes, columns, sampleBytes,
                                   image->channels);
                else
                    std::memcpy(target, source, columns * tilePixelBytes);
            }
        }
    }
    return true;
}

// Reads the pixels, making the image's rows as they decode. The first of
// separate planes fills a part of every row: when the file's size does not
// account for the image, the other planes are decoded once first (and
// dropped), so that their data has shown itself before every row is made.
bool ReadPixels(TIFF* tiff, Image* image, bool fileAccountsForImage) {
    const bool tiled = TIFFIsTiled(tiff) != 0;
    const bool separate = image->tiffPlanar == PLANARCONFIG_SEPARATE;
    std::vector<uint8_t> buffer;
    if (!tiled) {
        buffer.resize(size_t(std::max<tmsize_t>(TIFFScanlineSize(tiff), 0)));
        const size_t needed = separate ? size_t(image->width) * BytesPerFileSample(*image) : ImageRowBytes(*image);
        if (buffer.size() < needed) return false;
    }
    const auto readPlane = [&](int plane, bool keep) {
        return tiled ? ReadTilePlane(tiff, image, plane, keep, &buffer)
                     : ReadStripPlane(tiff, image, plane, keep, &buffer);
    };
    const int planes = separate ? image->channels : 1;
    if (!fileAccountsForImage)
        for (int plane = 1; plane < planes; ++plane)
            if (!readPlane(plane, false)) return false;
    for (int plane = 0; plane < planes; ++plane)
        if (!readPlane(plane, true)) return false;
    MakeRows(image, size_t(image->height));
    return true;
}

// Every strip (or tile) has to lie inside the file and hold some bytes: a
// header whose strips are missing or point past the end cannot make the
// image be reserved.
bool StripsInsideFile(TIFF* tiff, uint64_t fileSize) {
    // Takes in the strips or tiles of all planes, because libtiff's count covers them all.
    const uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t i = 0; i < count; ++i) {
        int failed = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
        const uint64_t bytes = failed ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &failed);
        // Written as a subtraction because offset + bytes could wrap around. In a 1000-byte file,
        // offset 900 with 200 bytes fails as 200 > 100. The offset test must come first, or
        // fileSize - offset would underflow.
        if (failed || bytes == 0 || offset > fileSize || bytes > fileSize - offset) return false;
    }
    return true;
}

bool ReadOpenTiff(TIFF* tiff, uint64_t fileSize, Image* image, std::string* error) {
    uint32_t width = 0, height = 0;
    uint16_t photometric = 0, bits = 1, samples = 1, sampleFormat = SAMPLEFORMAT_UINT, inkSet = INKSET_CMYK;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
        *error = "the TIFF file does not say which colour space it uses";
        return false;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (const char* refusal = LayoutRefusal(photometric, bits, sampleFormat, inkSet)) {
        *error = refusal;
        return false;
    }
    const int colourChannels = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    if (samples < colourChannels) {
        *error = "the TIFF file has fewer samples per pixel than its colour space needs";
        return false;
    }
    if (!CheckImageSize(width, height, samples, bits, error)) return false;

    image->format = FileFormat::Tiff;
    image->model = colourChannels == 3 ? ColourModel::Rgb : colourChannels == 4 ? ColourModel::Cmyk : ColourModel::Gray;
    image->width = int(width);
    image->height = int(height);
    image->channels = samples;
    image->colourChannels = colourChannels;
    image->bitsPerSample = bits;
    image->tiffPlanar = planar;
    image->tiffBig = TIFFIsBigTIFF(tiff) != 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &image->tiffCompression);
    // Asking a codec without a predictor for one is an error in libtiff, which
    // would then stand in for the real reason of a later failure.
    const uint16_t compression = image->tiffCompression;
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
        compression == COMPRESSION_DEFLATE)
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &image->tiffPredictor);
    // The pixels are turned as the orientation says: the image is read as it
    // is meant to be seen, and written with orientation 1.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);

    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    image->tiffExtraSamples.assign(size_t(samples - colourChannels), EXTRASAMPLE_UNSPECIFIED);
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes))
        for (size_t i = 0; i < extraCount && i < image->tiffExtraSamples.size(); ++i)
            image->tiffExtraSamples[i] = extraTypes[i];

    float xRes = 0.0f, yRes = 0.0f;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xRes)) {
        if (!TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yRes)) yRes = xRes;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &image->tiffResUnit);
        image->tiffHasResolution = true;
        image->tiffXRes = xRes;
        image->tiffYRes = yRes;
        const double perInch = image->tiffResUnit == RESUNIT_INCH ? 1.0
                               : image->tiffResUnit == RESUNIT_CENTIMETER ? 2.54
                                                                          : 0.0;
        if (perInch > 0.0 && xRes > 0.0f) {
            image->hasResolution = true;
            image->xDpi = double(xRes) * perInch;
            image->yDpi = double(yRes > 0.0f ? yRes : xRes) * perInch;
        }
    }

    uint32_t iccLength = 0;
    void* iccData = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccLength, &iccData) && iccLength > 0)
        image->iccProfile.assign(static_cast<uint8_t*>(iccData), static_cast<uint8_t*>(iccData) + iccLength);

    // Tiles bigger than the image would make the tile buffer the larger allocation.
    const size_t imageBytes = ImageRowBytes(*image) * height;
    const tmsize_t tileBytes = TIFFIsTiled(tiff) ? TIFFTileSize(tiff) : 0;
    if (tileBytes > 0 && uint64_t(tileBytes) > std::max<uint64_t>(imageBytes, kLargeImageBytes)) {
        *error = "the TIFF file's tiles are larger than its image";
        return false;
    }
    if (!StripsInsideFile(tiff, fileSize)) {
        *error = std::string("damaged TIFF file: a ") + (TIFFIsTiled(tiff) ? "tile" : "strip") +
                 " of its image is missing or lies outside the file";
        return false;
    }
    const uint64_t expansion = TiffMaxExpansion(image->tiffCompression);
    if (imageBytes > kLargeImageBytes && expansion > 0 && fileSize * expansion < imageBytes) {
        *error = TooSmallMessage("damaged TIFF file", width, height);
        return false;
    }
    // Room for as many rows as the file's size accounts for, by its codec's
    // bound or, for a codec without one, deflate's; past that the rows are
    // made only as the data decodes.
    const uint64_t accounted =
        std::max<uint64_t>(kLargeImageBytes, fileSize * (expansion > 0 ? expansion : kDeflateExpansion));
    // A row is made and decoded whole, whatever the codec, so one that the
    // file's size cannot account for is refused before it is made.
    if (uint64_t(ImageRowBytes(*image)) > accounted) {
        *error = TooSmallMessage("damaged TIFF file", width, height);
        return false;
    }
    ReservePixels(&image->pixels, size_t(std::min<uint64_t>(imageBytes, accounted)));
    if (!ReadPixels(tiff, image, imageBytes <= accounted)) {
        *error = "the TIFF image data cannot be read";
        return false;
    }
    ApplyOrientation(orientation, image);
    return true;
}

// Sets all tags first, then writes the rows, since libtiff fixes the layout once image data is
// written. The results of TIFFSetField are not looked at here; WriteTiff notices a refused tag
// through the recorded message.
bool WriteOpenTiff(TIFF* tiff, const Image& image) {
    const uint16_t photometric = image.model == ColourModel::Rgb    ? PHOTOMETRIC_RGB
                                 : image.model == ColourModel::Cmyk ? PHOTOMETRIC_SEPARATED
                                                                    : PHOTOMETRIC_MINISBLACK;
    const uint16_t compression =
        CanWriteCompression(image.tiffCompression) ? image.tiffCompression : uint16_t(COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(image.channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(image.bitsPerSample));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_UINT));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    if (photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, image.tiffPlanar);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, image.tiffOrientation);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // The predictor tag exists only once a codec that supports it is selected, so this follows the
    // compression tag. Only horizontal differencing is carried over.
    const bool predicts = compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
                          compression == COMPRESSION_DEFLATE;
    if (predicts && image.tiffPredictor == PREDICTOR_HORIZONTAL)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    if (!image.tiffExtraSamples.empty())
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(image.tiffExtraSamples.size()),
                     image.tiffExtraSamples.data());
    // Writes back the raw values and unit, not the derived dpi, so a resolution in centimetres or
    // without a unit survives unchanged.
    if (image.tiffHasResolution) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, image.tiffXRes);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, image.tiffYRes);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, image.tiffResUnit);
    }
    if (!image.iccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(image.iccProfile.size()), image.iccProfile.data());
    // libtiff derives its default from the row size, so width, samples, depth and plane layout
    // must be set before this. The output is in strips even when the input was tiled.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));

    const int sampleBytes = BytesPerFileSample(image);
    const size_t rowBytes = ImageRowBytes(image);
    const bool separate = image.tiffPlanar == PLANARCONFIG_SEPARATE;
    // Rows go through a copy because libtiff may alter the buffer while encoding, for example when
    // differencing, and the image is const. A full row is also large enough for a single plane.
    std::vector<uint8_t> line(rowBytes);
    const int planes = separate ? image.channels : 1;
    // Scanlines must arrive in order within a plane, so a separate layout writes each plane
    // completely before the next.
    for (int s = 0; s < planes; ++s) {
        for (int y = 0; y < image.height; ++y) {
            const uint8_t* row = image.pixels.data() + size_t(y) * rowBytes;
            if (separate)
                GatherSamples(row + size_t(s) * sampleBytes, line.data(), size_t(image.width), sampleBytes,
                              image.channels);
            else
                std::memcpy(line.data(), row, rowBytes);
            if (TIFFWriteScanline(tiff, line.data(), uint32_t(y), uint16_t(s)) < 0) return false;
        }
    }
    // Pushes out the last strip and the directory here, where failure can still be returned;
    // TIFFClose returns nothing.
    return TIFFFlush(tiff) != 0;
}
}  // namespace

// The caller keeps ownership of fd, but its read position moves because a duplicate shares the
// file offset. The input must be seekable, so a pipe is refused.
bool ReadTiff(int fd, Image* image, std::string* error) {
    TiffMessages messages;
    const int copy = dup(fd);
    if (copy < 0 || lseek(copy, 0, SEEK_SET) != 0) {
        if (copy >= 0) close(copy);
        *error = std::strerror(errno);
        return false;
    }
    TIFFOpenOptions* options = QuietOptions(&messages);
    TIFF* tiff = TIFFFdOpenExt(copy, "input", "r", options);  // TIFFClose closes the copy
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        // A failed open leaves the descriptor with us, so TIFFClose will never close this copy.
        close(copy);
        *error = "not a readable TIFF file" + (messages.error.empty() ? "" : ": " + messages.error);
        return false;
    }
    struct stat about;
    // If the size cannot be found it counts as 0, and StripsInsideFile then refuses every strip.
    const uint64_t fileSize = fstat(fd, &about) == 0 ? uint64_t(about.st_size) : 0;
    const bool ok = ReadOpenTiff(tiff, fileSize, image, error);
    TIFFClose(tiff);
    // Appends libtiff's own reason in brackets to the general one from ReadOpenTiff.
    if (!ok && !messages.error.empty()) *error += " (" + messages.error + ")";
    return ok;
}

// Takes over fd and closes it on success and on failure alike, unlike ReadTiff.
bool WriteTiff(int fd, const Image& image, std::string* error) {
    TiffMessages messages;
    TIFFOpenOptions* options = QuietOptions(&messages);
    // Classic TIFF addresses at most 4 GiB; larger data needs BigTIFF.
    const bool big = image.tiffBig || image.pixels.size() > (uint64_t(3) << 30);
    // "w8" selects BigTIFF. Switching at 3 GiB of pixels leaves 1 GiB below the classic limit for
    // tags, tables and data that grows when compressed.
    TIFF* tiff = TIFFFdOpenExt(fd, "output", big ? "w8" : "w", options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        close(fd);
        *error = messages.error.empty() ? "cannot start the TIFF file" : messages.error;
        return false;
    }
    // A recorded message fails the write even if each row call succeeded, which catches tags that
    // libtiff rejected.
    const bool ok = WriteOpenTiff(tiff, image) && messages.error.empty();
    TIFFClose(tiff);  // closes fd
    if (!ok) *error = messages.error.empty() ? "cannot write the TIFF file" : messages.error;
    return ok;
}
