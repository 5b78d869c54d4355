#include "cli/StreamSpool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "cli/ImageFormats.h"

namespace {
// Beside its samples a file may carry metadata: ICC profiles, EXIF and XMP,
// thumbnails, an editor's private chunks. This much is allowed for. It is
// also all a stream gets whose header declares an image the readers refuse:
// enough for them to come to the header and say why.
constexpr uint64_t kMetadataBytes = uint64_t(64) << 20;
// How many times its samples a compressed file can plausibly take. Deflate,
// LZW, PackBits and WebP grow incompressible samples by half at most, JPEG
// with its longest codes and byte stuffing by more (noise at quality 100
// takes 1.4 times its samples).
constexpr uint64_t kCodingGrowth = 4;
// The largest image the filter takes: 32767 x 32767 pixels of four 16-bit samples.
constexpr uint64_t kLargestImageBytes = uint64_t(kMaxImageSide) * uint64_t(kMaxImageSide) * 8;
// The first bytes, which name the format.
constexpr uint64_t kSignatureBytes = 12;
// A PNM or PAM header longer than this is bounded only by the largest image.
constexpr uint64_t kPnmHeaderBytes = uint64_t(1) << 16;
constexpr size_t kChunkBytes = size_t(1) << 16;
// How long a read waits for the stream before it asks for a stop again.
constexpr int kPollMilliseconds = 20;

uint64_t PlausibleFileBytes(uint64_t sampleBytes) { return sampleBytes * kCodingGrowth + kMetadataBytes; }

struct Spool {
    int fd = -1;
    bool (*stopRequested)() = nullptr;
    FILE* copy = nullptr;
    uint64_t limit = 0;  // never copied beyond
    uint64_t size = 0;   // bytes copied
    bool ended = false;  // the stream has no more
    std::string error;   // why the copy failed; empty while it goes on
    std::vector<uint8_t> chunk = std::vector<uint8_t>(kChunkBytes);
    // The bytes of the copy from windowStart that Peek read last.
    std::vector<uint8_t> window;
    uint64_t windowStart = 0;
};

bool SeekCopy(FILE* file, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, int64_t(offset), SEEK_SET) == 0;
#else
    return fseeko(file, off_t(offset), SEEK_SET) == 0;
#endif
}

int64_t TellCopy(FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return int64_t(ftello(file));
#endif
}

void CopyFailed(Spool& spool) { spool.error = std::string("cannot be copied to a temporary file: ") + std::strerror(errno); }

// Up to `count` bytes of the stream; 0 at its end, -1 (with the reason in
// `error`) when it cannot be read or a stop was asked for.
int64_t ReadChunk(Spool& spool, size_t count) {
    for (;;) {
        if (spool.stopRequested != nullptr && spool.stopRequested()) {
            spool.error = "cancelled";
            return -1;
        }
#ifdef _WIN32
        const int got = _read(spool.fd, spool.chunk.data(), unsigned(count));
#else
        // A blocking read outlasts a signal (its handler restarts it); poll()
        // returns with the signal, or soon when another thread took it.
        pollfd ready = {spool.fd, POLLIN, 0};
        const int polled = poll(&ready, 1, kPollMilliseconds);
        if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
        const ssize_t got = read(spool.fd, spool.chunk.data(), count);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
#endif
        if (got < 0) spool.error = std::string("cannot be read: ") + std::strerror(errno);
        return int64_t(got);
    }
}

// Copies the stream until `wanted` bytes (never more than the limit, and at
// most a chunk more than wanted) are copied or the stream ends; false when
// the copy fails or is stopped.
bool Fill(Spool& spool, uint64_t wanted) {
    wanted = std::min(wanted, spool.limit);
    while (spool.error.empty() && !spool.ended && spool.size < wanted) {
        const int64_t got = ReadChunk(spool, size_t(std::min<uint64_t>(kChunkBytes, spool.limit - spool.size)));
        if (got == 0) spool.ended = true;
        if (got <= 0) break;
        if (std::fwrite(spool.chunk.data(), 1, size_t(got), spool.copy) != size_t(got)) CopyFailed(spool);
        spool.size += uint64_t(got);
    }
    return spool.error.empty();
}

// `count` bytes of the stream at `offset`, copied as far as they reach;
// false when the stream or the limit ends before them.
bool Peek(Spool& spool, uint64_t offset, void* out, size_t count) {
    if (offset > spool.limit || count > spool.limit - offset) return false;
    if (count == 0) return true;
    const uint64_t end = offset + count;
    if (offset < spool.windowStart || end > spool.windowStart + spool.window.size()) {
        if (!Fill(spool, end) || spool.size < end) return false;
        const size_t length = size_t(std::min<uint64_t>(spool.size - offset, std::max(count, kChunkBytes)));
        spool.window.resize(length);
        spool.windowStart = offset;
        const bool read = SeekCopy(spool.copy, offset) && std::fread(spool.window.data(), 1, length, spool.copy) == length;
        if (!SeekCopy(spool.copy, spool.size) || !read) {
            CopyFailed(spool);
            spool.window.clear();
            return false;
        }
    }
    std::memcpy(out, spool.window.data() + (offset - spool.windowStart), count);
    return true;
}

uint64_t BigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

uint64_t LittleEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

bool Taken(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= uint64_t(kMaxImageSide) && height <= uint64_t(kMaxImageSide);
}

// PNG: IHDR, the first chunk, gives the rows that the image data inflates to.
uint64_t PngEnd(Spool& spool) {
    uint8_t header[29];  // signature, then IHDR's length, type and 13 bytes
    if (!Peek(spool, 0, header, sizeof header) || std::memcmp(header + 12, "IHDR", 4) != 0) return spool.size;
    const uint64_t width = BigEndian(header + 16, 4), height = BigEndian(header + 20, 4), bits = header[24];
    static const uint64_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
    const uint64_t channels = header[25] < 7 ? kChannels[header[25]] : 0;
    if (!Taken(width, height) || channels == 0 || bits > 16) return kMetadataBytes;
    // Each row starts with its filter's byte.
    return PlausibleFileBytes(height * ((width * channels * bits + 7) / 8 + 1));
}

// JPEG: the segments up to the frame header, each with its length (and
// stray bytes between them, which libjpeg skips too), then the samples the
// frame header declares.
bool IsFrameMarker(uint8_t code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

uint64_t JpegEnd(Spool& spool) {
    uint8_t bytes[10];
    for (uint64_t at = 2; at < kMetadataBytes && Peek(spool, at, bytes, 2);) {
        const uint8_t code = bytes[1];
        if (bytes[0] != 0xFF || code == 0xFF) {
            ++at;
            continue;
        }
        if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) {
            at += 2;  // no length
            continue;
        }
        if (code == 0xD9 || code == 0xDA) break;  // the end, or image data, before a frame header
        if (!IsFrameMarker(code)) {
            if (!Peek(spool, at + 2, bytes + 2, 2)) break;
            at += 2 + BigEndian(bytes + 2, 2);
            continue;
        }
        // Length, precision, height, width, components.
        if (!Peek(spool, at + 2, bytes + 2, 8)) break;
        const uint64_t height = BigEndian(bytes + 5, 2), width = BigEndian(bytes + 7, 2);
        if (!Taken(width, height)) return kMetadataBytes;
        return at + PlausibleFileBytes(width * height * bytes[9] * (bytes[4] > 8 ? 2 : 1));
    }
    return spool.size;
}

// WebP: the RIFF header gives the file's size, the first chunk the canvas.
uint64_t WebpEnd(Spool& spool) {
    uint8_t header[30];
    if (!Peek(spool, 0, header, kSignatureBytes)) return spool.size;
    const uint64_t riffEnd = 8 + LittleEndian(header + 4, 4);
    uint64_t width = 0, height = 0;
    if (Peek(spool, 0, header, sizeof header)) {
        if (std::memcmp(header + 12, "VP8X", 4) == 0) {
            width = 1 + LittleEndian(header + 24, 3);
            height = 1 + LittleEndian(header + 27, 3);
        } else if (std::memcmp(header + 12, "VP8L", 4) == 0 && header[20] == 0x2F) {
            const uint64_t sides = LittleEndian(header + 21, 4);
            width = 1 + (sides & 0x3FFF);
            height = 1 + (sides >> 14 & 0x3FFF);
        } else if (std::memcmp(header + 12, "VP8 ", 4) == 0) {
            width = LittleEndian(header + 26, 2) & 0x3FFF;
            height = LittleEndian(header + 28, 2) & 0x3FFF;
        }
    }
    return std::min(riffEnd, Taken(width, height) ? PlausibleFileBytes(width * height * 4) : kMetadataBytes);
}

// TIFF: the first directory, wherever the header puts it, the values its
// entries point to, and the strips or tiles of its image. (Only the first
// image is read.)
struct TiffStream {
    Spool& spool;
    bool little;
    bool big;  // BigTIFF: 8-byte offsets and counts

    bool Number(uint64_t offset, int bytes, uint64_t* value) {
        uint8_t raw[8];
        if (bytes < 1 || bytes > 8 || !Peek(spool, offset, raw, size_t(bytes))) return false;
        *value = little ? LittleEndian(raw, bytes) : BigEndian(raw, bytes);
        return true;
    }
};

// Where an entry's values are: in the entry itself, or where it points.
struct TiffValues {
    uint64_t offset = 0;
    uint64_t count = 0;
    int bytes = 0;  // of one value
};

int TiffTypeBytes(uint64_t type) {
    static const int kBytes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    return type < 19 ? kBytes[type] : 0;
}

// More strips or tiles than any image the filter takes is made of.
constexpr uint64_t kMaxTiffPieces = uint64_t(1) << 24;

uint64_t TiffEnd(Spool& spool) {
    uint8_t header[4];
    if (!Peek(spool, 0, header, sizeof header)) return spool.size;
    const bool little = header[0] == 'I';
    TiffStream tiff{spool, little, (little ? header[2] : header[3]) == 43};
    const int word = tiff.big ? 8 : 4;  // offsets, and counts of values
    uint64_t directory = 0, entries = 0;
    if (!tiff.Number(tiff.big ? 8 : 4, word, &directory) || directory < 8 ||
        !tiff.Number(directory, tiff.big ? 8 : 2, &entries) || entries > 0xFFFF)
        return spool.size;
    const int entryBytes = tiff.big ? 20 : 12;
    const uint64_t first = directory + (tiff.big ? 8 : 2);
    uint64_t end = first + entries * entryBytes + word;  // and the next directory's offset
    uint64_t width = 0, height = 0, samples = 1, bits = 1;
    // Offsets and their byte counts: strips, tiles, and an old-style JPEG stream.
    TiffValues offsets[3], counts[3];
    for (uint64_t e = 0; e < entries; ++e) {
        const uint64_t entry = first + e * entryBytes;
        uint64_t tag = 0, type = 0;
        TiffValues values;
        if (!tiff.Number(entry, 2, &tag) || !tiff.Number(entry + 2, 2, &type) || !tiff.Number(entry + 4, word, &values.count))
            return spool.size;
        values.bytes = TiffTypeBytes(type);
        values.offset = entry + 4 + word;
        if (values.bytes == 0 || values.count == 0 || values.count > spool.limit / uint64_t(values.bytes)) continue;
        const uint64_t bytes = values.count * uint64_t(values.bytes);
        if (bytes > uint64_t(word)) {
            // Values beyond any file the reader would skip, or fail on.
            if (!tiff.Number(values.offset, word, &values.offset) || values.offset > spool.limit) continue;
            end = std::max(end, values.offset + bytes);
        }
        // The first value, of the entries that size the image.
        uint64_t* size = tag == 256 ? &width : tag == 257 ? &height : tag == 258 ? &bits : tag == 277 ? &samples : nullptr;
        if (size != nullptr && !tiff.Number(values.offset, values.bytes, size)) *size = 0;
        switch (tag) {
            case 273: offsets[0] = values; break;
            case 279: counts[0] = values; break;
            case 324: offsets[1] = values; break;
            case 325: counts[1] = values; break;
            case 513: offsets[2] = values; break;
            case 514: counts[2] = values; break;
            default: break;
        }
    }
    // An image the reader refuses: as far as it reads before it says so.
    if (!Taken(width, height) || samples == 0 || samples > INT16_MAX || bits == 0 || bits > 64)
        return std::min(end, directory + kMetadataBytes);
    for (int k = 0; k < 3; ++k) {
        if (offsets[k].count != counts[k].count || offsets[k].count > kMaxTiffPieces) continue;
        for (uint64_t i = 0; i < offsets[k].count; ++i) {
            uint64_t offset = 0, bytes = 0;
            if (!tiff.Number(offsets[k].offset + i * offsets[k].bytes, offsets[k].bytes, &offset) ||
                !tiff.Number(counts[k].offset + i * counts[k].bytes, counts[k].bytes, &bytes))
                break;
            end = std::max(end, std::min(offset, spool.limit) + std::min(bytes, spool.limit));
        }
    }
    return std::min(end, directory + PlausibleFileBytes((width * samples * bits + 7) / 8 * height));
}

// PAM and PNM: the header, parsed as the reader parses it, then the raster
// it declares.
uint64_t PnmEnd(Spool& spool, char kind) {
    for (;;) {
        uint64_t raster = 0;
        bool parsed = false, cutShort = false;
        int64_t headerEnd = 0;
        if (SeekCopy(spool.copy, 2)) {
            parsed = PnmRasterBytes(spool.copy, kind, &raster);
            cutShort = std::feof(spool.copy) != 0;
            headerEnd = TellCopy(spool.copy);
            std::clearerr(spool.copy);
        }
        if (!SeekCopy(spool.copy, spool.size) || headerEnd < 0) {
            CopyFailed(spool);
            return spool.size;
        }
        // A header that runs on to the end of the copy may go on in the stream.
        if (!cutShort || spool.ended) return parsed ? uint64_t(headerEnd) + raster : spool.size;
        if (spool.size >= kPnmHeaderBytes) return spool.limit;
        if (!Fill(spool, spool.size + 1)) return spool.size;
    }
}

uint64_t StreamEnd(Spool& spool, FileFormat format, char kind) {
    switch (format) {
        case FileFormat::Png: return PngEnd(spool);
        case FileFormat::Tiff: return TiffEnd(spool);
        case FileFormat::Jpeg: return JpegEnd(spool);
        case FileFormat::Webp: return WebpEnd(spool);
        default: return PnmEnd(spool, kind);
    }
}
}  // namespace

FILE* SpoolStream(int fd, bool (*stopRequested)(), std::string* error) {
    FILE* copy = OpenTemporaryFile();
    if (copy == nullptr) {
        *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return nullptr;
    }
    // Nothing past the signature until it names a format: /dev/zero is
    // refused after twelve bytes.
    Spool spool;
    spool.fd = fd;
    spool.stopRequested = stopRequested;
    spool.copy = copy;
    spool.limit = kSignatureBytes;
    uint8_t signature[kSignatureBytes] = {};
    FileFormat format = FileFormat::Pnm;
    if (Fill(spool, kSignatureBytes) && Peek(spool, 0, signature, size_t(spool.size)) &&
        !RecogniseFormat(signature, size_t(spool.size), &format))
        spool.error = "not a " + ReadableFormats() + " file";
    if (spool.error.empty()) {
        // The largest image the filter takes, at the most a file can take to
        // hold it, where the header bounds the stream no better.
        spool.limit = PlausibleFileBytes(kLargestImageBytes);
        Fill(spool, StreamEnd(spool, format, char(signature[1])));
    }
    if (spool.error.empty() && (std::fflush(copy) != 0 || !SeekCopy(copy, 0))) CopyFailed(spool);
    if (!spool.error.empty()) {
        *error = spool.error;
        std::fclose(copy);
        return nullptr;
    }
    return copy;
}
