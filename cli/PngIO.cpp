// PNG through libpng: 8- and 16-bit gray, gray+alpha, RGB and RGBA; palette
// images and gray of fewer bits are expanded to 8-bit RGB(A) or gray(+alpha).
//
// libpng reports errors by longjmp back to a setjmp. The functions that call
// setjmp own no C++ objects: their callers hold them and pass pointers.
#include <png.h>
#include <zlib.h>
#include <sys/stat.h>

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <utility>

#include "cli/ImageFormats.h"
#include "core/RenderThreads.h"

namespace {
struct PngErrorState {
    std::string message;
};

void OnPngError(png_structp png, png_const_charp message) {
    static_cast<PngErrorState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}


// PNG stores 16-bit samples big-endian; the image keeps them in native order.
void BigEndianToNative16(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint16_t value = uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        std::memcpy(bytes + 2 * i, &value, 2);
    }
}

void NativeToBigEndian16(const uint8_t* source, uint8_t* target, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t value;
        std::memcpy(&value, source + 2 * i, 2);
        target[2 * i] = uint8_t(value >> 8);
        target[2 * i + 1] = uint8_t(value & 0xFF);
    }
}

int ColourTypeFor(int channels) {
    switch (channels) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}
bool ReadPngGuarded(FILE* file, Image* image, std::vector<png_bytep>* rowsHolder, PngErrorState* errorState,
                    std::string* error) {
    std::vector<png_bytep>& rows = *rowsHolder;
    PngErrorState& state = *errorState;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "not a readable PNG file: " + state.message;
        return false;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    // libpng reserves a text, suggested-palette or Exif chunk's bytes as its
    // length field gives them before reading them (2 GB for a 100-byte
    // file). None of them is kept, so they are skipped unread.
    static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int storedBits = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    const int storedChannels = png_get_channels(png, info);
    // Palette images and gray of 1, 2 or 4 bits become 8-bit RGB, RGBA or
    // gray (their tRNS becoming alpha); 8- and 16-bit images stay as stored,
    // with a colour key kept as the key.
    const bool expands = colourType == PNG_COLOR_TYPE_PALETTE || storedBits < 8;
    const bool keyToAlpha = expands && png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const int bitDepth = expands ? 8 : storedBits;
    const int channels = colourType == PNG_COLOR_TYPE_PALETTE ? (keyToAlpha ? 4 : 3)
                         : expands                             ? (keyToAlpha ? 2 : 1)
                                                               : storedChannels;
    if (!CheckImageSize(width, height, channels, bitDepth, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Deflate packs at most 1032 bytes into one, so a file too small to hold
    // the rows its header promises is damaged: refuse it before reserving them.
    // (Expanded images take at most 32 times their stored rows.)
    struct stat about;
    const uint64_t storedBytes = uint64_t(height) * ((uint64_t(width) * storedChannels * storedBits + 7) / 8 + 1);
    if (fstat(fileno(file), &about) == 0 && S_ISREG(about.st_mode) &&
        uint64_t(about.st_size) * kDeflateExpansion < storedBytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = TooSmallMessage("damaged PNG file", width, height);
        return false;
    }
    if (expands) png_set_expand(png);

    image->format = FileFormat::Png;
    image->width = int(width);
    image->height = int(height);
    image->channels = channels;
    image->colourChannels = channels >= 3 ? 3 : 1;
    image->model = channels >= 3 ? ColourModel::Rgb : ColourModel::Gray;
    image->bitsPerSample = bitDepth;

    png_uint_32 physX = 0, physY = 0;
    int physUnit = 0;
    if (png_get_pHYs(png, info, &physX, &physY, &physUnit)) {
        image->pngHasPhys = true;
        image->pngPhysX = physX;
        image->pngPhysY = physY;
        image->pngPhysUnit = physUnit;
        // Pixels per metre; a unit of 0 gives only the aspect ratio.
        if (physUnit == PNG_RESOLUTION_METER && physX > 0) {
            image->hasResolution = true;
            image->xDpi = double(physX) * 0.0254;
            image->yDpi = double(physY > 0 ? physY : physX) * 0.0254;
        }
    }

    png_color_16p key = nullptr;
    if (!keyToAlpha && png_get_tRNS(png, info, nullptr, nullptr, &key) && key != nullptr) {
        image->pngHasColourKey = true;
        image->pngKeyGray = key->gray;
        image->pngKeyRed = key->red;
        image->pngKeyGreen = key->green;
        image->pngKeyBlue = key->blue;
    }

    png_charp iccName = nullptr;
    int iccCompression = 0;
    png_bytep iccData = nullptr;
    png_uint_32 iccLength = 0;
    if (png_get_iCCP(png, info, &iccName, &iccCompression, &iccData, &iccLength)) {
        image->iccName = iccName;
        image->iccProfile.assign(iccData, iccData + iccLength);
    }

    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = ImageRowBytes(*image);
    if (png_get_rowbytes(png, info) != rowBytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "this PNG layout is not supported";
        return false;
    }
    SizePixels(&image->pixels, rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image->pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    if (bitDepth == 16) BigEndianToNative16(image->pixels.data(), image->pixels.size() / 2);
    return true;
}

// The image data of a PNG file, one zlib stream made of independently
// deflated pieces of rows, so that the pieces can be compressed side by side.
// Each piece holds a fixed number of rows (about 1 MiB of filtered data), so
// the file's bytes do not depend on the number of threads.
struct Piece {
    std::vector<uint8_t> deflated;
    uLong adler = 0;  // the zlib check sum of its filtered rows
    size_t filteredBytes = 0;
};
struct ImageData {
    std::vector<Piece> pieces;
    uint32_t adler = 0;
};

constexpr size_t kPieceBytes = size_t(1) << 20;
// A middle deflate level: on halftones about as small as the default level at
// a fraction of its time; the pieces share the cores besides.
constexpr int kDeflateLevel = 4;

// The Paeth predictor: of the bytes to the left, above and above-left, the
// one nearest left + above − above-left.
uint8_t Paeth(uint8_t left, uint8_t above, uint8_t aboveLeft) {
    const int p = int(left) + int(above) - int(aboveLeft);
    const int pa = p > left ? p - left : left - p;
    const int pb = p > above ? p - above : above - p;
    const int pc = p > aboveLeft ? p - aboveLeft : aboveLeft - p;
    if (pa <= pb && pa <= pc) return left;
    return pb <= pc ? above : aboveLeft;
}

// The byte filter `type` predicts for byte i of `row`.
template <int type>
uint8_t Predicted(const uint8_t* row, const uint8_t* above, size_t i, size_t pixelBytes) {
    const uint8_t left = i >= pixelBytes ? row[i - pixelBytes] : 0;
    switch (type) {
        case 1: return left;
        case 2: return above[i];
        case 3: return uint8_t((int(left) + int(above[i])) / 2);
        case 4: return Paeth(left, above[i], i >= pixelBytes ? above[i - pixelBytes] : 0);
        default: return 0;
    }
}

// The sum of the filtered bytes' magnitudes, read as signed.
template <int type>
uint64_t FilteredMagnitude(const uint8_t* row, const uint8_t* above, size_t rowBytes, size_t pixelBytes) {
    uint64_t sum = 0;
    for (size_t i = 0; i < rowBytes; ++i) {
        const uint8_t value = uint8_t(row[i] - Predicted<type>(row, above, i, pixelBytes));
        sum += value < 128 ? value : 256 - value;
    }
    return sum;
}

template <int type>
void ApplyFilter(const uint8_t* row, const uint8_t* above, size_t rowBytes, size_t pixelBytes, uint8_t* out) {
    out[0] = uint8_t(type);
    for (size_t i = 0; i < rowBytes; ++i) out[1 + i] = uint8_t(row[i] - Predicted<type>(row, above, i, pixelBytes));
}

// Filters `row` (with `above`, zeros on the first row) into `out`: the filter
// byte, then the filtered bytes. Each row takes the filter whose bytes, read as
// signed, sum to the least magnitude (the usual heuristic).
void FilterRow(const uint8_t* row, const uint8_t* above, size_t rowBytes, size_t pixelBytes, uint8_t* out) {
    const uint64_t sums[5] = {FilteredMagnitude<0>(row, above, rowBytes, pixelBytes),
                              FilteredMagnitude<1>(row, above, rowBytes, pixelBytes),
                              FilteredMagnitude<2>(row, above, rowBytes, pixelBytes),
                              FilteredMagnitude<3>(row, above, rowBytes, pixelBytes),
                              FilteredMagnitude<4>(row, above, rowBytes, pixelBytes)};
    int best = 0;
    for (int type = 1; type < 5; ++type)
        if (sums[type] < sums[best]) best = type;
    switch (best) {
        case 1: ApplyFilter<1>(row, above, rowBytes, pixelBytes, out); break;
        case 2: ApplyFilter<2>(row, above, rowBytes, pixelBytes, out); break;
        case 3: ApplyFilter<3>(row, above, rowBytes, pixelBytes, out); break;
        case 4: ApplyFilter<4>(row, above, rowBytes, pixelBytes, out); break;
        default: ApplyFilter<0>(row, above, rowBytes, pixelBytes, out); break;
    }
}

// Rows first..end−1 of the image as one piece of raw deflate data, ended by a
// sync flush (the last piece by the stream's end). False when memory runs out.
bool DeflatePiece(const Image& image, int first, int end, bool last, Piece* out) {
    std::vector<uint8_t>* piece = &out->deflated;
    out->adler = adler32(0, nullptr, 0);
    out->filteredBytes = 0;
    const size_t rowBytes = ImageRowBytes(image);
    const size_t pixelBytes = size_t(image.channels) * size_t(image.bitsPerSample / 8);
    std::vector<uint8_t> rows(2 * rowBytes, 0), filtered(rowBytes + 1);
    uint8_t* current = rows.data();
    uint8_t* above = rows.data() + rowBytes;
    z_stream stream{};
    if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    piece->resize(deflateBound(&stream, uLong((rowBytes + 1) * size_t(end - first))) + 64);
    stream.next_out = piece->data();
    stream.avail_out = uInt(piece->size());
    bool ok = true;
    if (first > 0) {
        const uint8_t* source = image.pixels.data() + size_t(first - 1) * rowBytes;
        if (image.bitsPerSample == 16) NativeToBigEndian16(source, above, rowBytes / 2);
        else std::memcpy(above, source, rowBytes);
    }
    for (int y = first; y < end && ok; ++y) {
        const uint8_t* source = image.pixels.data() + size_t(y) * rowBytes;
        if (image.bitsPerSample == 16) NativeToBigEndian16(source, current, rowBytes / 2);
        else std::memcpy(current, source, rowBytes);
        FilterRow(current, above, rowBytes, pixelBytes, filtered.data());
        out->adler = adler32(out->adler, filtered.data(), uInt(filtered.size()));
        out->filteredBytes += filtered.size();
        stream.next_in = filtered.data();
        stream.avail_in = uInt(filtered.size());
        const int flush = y + 1 < end ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
        // The bound holds the whole piece; a full buffer is a fault, not a state.
        const int result = deflate(&stream, flush);
        ok = stream.avail_in == 0 && (result == Z_OK || result == Z_STREAM_END) &&
             (flush != Z_FINISH || result == Z_STREAM_END);
        std::swap(current, above);
    }
    piece->resize(piece->size() - stream.avail_out);
    deflateEnd(&stream);
    return ok;
}

bool CompressImageData(const Image& image, ImageData* data) {
    const size_t rowBytes = ImageRowBytes(image);
    const int rowsPerPiece = int(kPieceBytes / (rowBytes + 1) > 0 ? kPieceBytes / (rowBytes + 1) : 1);
    const int count = (image.height + rowsPerPiece - 1) / rowsPerPiece;
    data->pieces.assign(size_t(count), {});
    std::atomic<bool> failed{false};
    const int threads = RenderThreadCount() < count ? RenderThreadCount() : count;
    RunOnRenderThreads(
        count, threads > 0 ? threads : 1,
        [&](int32_t piece, int, const RenderPoll&) {
            const int first = piece * rowsPerPiece;
            const int end = first + rowsPerPiece < image.height ? first + rowsPerPiece : image.height;
            try {
                if (!DeflatePiece(image, first, end, piece + 1 == count, &data->pieces[size_t(piece)]))
                    failed.store(true);
            } catch (...) {
                failed.store(true);
            }
        },
        [](int32_t) { return true; });
    if (failed.load()) return false;
    // The zlib check sum of the filtered rows, combined from the pieces' own.
    uLong adler = adler32(0, nullptr, 0);
    for (const Piece& piece : data->pieces)
        adler = adler32_combine(adler, piece.adler, z_off_t(piece.filteredBytes));
    data->adler = uint32_t(adler);
    return true;
}

bool WritePngGuarded(FILE* file, const Image& image, const ImageData* data, PngErrorState* errorState,
                     std::string* error) {
    PngErrorState& state = *errorState;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = state.message;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), image.bitsPerSample,
                 ColourTypeFor(image.channels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (image.pngHasPhys) png_set_pHYs(png, info, image.pngPhysX, image.pngPhysY, image.pngPhysUnit);
    png_color_16 key = {};
    key.gray = image.pngKeyGray;
    key.red = image.pngKeyRed;
    key.green = image.pngKeyGreen;
    key.blue = image.pngKeyBlue;
    if (image.pngHasColourKey) png_set_tRNS(png, info, nullptr, 0, &key);
    if (!image.iccProfile.empty())
        png_set_iCCP(png, info, image.iccName.empty() ? "ICC profile" : image.iccName.c_str(),
                     PNG_COMPRESSION_TYPE_BASE, image.iccProfile.data(), png_uint_32(image.iccProfile.size()));
    png_write_info(png, info);
    // The image data, compressed beforehand, goes out as one IDAT chunk per
    // piece: the zlib header before the first, the check sum after the last.
    static const png_byte kIdat[] = "IDAT";
    static const png_byte kIend[] = "IEND";
    static const png_byte kZlibHeader[2] = {0x78, 0x5E};  // deflate, 32 KiB window, a fast level
    const size_t count = data->pieces.size();
    for (size_t i = 0; i < count; ++i) {
        const std::vector<uint8_t>& piece = data->pieces[i].deflated;
        const size_t extra = (i == 0 ? 2 : 0) + (i + 1 == count ? 4 : 0);
        png_write_chunk_start(png, kIdat, png_uint_32(piece.size() + extra));
        if (i == 0) png_write_chunk_data(png, kZlibHeader, 2);
        png_write_chunk_data(png, piece.data(), piece.size());
        if (i + 1 == count) {
            const png_byte adler[4] = {png_byte(data->adler >> 24), png_byte(data->adler >> 16),
                                       png_byte(data->adler >> 8), png_byte(data->adler)};
            png_write_chunk_data(png, adler, 4);
        }
        png_write_chunk_end(png);
    }
    png_write_chunk(png, kIend, nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace

bool ReadPng(FILE* file, Image* image, std::string* error) {
    PngErrorState state;
    std::vector<png_bytep> rows;
    return ReadPngGuarded(file, image, &rows, &state, error);
}

bool WritePng(FILE* file, const Image& image, std::string* error) {
    ImageData data;
    if (!CompressImageData(image, &data)) {
        *error = "out of memory";
        return false;
    }
    PngErrorState state;
    return WritePngGuarded(file, image, &data, &state, error);
}
