#include "cli/ImageIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "cli/ImageFormats.h"

namespace {
#ifdef DOTWISE_HAVE_PNG_TIFF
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
#endif

std::string SystemError() { return std::strerror(errno); }

#ifdef _WIN32
const char* const kSlashes = "/\\";
#else
const char* const kSlashes = "/";
#endif

std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of(kSlashes);
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of(kSlashes);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

#ifdef _WIN32
// mkstemp's file already has the ordinary permissions there.
bool SetDefaultFileMode(int) { return true; }
bool FlushToDisk(int fd) { return _commit(fd) == 0; }
// rename() does not replace an existing file on Windows.
bool MoveOver(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    errno = EACCES;
    return false;
}
#else
bool SetDefaultFileMode(int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0;
}
bool FlushToDisk(int fd) { return fsync(fd) == 0; }
bool MoveOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }
#endif

bool IsPnmSignature(const uint8_t* bytes) { return bytes[0] == 'P' && bytes[1] >= '5' && bytes[1] <= '7'; }
}  // namespace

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

bool ReadImage(const std::string& path, Image* image, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = path + ": " + SystemError();
        return false;
    }
    uint8_t signature[8] = {};
    const size_t got = std::fread(signature, 1, sizeof signature, file);
    std::string reason;
    bool ok = false;
    if (std::ferror(file)) {
        reason = SystemError();
    } else if (got >= 2 && IsPnmSignature(signature)) {
        ok = std::fseek(file, 2, SEEK_SET) == 0 && ReadPnm(file, char(signature[1]), image, &reason);
        if (!ok && reason.empty()) reason = SystemError();
#ifdef DOTWISE_HAVE_PNG_TIFF
    } else if (got == 8 && IsPngSignature(signature)) {
        ok = ReadPng(file, image, &reason);
    } else if (got >= 4 && IsTiffSignature(signature)) {
        std::fclose(file);
        file = nullptr;
        ok = ReadTiff(path, image, &reason);
    } else {
        reason = "not a PNG, TIFF, PAM or PNM file";
    }
#else
    } else {
        reason = "not a PAM or PNM file (this build reads no PNG or TIFF)";
    }
#endif
    if (file != nullptr) std::fclose(file);
    if (!ok) *error = path + ": " + reason;
    return ok;
}

bool WriteImageToFd(int fd, const Image& image, std::string* error) {
    const int copy = dup(fd);
    if (copy < 0) {
        *error = SystemError();
        return false;
    }
#ifdef DOTWISE_HAVE_PNG_TIFF
    if (image.format == FileFormat::Tiff) return WriteTiff(copy, image, error);
#endif
    FILE* file = fdopen(copy, "wb");
    if (file == nullptr) {
        *error = SystemError();
        close(copy);
        return false;
    }
    bool ok;
#ifdef DOTWISE_HAVE_PNG_TIFF
    if (image.format == FileFormat::Png) ok = WritePng(file, image, error);
    else
#endif
    if (image.format == FileFormat::Pnm || image.format == FileFormat::Pam) {
        ok = WritePnm(file, image, error);
    } else {
        *error = "this build writes no PNG or TIFF";
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        *error = SystemError();
        ok = false;
    }
    return ok;
}

WriteOutcome WriteImageAtomically(const std::string& path, const Image& image, std::string* error,
                                  bool (*mayFinish)()) {
    std::string temporary = DirectoryOf(path) + "/.dotwise-XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        *error = path + ": cannot create a file in " + DirectoryOf(path) + ": " + SystemError();
        return WriteOutcome::Failed;
    }
    std::string reason;
    bool ok = false;
    try {
        if (!SetDefaultFileMode(fd)) {
            reason = SystemError();
        } else if (WriteImageToFd(fd, image, &reason)) {
            ok = FlushToDisk(fd);
            if (!ok) reason = SystemError();
        }
    } catch (...) {
        close(fd);
        unlink(temporary.c_str());
        throw;
    }
    if (close(fd) != 0 && ok) {
        reason = SystemError();
        ok = false;
    }
    if (ok && mayFinish != nullptr && !mayFinish()) {
        unlink(temporary.c_str());
        return WriteOutcome::Abandoned;
    }
    if (ok && !MoveOver(temporary, path)) {
        reason = SystemError();
        ok = false;
    }
    if (!ok) {
        unlink(temporary.c_str());
        *error = path + ": cannot write: " + reason;
        return WriteOutcome::Failed;
    }
    return WriteOutcome::Written;
}

bool NameContradictsFormat(const std::string& path, FileFormat format) {
    struct Name {
        const char* extension;
        FileFormat format;
    };
    static const Name kNames[] = {{"png", FileFormat::Png}, {"tif", FileFormat::Tiff}, {"tiff", FileFormat::Tiff},
                                  {"pam", FileFormat::Pam}, {"pnm", FileFormat::Pnm}, {"pgm", FileFormat::Pnm},
                                  {"ppm", FileFormat::Pnm}};
    const std::string extension = Extension(path);
    for (const Name& name : kNames)
        if (strcasecmp(extension.c_str(), name.extension) == 0) return name.format != format;
    return false;
}

const char* FormatExtensions(FileFormat format) {
    switch (format) {
        case FileFormat::Png: return ".png";
        case FileFormat::Tiff: return ".tif or .tiff";
        case FileFormat::Pam: return ".pam";
        default: return ".pnm, .pgm or .ppm";
    }
}
