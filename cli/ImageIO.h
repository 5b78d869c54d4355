// Reading and writing the image files of the command line: PNG through libpng,
// TIFF through libtiff, JPEG through libjpeg(-turbo), WebP through libwebp
// (Linux build only), and PAM/PNM in both builds. An image is kept as the file stores it (interleaved
// samples, 16-bit samples in native byte order) together with what is needed
// to write it back the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/OutputFiles.h"

enum class FileFormat { Png, Tiff, Pnm, Pam, Jpeg, Webp };  // Pnm: P5 and P6; Pam: P7
enum class ColourModel { Gray, Rgb, Cmyk };

// The host interface's coordinates are signed 16-bit.
constexpr int kMaxImageSide = 32767;
// WebP's own limit, for outputs.
constexpr int kMaxWebpSide = 16383;

// Everything of an image but its pixels: what a new layout of the same
// image starts from without copying them.
struct ImageLayout {
    FileFormat format = FileFormat::Png;
    ColourModel model = ColourModel::Gray;
    int width = 0;
    int height = 0;
    int channels = 0;        // samples per pixel: colour channels, then extra channels
    int colourChannels = 0;  // 1, 3 or 4
    int bitsPerSample = 8;   // 8 or 16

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

    // How JPEG and WebP outputs are compressed: --quality 1..100, 0 when not
    // given (JPEG then uses 95, WebP stays lossless).
    int quality = 0;
};

struct Image : ImageLayout {
    std::vector<uint8_t> pixels;
};

// An image of `layout` without pixels.
inline Image WithLayout(const ImageLayout& layout) {
    Image image;
    static_cast<ImageLayout&>(image) = layout;
    return image;
}

constexpr int kDefaultJpegQuality = 95;

inline int BytesPerFileSample(const Image& image) { return image.bitsPerSample / 8; }
inline size_t ImageRowBytes(const Image& image) {
    return size_t(image.width) * size_t(image.channels) * size_t(BytesPerFileSample(image));
}

// Room for `bytes` in an empty `pixels`, on large pages where the system has
// them: a whole image touched page by page on one thread costs more than
// reading it. SizePixels makes `pixels` `bytes` of `value`, its fresh memory
// taken on all the render threads first.
void ReservePixels(std::vector<uint8_t>* pixels, size_t bytes);
void SizePixels(std::vector<uint8_t>* pixels, size_t bytes, uint8_t value = 0);

// Reads a PNG, TIFF, JPEG, WebP, PAM or PNM file (recognised by its
// signature, not by its name); "-" reads standard input. Standard input,
// pipes and devices are copied to a temporary file first, as far as the
// header lets a file of its image reach (cli/StreamSpool.h). False with a
// one-line reason in `error` when the file cannot be read or its layout is
// not one the filter handles. `stopRequested` (may be null) is asked while
// a stream is copied and between a JPEG's scans; when it answers true the
// read ends, false with the reason "cancelled".
bool ReadImage(const std::string& path, Image* image, std::string* error, bool (*stopRequested)() = nullptr);
// The formats ReadImage knows in this build, for messages.
std::string ReadableFormats();

// Writes the image in its own format to an open file descriptor; the caller
// owns the descriptor and closes it. `startWriteback`: the file goes to disk
// before the caller's flush, which then finds most of it written.
bool WriteImageToFd(int fd, const Image& image, std::string* error, bool startWriteback = false);

// What writes the image into a file for WriteFilesAtomically (it refers to
// `image`, which must outlive it).
FileWriter ImageFileWriter(const Image& image);

// Writes the image to `path` by the rules of WriteFilesAtomically
// (cli/OutputFiles.h): complete before it appears, never replacing what the
// path names when that is a link, a special file or a file of several
// names. "-" is standard output.
WriteOutcome WriteImageAtomically(const std::string& path, const Image& image, std::string* error,
                                  bool (*mayFinish)() = nullptr);

// A file in the system's temporary folder, deleted when closed; null with
// errno set when there is none.
FILE* OpenTemporaryFile();

// The format a name such as "png", "TIF" or ".jpeg" stands for (--format's
// value, or an output's extension); false for any other name.
bool FormatForName(const std::string& name, FileFormat* format);
// Those names, comma-separated, for messages.
std::string FormatNames();
// "PNG", "TIFF", "JPEG", ...: the format as messages name it.
const char* FormatTitle(FileFormat format);

// The format OUTPUT is written in: `requested` (--format's value) when it is
// not empty, else the format OUTPUT's extension names, else the input's.
// What follows the last dot of the path's last name, without the dot; empty
// when there is none.
std::string Extension(const std::string& path);
FileFormat ChooseOutputFormat(const std::string& output, const std::string& requested, FileFormat inputFormat);

// Empty when `format` can hold the image's layout (colour model, bit depth,
// channels) and this build writes it; else a one-line reason that names the
// outputs that would hold it.
std::string OutputRefusal(const Image& image, FileFormat format);

// Makes the image one of `format`, to be written by its writer: the details
// that format keeps (resolution, alpha, PAM tuple type, ...) are derived from
// what the image holds, and 16-bit samples become 8-bit ones for JPEG and
// WebP. Nothing else happens when it already is of that format.
void ConvertImageFormat(Image* image, FileFormat format);
