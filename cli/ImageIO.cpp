#include "cli/ImageIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <strings.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "cli/ImageFormats.h"
#include "cli/StreamSpool.h"
#include "core/Memory.h"
#include "core/PixelPlanes.h"
#include "core/RenderThreads.h"

namespace {
bool IsPngSignature(const uint8_t* bytes) {
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    return std::memcmp(bytes, kSignature, 8) == 0;
}

// "II*\0" / "MM\0*" classic, "II+\0" / "MM\0+" BigTIFF.
bool IsTiffSignature(const uint8_t* bytes) {
    if (bytes[0] == 'I' && bytes[1] == 'I') return (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0;
    if (bytes[0] == 'M' && bytes[1] == 'M') return bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43);
    return false;
}

std::string SystemError() { return std::strerror(errno); }

}  // namespace

std::string Extension(const std::string& path) {
    const std::string name = BaseName(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

namespace {

#ifdef __linux__
// A stream onto the descriptor that asks the system to start writing every
// few megabytes out as they arrive, so that the flush to disk before the
// rename finds most of the file on its way already.
constexpr int64_t kWritebackChunk = int64_t(4) << 20;
struct WritebackStream {
    int fd;
    int64_t written;  // 64 bits whatever off_t is: files past 2 GiB
    int64_t started;
};
ssize_t WritebackWrite(void* cookie, const char* data, size_t size) {
    WritebackStream* stream = static_cast<WritebackStream*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(stream->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            stream->written += int64_t(done);
            return done > 0 ? ssize_t(done) : -1;
        }
        done += size_t(n);
    }
    stream->written += int64_t(size);
    if (stream->written - stream->started >= kWritebackChunk) {
        // Only advice: a failure shows at the flush to disk.
        sync_file_range(stream->fd, stream->started, stream->written - stream->started, SYNC_FILE_RANGE_WRITE);
        stream->started = stream->written;
    }
    return ssize_t(size);
}
int WritebackClose(void* cookie) {
    WritebackStream* stream = static_cast<WritebackStream*>(cookie);
    const int result = close(stream->fd);
    delete stream;
    return result;
}
#endif

// A stream that owns `fd`, buffered in `buffer` (kWriteBufferBytes, to
// outlive the stream); writeback starts early where the system offers it and
// `startWriteback` asks for it.
constexpr size_t kWriteBufferBytes = size_t(1) << 20;
FILE* OpenWriteStream(int fd, bool startWriteback, char* buffer) {
    FILE* file = nullptr;
#ifdef __linux__
    if (startWriteback) {
        const cookie_io_functions_t io{nullptr, WritebackWrite, nullptr, WritebackClose};
        WritebackStream* stream = new WritebackStream{fd, 0, 0};
        file = fopencookie(stream, "w", io);
        if (file == nullptr) delete stream;
    }
#else
    (void)startWriteback;
#endif
    if (file == nullptr) file = fdopen(fd, "wb");
    // Large writes: a row at a time through a small buffer costs a system
    // call or two per row.
    if (file != nullptr) std::setvbuf(file, buffer, _IOFBF, kWriteBufferBytes);
    return file;
}

bool IsPnmSignature(const uint8_t* bytes) { return bytes[0] == 'P' && bytes[1] >= '5' && bytes[1] <= '7'; }
}  // namespace

void ReservePixels(std::vector<uint8_t>* pixels, size_t bytes) {
    if (!pixels->empty() || pixels->capacity() >= bytes) return;
    pixels->reserve(bytes);
    if (bytes >= kLargePageBlockBytes) PreferLargePages(pixels->data(), bytes);
}

void SizePixels(std::vector<uint8_t>* pixels, size_t bytes, uint8_t value) {
    const bool fresh = pixels->capacity() < bytes;
    if (fresh) {
        pixels->clear();
        ReservePixels(pixels, bytes);
    }
    // All of it is written at once: its memory is taken on all the threads.
    if (fresh && bytes >= kLargePageBlockBytes) PopulatePagesOnRenderThreads(pixels->data(), bytes);
    pixels->assign(bytes, value);
}

uint64_t TiffMaxExpansion(uint32_t compression) {
    switch (compression) {
        case 1: return 1;       // none
        case 32773: return 64;  // PackBits: 128 bytes from a run of 2
        case 8:                 // deflate (Adobe)
        case 32946: return kDeflateExpansion;
        case 5: return 4096;  // LZW: a 12-bit code for a string of at most 4096 bytes
        case 7: return kDeflateExpansion;  // JPEG, as JPEG files
        default: return 0;  // zstd, LZMA, WebP, LERC: runs of any length in a few bytes
    }
}

std::string TooSmallMessage(const std::string& damaged, uint64_t width, uint64_t height) {
    return damaged + ": it is too small to hold the " + std::to_string(width) + " x " + std::to_string(height) +
           " image its header gives";
}

bool ReadRest(FILE* file, std::vector<uint8_t>* bytes) {
    uint8_t chunk[1 << 16];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        bytes->insert(bytes->end(), chunk, chunk + got);
        if (got < sizeof chunk) return !std::ferror(file);
    }
}

bool CheckImageSize(int64_t width, int64_t height, int64_t channels, int bitsPerSample, std::string* error) {
    if (width < 1 || height < 1) {
        *error = "the image is empty";
        return false;
    }
    if (width > kMaxImageSide || height > kMaxImageSide) {
        *error = std::to_string(width) + " x " + std::to_string(height) +
                 " pixels: images wider or taller than 32767 pixels are not supported";
        return false;
    }
    // The host interface counts planes in 16 bits and row bytes in 32.
    if (channels > INT16_MAX || width * channels * (bitsPerSample / 8) > INT32_MAX) {
        *error = std::to_string(channels) + " channels per pixel are more than the filter takes";
        return false;
    }
    return true;
}

FILE* OpenTemporaryFile() {
#ifdef _WIN32
    // Windows' tmpfile() would put it into the root of the drive, which
    // users may not write to.
    char folder[MAX_PATH + 1], name[MAX_PATH + 1];
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "dw", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    FILE* file = std::fopen(name, "w+bD");  // D: delete on close
    if (file == nullptr) DeleteFileA(name);
    return file;
#else
    return std::tmpfile();
#endif
}

bool RecogniseFormat(const uint8_t* bytes, size_t size, FileFormat* format) {
    if (size >= 2 && IsPnmSignature(bytes)) {
        *format = bytes[1] == '7' ? FileFormat::Pam : FileFormat::Pnm;
        return true;
    }
#if defined(DOTWISE_HAVE_PNG_TIFF) || defined(DOTWISE_HAVE_WIC)
    if (size >= 8 && IsPngSignature(bytes)) {
        *format = FileFormat::Png;
        return true;
    }
    if (size >= 4 && IsTiffSignature(bytes)) {
        *format = FileFormat::Tiff;
        return true;
    }
#endif
#if defined(DOTWISE_HAVE_JPEG_WEBP) || defined(DOTWISE_HAVE_WIC)
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        *format = FileFormat::Jpeg;
        return true;
    }
#endif
#ifdef DOTWISE_HAVE_JPEG_WEBP
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0) {
        *format = FileFormat::Webp;
        return true;
    }
#endif
    return false;
}

namespace {
bool IsRegularFile(FILE* file) {
    struct stat about;
    return fstat(fileno(file), &about) == 0 && S_ISREG(about.st_mode);
}

// Opened without waiting: the open of a FIFO that has no writer yet would
// wait beyond the reach of a signal. The reads wait instead (StreamSpool).
FILE* OpenInput(const std::string& path) {
#ifdef _WIN32
    return std::fopen(path.c_str(), "rb");
#else
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    FILE* file = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
#endif
}

bool ReadOpenImage(FILE* file, Image* image, std::string* reason, [[maybe_unused]] bool (*stopRequested)()) {
    uint8_t signature[12] = {};
    const size_t got = std::fread(signature, 1, sizeof signature, file);
    if (std::ferror(file)) {
        *reason = SystemError();
        return false;
    }
    FileFormat format = FileFormat::Pnm;
    if (!RecogniseFormat(signature, got, &format)) {
        *reason = "not a " + ReadableFormats() + " file";
        return false;
    }
    switch (format) {
#ifdef DOTWISE_HAVE_PNG_TIFF
        case FileFormat::Png: return std::fseek(file, 8, SEEK_SET) == 0 && ReadPng(file, image, reason);
        case FileFormat::Tiff: return ReadTiff(fileno(file), image, reason);
#endif
#ifdef DOTWISE_HAVE_JPEG_WEBP
        case FileFormat::Jpeg: return std::fseek(file, 0, SEEK_SET) == 0 && ReadJpeg(file, image, reason, stopRequested);
        case FileFormat::Webp: return std::fseek(file, 0, SEEK_SET) == 0 && ReadWebp(file, image, reason);
#endif
#ifdef DOTWISE_HAVE_WIC
        case FileFormat::Png:
        case FileFormat::Tiff:
        case FileFormat::Jpeg: return std::fseek(file, 0, SEEK_SET) == 0 && ReadWic(file, format, image, reason);
#endif
        default: {
            const bool ok = std::fseek(file, 2, SEEK_SET) == 0 && ReadPnm(file, char(signature[1]), image, reason);
            if (!ok && reason->empty()) *reason = SystemError();
            return ok;
        }
    }
}
}  // namespace

std::string ReadableFormats() {
#if defined(DOTWISE_HAVE_PNG_TIFF) && defined(DOTWISE_HAVE_JPEG_WEBP)
    return "PNG, TIFF, JPEG, WebP, PAM or PNM";
#elif defined(DOTWISE_HAVE_PNG_TIFF)
    return "PNG, TIFF, PAM or PNM";
#elif defined(DOTWISE_HAVE_WIC)
    return "PNG, TIFF, JPEG, PAM or PNM";
#else
    return "PAM or PNM";
#endif
}

bool ReadImage(const std::string& path, Image* image, std::string* error, bool (*stopRequested)()) {
    const bool standardInput = path == "-";
    const std::string shown = standardInput ? "standard input" : path;
#ifdef _WIN32
    if (standardInput) _setmode(_fileno(stdin), _O_BINARY);
#endif
    FILE* file = standardInput ? stdin : OpenInput(path);
    if (file == nullptr) {
        *error = shown + ": " + SystemError();
        return false;
    }
    std::string reason;
    if (!IsRegularFile(file)) {
        FILE* copy = SpoolStream(fileno(file), stopRequested, &reason);
        if (!standardInput) std::fclose(file);
        if (copy == nullptr) {
            *error = shown + ": " + reason;
            return false;
        }
        file = copy;
    }
    const bool ok = ReadOpenImage(file, image, &reason, stopRequested);
    if (file != stdin) std::fclose(file);
    if (!ok) *error = shown + ": " + reason;
    return ok;
}

bool WriteImageToFd(int fd, const Image& image, std::string* error, bool startWriteback) {
    const int copy = dup(fd);
    if (copy < 0) {
        *error = SystemError();
        return false;
    }
#ifdef DOTWISE_HAVE_PNG_TIFF
    if (image.format == FileFormat::Tiff) return WriteTiff(copy, image, error);
#endif
    const std::unique_ptr<char[]> buffer(new char[kWriteBufferBytes]);
    FILE* file = OpenWriteStream(copy, startWriteback, buffer.get());
    if (file == nullptr) {
        *error = SystemError();
        close(copy);
        return false;
    }
    bool ok;
    switch (image.format) {
#ifdef DOTWISE_HAVE_PNG_TIFF
        case FileFormat::Png: ok = WritePng(file, image, error); break;
#endif
#ifdef DOTWISE_HAVE_WIC
        case FileFormat::Png:
        case FileFormat::Tiff:
        case FileFormat::Jpeg: ok = WriteWic(file, image, error); break;
#endif
#ifdef DOTWISE_HAVE_JPEG_WEBP
        case FileFormat::Jpeg: ok = WriteJpeg(file, image, error); break;
        case FileFormat::Webp: ok = WriteWebp(file, image, error); break;
#endif
        case FileFormat::Pnm:
        case FileFormat::Pam: ok = WritePnm(file, image, error); break;
        default:
            *error = "this build cannot write that format";
            ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        *error = SystemError();
        ok = false;
    }
    return ok;
}

FileWriter ImageFileWriter(const Image& image) {
    return [&image](int fd, std::string* reason) {
        // Early writeback pays for a file that stays; a temporary file with
        // no name, copied out at once, is better left in the cache.
        struct stat about;
        const bool stays = fstat(fd, &about) == 0 && about.st_nlink > 0;
        return WriteImageToFd(fd, image, reason, stays);
    };
}

WriteOutcome WriteImageAtomically(const std::string& path, const Image& image, std::string* error,
                                  bool (*mayFinish)()) {
    return WriteFileAtomically(path, ImageFileWriter(image), error, mayFinish);
}

namespace {
struct FormatName {
    const char* name;
    FileFormat format;
};
// The first name of each format is the one messages suggest, in this order.
const FormatName kFormatNames[] = {{"tif", FileFormat::Tiff}, {"tiff", FileFormat::Tiff}, {"png", FileFormat::Png},
                                   {"jpg", FileFormat::Jpeg},  {"jpeg", FileFormat::Jpeg}, {"webp", FileFormat::Webp},
                                   {"pam", FileFormat::Pam},   {"pnm", FileFormat::Pnm},   {"pgm", FileFormat::Pnm},
                                   {"ppm", FileFormat::Pnm}};

bool BuildWrites(FileFormat format) {
    switch (format) {
        case FileFormat::Pam:
        case FileFormat::Pnm: return true;
#ifdef DOTWISE_HAVE_PNG_TIFF
        case FileFormat::Png:
        case FileFormat::Tiff: return true;
#endif
#ifdef DOTWISE_HAVE_JPEG_WEBP
        case FileFormat::Jpeg:
        case FileFormat::Webp: return true;
#endif
#ifdef DOTWISE_HAVE_WIC
        case FileFormat::Png:
        case FileFormat::Tiff:
        case FileFormat::Jpeg: return true;
#endif
        default: return false;
    }
}

// What of the image's layout the format cannot hold, or null.
const char* LayoutMissing(const Image& image, FileFormat format) {
    const int extra = image.channels - image.colourChannels;
    const bool cmyk = image.model == ColourModel::Cmyk;
    switch (format) {
        case FileFormat::Png:
            if (cmyk) return "CMYK";
            return extra > 1 ? "more than one extra channel" : nullptr;
        // 16-bit images are reduced to 8 bits for JPEG and WebP (ConvertImageFormat).
        case FileFormat::Webp:
            if (cmyk) return "CMYK";
            // The format stores each side in 14 bits.
            if (image.width > kMaxWebpSide || image.height > kMaxWebpSide) return "images wider or taller than 16383 pixels";
            return extra > 1 ? "more than one extra channel" : nullptr;
        case FileFormat::Jpeg:
            return extra > 0 ? "alpha or extra channels" : nullptr;
        case FileFormat::Pnm:
            if (cmyk) return "CMYK";
            return extra > 0 ? "alpha or extra channels" : nullptr;
#ifdef DOTWISE_HAVE_WIC
        // WIC's TIFF pixel formats have at most an alpha beside the colour,
        // and not every WIC's TIFF encoder takes every one of them.
        case FileFormat::Tiff:
            if (extra > 1) return "more than one extra channel";
            if (WicEncoderTakes(image, format)) return nullptr;
            // What lacks it is this system's encoder, not TIFF (Wine's writes no CMYK).
            return !cmyk                      ? "this layout through this system's Windows Imaging Component"
                   : image.bitsPerSample == 16 ? "16-bit CMYK through this system's Windows Imaging Component"
                                              : "CMYK through this system's Windows Imaging Component";
#endif
        default: return nullptr;
    }
}

// Whether the first extra channel is opacity, as the image's own format says.
bool FirstExtraIsAlpha(const Image& image) {
    if (image.channels <= image.colourChannels) return false;
    switch (image.format) {
        case FileFormat::Png:
        case FileFormat::Webp: return true;
        case FileFormat::Tiff:
            // ExtraSamples 1 associated, 2 unassociated alpha.
            return !image.tiffExtraSamples.empty() && (image.tiffExtraSamples[0] == 1 || image.tiffExtraSamples[0] == 2);
        case FileFormat::Pam:
        case FileFormat::Pnm: return PamTupleTypeHasAlpha(image.pamTupleType);
        default: return false;
    }
}
}  // namespace

const char* FormatTitle(FileFormat format) {
    switch (format) {
        case FileFormat::Png: return "PNG";
        case FileFormat::Tiff: return "TIFF";
        case FileFormat::Jpeg: return "JPEG";
        case FileFormat::Webp: return "WebP";
        case FileFormat::Pam: return "PAM";
        default: return "PNM";
    }
}

bool FormatForName(const std::string& name, FileFormat* format) {
    const char* bare = name.c_str() + (!name.empty() && name[0] == '.' ? 1 : 0);
    for (const FormatName& entry : kFormatNames) {
        if (strcasecmp(bare, entry.name) != 0) continue;
        *format = entry.format;
        return true;
    }
    return false;
}

std::string FormatNames() {
    std::string names;
    for (const FormatName& entry : kFormatNames) names += std::string(names.empty() ? "" : ", ") + entry.name;
    return names;
}

FileFormat ChooseOutputFormat(const std::string& output, const std::string& requested, FileFormat inputFormat) {
    FileFormat format = inputFormat;
    if (!requested.empty()) FormatForName(requested, &format);
    else if (output != "-") FormatForName(Extension(output), &format);
    return format;
}

std::string OutputRefusal(const Image& image, FileFormat format) {
    if (!BuildWrites(format)) return std::string("this build writes no ") + FormatTitle(format) + " files";
    const char* missing = LayoutMissing(image, format);
    if (missing == nullptr) return "";
    std::vector<std::string> holders;
    FileFormat previous = format;
    for (const FormatName& entry : kFormatNames) {
        if (entry.format == previous) continue;
        previous = entry.format;
        if (entry.format != format && BuildWrites(entry.format) && LayoutMissing(image, entry.format) == nullptr)
            holders.push_back(std::string(".") + entry.name);
    }
    std::string list;
    for (size_t i = 0; i < holders.size(); ++i)
        list += (i == 0 ? "" : i + 1 == holders.size() ? " or " : ", ") + holders[i];
    return std::string(FormatTitle(format)) + " cannot hold " + missing + "; a " + list + " output can";
}

void ConvertImageFormat(Image* image, FileFormat format) {
    // JPEG and WebP hold 8-bit samples: 16-bit ones are rounded to the nearest
    // 8-bit value, which costs a halftone's full-on and full-off samples nothing.
    if ((format == FileFormat::Jpeg || format == FileFormat::Webp) && image->bitsPerSample == 16) {
        // Into a buffer of their own, so that the rows can go side by side.
        const size_t rowSamples = size_t(image->width) * size_t(image->channels);
        std::vector<uint8_t> narrow;
        SizePixels(&narrow, rowSamples * size_t(image->height));
        const uint8_t* wide = image->pixels.data();
        RunInRowBands(image->height, RowsPerBand(rowSamples * 2), [&](int32_t first, int32_t end) {
            for (size_t i = size_t(first) * rowSamples; i < size_t(end) * rowSamples; ++i)
                narrow[i] = uint8_t((uint32_t(LoadSample16(wide + 2 * i)) * 255u + 32767u) / 65535u);
        });
        image->pixels.swap(narrow);
        image->bitsPerSample = 8;
    }
    if (image->format == format) return;
    const bool alpha = FirstExtraIsAlpha(*image);
    const size_t extra = size_t(image->channels - image->colourChannels);
    image->format = format;
    switch (format) {
        case FileFormat::Png:
            image->pngHasColourKey = false;
            image->pngHasPhys = image->hasResolution;
            if (image->hasResolution) {
                // Pixels per metre.
                image->pngPhysX = uint32_t(image->xDpi / 0.0254 + 0.5);
                image->pngPhysY = uint32_t(image->yDpi / 0.0254 + 0.5);
                image->pngPhysUnit = 1;
            }
            break;
        case FileFormat::Tiff:
            image->tiffCompression = 8;  // deflate
            image->tiffPredictor = 1;
            image->tiffPlanar = 1;
            image->tiffOrientation = 1;
            image->tiffHasResolution = image->hasResolution;
            image->tiffXRes = float(image->xDpi);
            image->tiffYRes = float(image->yDpi);
            image->tiffResUnit = 2;  // inch
            image->tiffExtraSamples.assign(extra, 0);
            if (alpha) image->tiffExtraSamples[0] = 2;  // unassociated alpha
            image->tiffBig = false;
            break;
        case FileFormat::Pam:
        case FileFormat::Pnm:
            image->pamTupleType = PamTupleTypeFor(image->model, alpha);
            break;
        default: break;
    }
}
