// TIFF through libtiff: 8- and 16-bit gray and RGB and 8-bit CMYK, each with
// extra channels; strips or tiles, contiguous or separate planes. Only the
// first image of a multi-page file is read.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>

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
    // Untyped (void) samples are let through and read as unsigned integers.
    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID)
        return "only unsigned integer TIFF samples are supported";
    // Tested before the colour space, so a 1-bit min-is-white scan is refused for its depth and
    // not for its polarity.
    if (bits != 8 && bits != 16) return "only 8- and 16-bit TIFF images are supported";
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_RGB: return nullptr;
        case PHOTOMETRIC_SEPARATED:
            // The ink set counts only for separations. ReadOpenTiff fetches it with libtiff's
            // default, so a file without the tag passes as CMYK.
            if (inkSet != INKSET_CMYK) return "only CMYK separations are supported, not other ink sets";
            if (bits == 16) return "16-bit CMYK TIFF images are not supported (8-bit CMYK is)";
            return nullptr;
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

// Fills image->pixels, which must already have its full size, with interleaved rows whatever the
// file's plane layout is.
bool ReadStrips(TIFF* tiff, Image* image) {
    const int sampleBytes = BytesPerFileSample(*image);
    const size_t rowBytes = ImageRowBytes(*image);
    const bool separate = image->tiffPlanar == PLANARCONFIG_SEPARATE;
    // libtiff's size functions return a signed value that is 0 on failure. Clamping keeps a bad
    // value from turning into a huge allocation, and the next test then refuses it.
    std::vector<uint8_t> line(size_t(std::max<tmsize_t>(TIFFScanlineSize(tiff), 0)));
    // A scanline holds one plane's samples in a separate layout and all channels otherwise. If
    // libtiff's idea of the row is shorter than ours, the copies below would read past the buffer.
    if (line.size() < (separate ? size_t(image->width) * sampleBytes : rowBytes)) return false;
    const int planes = separate ? image->channels : 1;
    // Planes outside, rows inside: compressed strips decode from top to bottom, so each plane is
    // read in rising row order. A contiguous file makes a single pass with s = 0.
    for (int s = 0; s < planes; ++s) {
        for (int y = 0; y < image->height; ++y) {
            if (TIFFReadScanline(tiff, line.data(), uint32_t(y), uint16_t(s)) < 0) return false;
            uint8_t* row = image->pixels.data() + size_t(y) * rowBytes;
            if (separate)
                ScatterSamples(line.data(), row + size_t(s) * sampleBytes, size_t(image->width), sampleBytes,
                               image->channels);
            else
                std::memcpy(row, line.data(), rowBytes);
        }
    }
    return true;
}

// Same contract as ReadStrips: image->pixels is already sized and receives interleaved rows.
bool ReadTiles(TIFF* tiff, Image* image) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    if (tileWidth == 0 || tileHeight == 0) return false;
    const int sampleBytes = BytesPerFileSample(*image);
    const size_t rowBytes = ImageRowBytes(*image);
    const bool separate = image->tiffPlanar == PLANARCONFIG_SEPARATE;
    // Bytes from one pixel to the next inside a tile: a single sample for separate planes, the
    // whole pixel otherwise.
    const size_t tilePixelBytes = size_t(sampleBytes) * size_t(separate ? 1 : image->channels);
    std::vector<uint8_t> tile(size_t(std::max<tmsize_t>(TIFFTileSize(tiff), 0)));
    // Guards the row copies below, which step through the tile by its declared width and height.
    if (tile.size() < size_t(tileWidth) * tileHeight * tilePixelBytes) return false;
    const int planes = separate ? image->channels : 1;
    for (int s = 0; s < planes; ++s) {
        for (uint32_t ty = 0; ty < uint32_t(image->height); ty += tileHeight) {
            for (uint32_t tx = 0; tx < uint32_t(image->width); tx += tileWidth) {
                if (TIFFReadTile(tiff, tile.data(), tx, ty, 0, uint16_t(s)) < 0) return false;
                // Edge tiles are stored at full size with padding, so only the part inside the
                // image is copied. With a width of 1000 and 256-pixel tiles, the last tile starts
                // at 768 and gives 232 columns.
                const uint32_t columns = std::min(tileWidth, uint32_t(image->width) - tx);
                const uint32_t lines = std::min(tileHeight, uint32_t(image->height) - ty);
                for (uint32_t y = 0; y < lines; ++y) {
                    // Rows in the tile are a full tileWidth apart even when fewer columns are
                    // copied.
                    const uint8_t* source = tile.data() + size_t(y) * tileWidth * tilePixelBytes;
                    // The target is the pixel's first channel. For separate planes the sample
                    // offset of plane s is added on top.
                    uint8_t* target = image->pixels.data() + size_t(ty + y) * rowBytes +
                                      size_t(tx) * image->channels * sampleBytes;
                    if (separate)
                        ScatterSamples(source, target + size_t(s) * sampleBytes, columns, sampleBytes,
                                       image->channels);
                    else
                        std::memcpy(target, source, columns * tilePixelBytes);
                }
            }
        }
    }
    return true;
}

// Before a large image is reserved, the last strip (or tile) of each plane
// has to decode: libtiff reads its whole stored data first, and it is decoded
// only as far as kLargeImageBytes here.

bool LastRowsRead(TIFF* tiff, const Image& image) {
    // One probe per plane, since each plane has strips or tiles of its own.
    const int planes = image.tiffPlanar == PLANARCONFIG_SEPARATE ? image.channels : 1;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    uint32_t tileWidth = 0, tileHeight = 0;
    if (tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        if (tileWidth == 0 || tileHeight == 0) return false;
    }
    // Caps both the buffer and the decoded amount, so this probe cannot itself become the large
    // allocation it is meant to prevent.
    const tmsize_t bytes = std::min<tmsize_t>(tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff), tmsize_t(kLargeImageBytes));
    if (bytes <= 0) return false;
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
    const uint32_t lastX = uint32_t(image.width - 1), lastY = uint32_t(image.height - 1);
    for (int s = 0; s < planes; ++s) {
        // The bottom-right pixel picks the tile, the last row picks the strip. The decoded bytes
        // are thrown away, as only success counts.
        const tmsize_t got =
            tiled ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, lastX, lastY, 0, uint16_t(s)), buffer.data(), bytes)
                  : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, lastY, uint16_t(s)), buffer.data(), bytes);
        if (got < 0) return false;
    }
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

// Reads the tags, refuses what the filter cannot handle, and reserves the pixels only after every
// plausibility check has passed. On failure *error is set, and the image may already be partly
// filled in.
bool ReadOpenTiff(TIFF* tiff, uint64_t fileSize, Image* image, std::string* error) {
    uint32_t width = 0, height = 0;
    uint16_t photometric = 0, bits = 1, samples = 1, sampleFormat = SAMPLEFORMAT_UINT, inkSet = INKSET_CMYK;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // TIFF defines no default for this tag, so without it the samples cannot be interpreted.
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
    // Samples beyond this count are extra channels such as alpha: an RGB file with 5 samples per
    // pixel has 2 of them.
    const int colourChannels = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    // Also keeps samples - colourChannels, used below as a vector size, from going negative.
    if (samples < colourChannels) {
        *error = "the TIFF file has fewer samples per pixel than its colour space needs";
        return false;
    }
    // Has to pass before the dimensions are narrowed to int and multiplied into byte counts.
    if (!CheckImageSize(width, height, samples, bits, error)) return false;

    image->format = FileFormat::Tiff;
    image->model = colourChannels == 3 ? ColourModel::Rgb : colourChannels == 4 ? ColourModel::Cmyk : ColourModel::Gray;
    image->width = int(width);
    image->height = int(height);
    image->channels = samples;
    image->colourChannels = colourChannels;
    image->bitsPerSample = bits;
    // The TIFF-only fields from here on let WriteOpenTiff give the output the same layout and tags
    // as the input.
    image->tiffPlanar = planar;
    image->tiffBig = TIFFIsBigTIFF(tiff) != 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &image->tiffCompression);
    // Asking a codec without a predictor for one is an error in libtiff, which
    // would then stand in for the real reason of a later failure.
    const uint16_t compression = image->tiffCompression;
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
        compression == COMPRESSION_DEFLATE)
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &image->tiffPredictor);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &image->tiffOrientation);

    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    // Every extra channel starts as unspecified, and the file's list overwrites as many as it
    // names. With 2 extra channels and 1 listed type the second stays unspecified; surplus entries
    // are ignored. The array belongs to libtiff and is only copied.
    image->tiffExtraSamples.assign(size_t(samples - colourChannels), EXTRASAMPLE_UNSPECIFIED);
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes))
        for (size_t i = 0; i < extraCount && i < image->tiffExtraSamples.size(); ++i)
            image->tiffExtraSamples[i] = extraTypes[i];

    float xRes = 0.0f, yRes = 0.0f;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xRes)) {
        // A file that gives only the horizontal resolution is taken to have square pixels.
        if (!TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yRes)) yRes = xRes;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &image->tiffResUnit);
        image->tiffHasResolution = true;
        image->tiffXRes = xRes;
        image->tiffYRes = yRes;
        // Converts to pixels per inch: 118.11 per centimetre times 2.54 is about 300. Any other
        // unit yields 0, so no dpi is set, though the raw values above are still kept for writing.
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
    // The profile's memory is libtiff's and goes away with TIFFClose, so it is copied.
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccLength, &iccData) && iccLength > 0)
        image->iccProfile.assign(static_cast<uint8_t*>(iccData), static_cast<uint8_t*>(iccData) + iccLength);

    // Tiles bigger than the image would make the tile buffer the larger allocation.
    const size_t imageBytes = ImageRowBytes(*image) * height;
    const tmsize_t tileBytes = TIFFIsTiled(tiff) ? TIFFTileSize(tiff) : 0;
    // Taking the larger of the two limits lets a small image sit in one ordinary padded tile.
    if (tileBytes > 0 && uint64_t(tileBytes) > std::max<uint64_t>(imageBytes, kLargeImageBytes)) {
        *error = "the TIFF file's tiles are larger than its image";
        return false;
    }
    // Comes before LastRowsRead and the reservation, because it needs only the strip table and
    // decodes nothing.
    if (!StripsInsideFile(tiff, fileSize)) {
        *error = std::string("damaged TIFF file: a ") + (TIFFIsTiled(tiff) ? "tile" : "strip") +
                 " of its image is missing or lies outside the file";
        return false;
    }
    const uint64_t expansion = TiffMaxExpansion(image->tiffCompression);
    // Compares the image with the most this compression could unpack from the whole file. If it
    // expanded at most 100 times, a 1000-byte file could not yield more than 100,000 bytes. An
    // expansion of 0 means no bound, and the test is skipped.
    if (imageBytes > kLargeImageBytes && expansion > 0 && fileSize * expansion < imageBytes) {
        *error = TooSmallMessage("damaged TIFF file", width, height);
        return false;
    }
    // Small images skip this probe; a damaged one then fails in the full read below.
    if (imageBytes > kLargeImageBytes && !LastRowsRead(tiff, *image)) {
        *error = "damaged TIFF file: the last row of its image cannot be read";
        return false;
    }
    // The first allocation of the whole image. Both readers write into this buffer without
    // resizing it.
    SizePixels(&image->pixels, imageBytes);
    if (!(TIFFIsTiled(tiff) ? ReadTiles(tiff, image) : ReadStrips(tiff, image))) {
        *error = "the TIFF image data cannot be read";
        return false;
    }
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
