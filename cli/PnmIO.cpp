// Netpbm files without a library: P5 (gray) and P6 (RGB), and P7 (PAM) with
// its tuple types GRAYSCALE, GRAYSCALE_ALPHA, RGB, RGB_ALPHA and CMYK, whose
// DEPTH may add extra channels. Samples are 8-bit (MAXVAL 255) or 16-bit
// big-endian (MAXVAL 65535); other MAXVALs would need rescaling and are refused.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "cli/CommandLine.h"
#include "cli/ImageFormats.h"
#include "core/RenderThreads.h"

namespace {
struct TupleType {
    const char* name;
    ColourModel model;
    int channels;  // channels the name itself gives: colour, then alpha
    int colourChannels;
};
const TupleType kTupleTypes[] = {
    {"GRAYSCALE", ColourModel::Gray, 1, 1},       {"GRAYSCALE_ALPHA", ColourModel::Gray, 2, 1},
    {"RGB", ColourModel::Rgb, 3, 3},              {"RGB_ALPHA", ColourModel::Rgb, 4, 3},
    {"CMYK", ColourModel::Cmyk, 4, 4},
};

// The next character of a header, a '#' comment read as the line feed or
// carriage return that ends it (as Netpbm reads headers): so a comment may
// follow a token directly, and its line's end is then the one white-space
// character after the token.
int HeaderChar(FILE* file) {
    int c = std::fgetc(file);
    if (c == '#')
        do c = std::fgetc(file);
        while (c != EOF && c != '\n' && c != '\r');
    return c;
}

// A header token after any white space and comments. The one white-space
// character after it is consumed: after the last token the raster starts.
std::string NextToken(FILE* file) {
    std::string token;
    int c = HeaderChar(file);
    while (c != EOF && std::isspace(c)) c = HeaderChar(file);
    while (c != EOF && !std::isspace(c)) {
        token += char(c);
        c = HeaderChar(file);
    }
    return token;
}

// A header token in a message. A damaged header can run into the pixels:
// only its start is shown, on one line.
std::string QuotedToken(const std::string& token) {
    return OnOneLine(token.size() > 32 ? token.substr(0, 32) + "..." : token);
}

bool ParseCount(const std::string& text, int64_t* value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

bool ReadPnmHeader(FILE* file, char kind, int64_t* width, int64_t* height, int64_t* depth, int64_t* maxval,
                   std::string* tupleType, std::string* error) {
    if (kind == '5' || kind == '6') {
        *depth = kind == '5' ? 1 : 3;
        *tupleType = kind == '5' ? "GRAYSCALE" : "RGB";
        if (ParseCount(NextToken(file), width) && ParseCount(NextToken(file), height) &&
            ParseCount(NextToken(file), maxval))
            return true;
        *error = "damaged PNM header";
        return false;
    }
    *width = *height = *depth = *maxval = -1;
    for (;;) {
        const std::string key = NextToken(file);
        if (key.empty()) {
            *error = "damaged PAM header: no ENDHDR";
            return false;
        }
        if (key == "ENDHDR") break;
        const std::string value = NextToken(file);
        int64_t* target = key == "WIDTH" ? width : key == "HEIGHT" ? height : key == "DEPTH" ? depth
                        : key == "MAXVAL" ? maxval : nullptr;
        if (key == "TUPLTYPE") {
            *tupleType = value;
        } else if (target == nullptr || !ParseCount(value, target)) {
            *error = "damaged PAM header at " + QuotedToken(key);
            return false;
        }
    }
    if (*width < 0 || *height < 0 || *depth < 0 || *maxval < 0) {
        *error = "the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL";
        return false;
    }
    return true;
}

// The image's own tuple type, or, for an image that never was a PAM, the one
// its layout reads back as: alpha where it has a fourth (or second) channel.
const char* PamTupleTypeOf(const Image& image) {
    if (!image.pamTupleType.empty()) return image.pamTupleType.c_str();
    return PamTupleTypeFor(image.model, image.channels > image.colourChannels);
}

void BigEndianToNative16(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint16_t value = uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        std::memcpy(bytes + 2 * i, &value, 2);
    }
}

// `count` native 16-bit samples from `from` into `to` in big-endian order.
void NativeToBigEndian16(const uint8_t* from, uint8_t* to, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t value;
        std::memcpy(&value, from + 2 * i, 2);
        to[2 * i] = uint8_t(value >> 8);
        to[2 * i + 1] = uint8_t(value & 0xFF);
    }
}

// The raster, which starts at `start` in the file, into the image's pixels
// (sized already): on the render threads, each band of rows read where it
// lies in the file and its 16-bit samples put in the machine's order while
// they are in that thread's cache. Where the file cannot be read by offset
// (Windows here), one read, then the samples in bands.
bool ReadRaster(FILE* file, long start, Image* image, std::string* error) {
    const size_t rowBytes = ImageRowBytes(*image);
    const bool deep = image->bitsPerSample == 16;
    uint8_t* pixels = image->pixels.data();
    const auto toNative = [&](int32_t first, int32_t end) {
        if (deep) BigEndianToNative16(pixels + size_t(first) * rowBytes, size_t(end - first) * rowBytes / 2);
    };
#ifndef _WIN32
    if (start >= 0) {
        std::atomic<int> failure{0};  // errno of the first band that failed, -1 for the file's end
        const int fd = fileno(file);
        RunInRowBands(image->height, RowsPerBand(rowBytes), [&](int32_t first, int32_t end) {
            uint8_t* into = pixels + size_t(first) * rowBytes;
            size_t left = size_t(end - first) * rowBytes;
            uint64_t offset = uint64_t(start) + uint64_t(first) * rowBytes;
            while (left > 0 && failure.load() == 0) {
                const ssize_t got = pread(fd, into, left, off_t(offset));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    int expected = 0;
                    failure.compare_exchange_strong(expected, got < 0 ? errno : -1);
                    return;
                }
                into += got;
                offset += uint64_t(got);
                left -= size_t(got);
            }
            toNative(first, end);
        });
        const int failed = failure.load();
        if (failed != 0) *error = failed > 0 ? std::strerror(failed) : "the file ends early";
        return failed == 0;
    }
#endif
    (void)start;
    const size_t bytes = rowBytes * size_t(image->height);
    if (std::fread(pixels, 1, bytes, file) != bytes) {
        *error = std::ferror(file) ? std::strerror(errno) : "the file ends early";
        return false;
    }
    RunInRowBands(image->height, RowsPerBand(rowBytes), toNative);
    return true;
}
}  // namespace

const char* PamTupleTypeFor(ColourModel model, bool alpha) {
    alpha = alpha && model != ColourModel::Cmyk;
    for (const TupleType& type : kTupleTypes)
        if (type.model == model && (type.channels > type.colourChannels) == alpha) return type.name;
    return "GRAYSCALE";
}

bool PamTupleTypeHasAlpha(const std::string& type) {
    return type.size() > 6 && type.compare(type.size() - 6, 6, "_ALPHA") == 0;
}

bool ReadPnm(FILE* file, char kind, Image* image, std::string* error) {
    int64_t width, height, depth, maxval;
    std::string tupleType;
    if (!ReadPnmHeader(file, kind, &width, &height, &depth, &maxval, &tupleType, error)) return false;
    if (maxval != 255 && maxval != 65535) {
        *error = "MAXVAL " + std::to_string(maxval) + " is not supported (only 255 and 65535)";
        return false;
    }
    const TupleType* type = nullptr;
    for (const TupleType& candidate : kTupleTypes)
        if (tupleType == candidate.name) type = &candidate;
    if (type == nullptr) {
        *error = "tuple type \"" + QuotedToken(tupleType) + "\" is not supported";
        return false;
    }
    const int bits = maxval == 255 ? 8 : 16;
    if (depth < type->channels) {
        *error = "DEPTH " + std::to_string(depth) + " is too small for " + type->name;
        return false;
    }
    if (!CheckImageSize(width, height, depth, bits, error)) return false;

    image->format = kind == '7' ? FileFormat::Pam : FileFormat::Pnm;
    image->model = type->model;
    image->width = int(width);
    image->height = int(height);
    image->channels = int(depth);
    image->colourChannels = type->colourChannels;
    image->bitsPerSample = bits;
    image->pamTupleType = type->name;
    // Compare with what the file still holds before allocating, so that a
    // header promising gigabytes cannot make us reserve them.
    const size_t bytes = ImageRowBytes(*image) * size_t(height);
    const long start = std::ftell(file);
    if (start >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end >= start && uint64_t(end - start) < bytes) {
            *error = "the file ends early";
            return false;
        }
        std::fseek(file, start, SEEK_SET);
    }
    SizePixels(&image->pixels, bytes);
    return ReadRaster(file, start, image, error);
}

bool PnmRasterBytes(FILE* file, char kind, uint64_t* bytes) {
    int64_t width, height, depth, maxval;
    std::string tupleType, error;
    if (!ReadPnmHeader(file, kind, &width, &height, &depth, &maxval, &tupleType, &error)) return false;
    if (width > kMaxImageSide || height > kMaxImageSide || depth > INT16_MAX) return false;
    *bytes = uint64_t(width) * uint64_t(height) * uint64_t(depth) * (maxval > 255 ? 2u : 1u);
    return true;
}

// The raster is written in pieces of about this size.
constexpr size_t kWritePieceBytes = size_t(4) << 20;

bool WritePnm(FILE* file, const Image& image, std::string* error) {
    const int maxval = image.bitsPerSample == 16 ? 65535 : 255;
    if (image.format == FileFormat::Pnm) {
        std::fprintf(file, "P%c\n%d %d\n%d\n", image.channels == 1 ? '5' : '6', image.width, image.height, maxval);
    } else {
        std::fprintf(file, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n", image.width,
                     image.height, image.channels, maxval, PamTupleTypeOf(image));
    }
    const size_t rowBytes = ImageRowBytes(image);
    const size_t pieceRows = rowBytes >= kWritePieceBytes ? 1 : kWritePieceBytes / rowBytes;
    const size_t pieces = (size_t(image.height) + pieceRows - 1) / pieceRows;
    const auto rowsOf = [&](size_t piece) {
        return std::min(pieceRows, size_t(image.height) - piece * pieceRows);
    };
    const auto write = [&](const uint8_t* bytes, size_t size) {
        if (std::fwrite(bytes, 1, size, file) == size) return true;
        *error = std::strerror(errno);
        return false;
    };
    if (image.bitsPerSample != 16) {
        for (size_t piece = 0; piece < pieces; ++piece)
            if (!write(image.pixels.data() + piece * pieceRows * rowBytes, rowsOf(piece) * rowBytes)) return false;
        return true;
    }
    // 16-bit samples go out big-endian: each piece is converted into one of
    // two buffers on a thread of its own while the other one is written.
    std::vector<uint8_t> buffers[2];
    buffers[0].resize(pieceRows * rowBytes);
    buffers[1].resize(pieces > 1 ? pieceRows * rowBytes : 0);
    const auto convert = [&](size_t piece) {
        NativeToBigEndian16(image.pixels.data() + piece * pieceRows * rowBytes, buffers[piece % 2].data(),
                            rowsOf(piece) * rowBytes / 2);
    };
    convert(0);
    for (size_t piece = 0; piece < pieces; ++piece) {
        std::thread next;
        if (piece + 1 < pieces) {
            try {
                next = std::thread(convert, piece + 1);
            } catch (const std::system_error&) {
            }
        }
        const bool written = write(buffers[piece % 2].data(), rowsOf(piece) * rowBytes);
        if (next.joinable()) next.join();
        else if (piece + 1 < pieces) convert(piece + 1);
        if (!written) return false;
    }
    return true;
}
