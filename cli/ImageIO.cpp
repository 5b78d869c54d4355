#include "cli/ImageIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "cli/ImageFormats.h"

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

std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t DefaultFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}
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
    } else if (got == 8 && IsPngSignature(signature)) {
        ok = ReadPng(file, image, &reason);
    } else if (got >= 4 && IsTiffSignature(signature)) {
        std::fclose(file);
        file = nullptr;
        ok = ReadTiff(path, image, &reason);
    } else {
        reason = "not a PNG or TIFF file";
    }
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
    if (image.format == FileFormat::Tiff) return WriteTiff(copy, image, error);
    FILE* file = fdopen(copy, "wb");
    if (file == nullptr) {
        *error = SystemError();
        close(copy);
        return false;
    }
    bool ok = WritePng(file, image, error);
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
        if (fchmod(fd, DefaultFileMode()) != 0) {
            reason = SystemError();
        } else if (WriteImageToFd(fd, image, &reason)) {
            ok = fsync(fd) == 0;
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
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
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
    const std::string extension = Extension(path);
    const bool png = strcasecmp(extension.c_str(), "png") == 0;
    const bool tiff = strcasecmp(extension.c_str(), "tif") == 0 || strcasecmp(extension.c_str(), "tiff") == 0;
    return format == FileFormat::Png ? tiff : png;
}
