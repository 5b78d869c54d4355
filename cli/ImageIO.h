// Reading and writing the image files of the command line: PNG through libpng,
// TIFF through libtiff (Linux build only), and PAM/PNM in both builds. An image is kept as the file stores it (interleaved
// samples, 16-bit samples in native byte order) together with what is needed
// to write it back the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FileFormat { Png, Tiff, Pnm, Pam };  // Pnm: P5 and P6; Pam: P7
enum class ColourModel { Gray, Rgb, Cmyk };

// The host interface's coordinates are signed 16-bit.
constexpr int kMaxImageSide = 32767;

struct Image {
    FileFormat format = FileFormat::Png;
    ColourModel model = ColourModel::Gray;
    int width = 0;
    int height = 0;
    int channels = 0;        // samples per pixel: colour channels, then extra channels
    int colourChannels = 0;  // 1, 3 or 4
    int bitsPerSample = 8;   // 8 or 16
    std::vector<uint8_t> pixels;

    // Resolution in dots per inch, when the file gives one.
    bool hasResolution = false;
    double xDpi = 0.0;
    double yDpi = 0.0;

    std::vector<uint8_t> iccProfile;  // empty when the file has none

    // PNG details written back unchanged.
    std::string iccName;
    bool pngHasPhys = false;
    uint32_t pngPhysX = 0;
    uint32_t pngPhysY = 0;
    int pngPhysUnit = 0;
    bool pngHasColourKey = false;  // tRNS: the one colour shown transparent
    uint16_t pngKeyGray = 0, pngKeyRed = 0, pngKeyGreen = 0, pngKeyBlue = 0;

    // TIFF details written back unchanged.
    uint16_t tiffCompression = 1;  // written as is when libtiff can write it, else deflate
    uint16_t tiffPredictor = 1;
    uint16_t tiffPlanar = 1;       // 1 contiguous, 2 separate planes
    uint16_t tiffOrientation = 1;
    bool tiffHasResolution = false;
    float tiffXRes = 0.0f;
    float tiffYRes = 0.0f;
    uint16_t tiffResUnit = 2;
    std::vector<uint16_t> tiffExtraSamples;  // ExtraSamples types, one per extra channel
    bool tiffBig = false;

    std::string pamTupleType;  // PAM and PNM: GRAYSCALE, RGB, ...
};

inline int BytesPerFileSample(const Image& image) { return image.bitsPerSample / 8; }
inline size_t ImageRowBytes(const Image& image) {
    return size_t(image.width) * size_t(image.channels) * size_t(BytesPerFileSample(image));
}

// Reads a PNG, TIFF, PAM or PNM file (recognised by its signature, not by its name).
// False with a one-line reason in `error` when the file cannot be read or its
// layout is not one the filter handles.
bool ReadImage(const std::string& path, Image* image, std::string* error);

// Writes the image in its own format to an open file descriptor; the caller
// owns the descriptor and closes it.
bool WriteImageToFd(int fd, const Image& image, std::string* error);

enum class WriteOutcome { Written, Failed, Abandoned };

// Writes the image to `path` so that the file appears only when complete: a
// temporary file beside it, renamed over it at the end, removed on failure.
// `mayFinish` is asked just before the rename; false abandons the write (the
// caller's cancellation).
WriteOutcome WriteImageAtomically(const std::string& path, const Image& image, std::string* error,
                                  bool (*mayFinish)() = nullptr);

// True when the name's extension belongs to another format (a TIFF written
// to "x.png"); names with other or no extensions are accepted.
bool NameContradictsFormat(const std::string& path, FileFormat format);
// The names NameContradictsFormat accepts for the format, for messages.
const char* FormatExtensions(FileFormat format);
