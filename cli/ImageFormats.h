// The file formats behind ReadImage and WriteImageToFd. PNG and TIFF exist
// only where libpng and libtiff do (DOTWISE_HAVE_PNG_TIFF), JPEG and WebP only
// where libjpeg and libwebp do (DOTWISE_HAVE_JPEG_WEBP); the Windows build
// has PNG, TIFF and JPEG through WIC (DOTWISE_HAVE_WIC).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/ImageIO.h"

// `file` is positioned after the 8-byte signature, which the caller has checked.
bool ReadPng(FILE* file, Image* image, std::string* error);
bool WritePng(FILE* file, const Image& image, std::string* error);

// Reads from the start of `fd`, which it leaves open.
bool ReadTiff(int fd, Image* image, std::string* error);
// Takes over `fd`: it is closed when the function returns.
bool WriteTiff(int fd, const Image& image, std::string* error);

// `file` is positioned at its start. `stopRequested` (may be null) is asked
// between scans and rows; when it answers true the read ends with the error
// "cancelled".
bool ReadJpeg(FILE* file, Image* image, std::string* error, bool (*stopRequested)() = nullptr);
// Progressive JPEGs of more scans than this are refused, as libjpeg-turbo's
// own tools refuse them: each scan passes over the whole image, and a small
// file of many thousands takes minutes. Real files have a few dozen at most.
constexpr int kMaxJpegScans = 500;
bool WriteJpeg(FILE* file, const Image& image, std::string* error);
bool ReadWebp(FILE* file, Image* image, std::string* error);
bool WriteWebp(FILE* file, const Image& image, std::string* error);

// PNG, TIFF and JPEG through the Windows Imaging Component (DOTWISE_HAVE_WIC),
// to the rules of the readers and writers above. `file` is at its start.
bool ReadWic(FILE* file, FileFormat format, Image* image, std::string* error);
bool WriteWic(FILE* file, const Image& image, std::string* error);
// Whether this system's WIC encoder for `format` takes the image's layout.
bool WicEncoderTakes(const Image& image, FileFormat format);

// `file` is positioned after the two-byte magic "P5", "P6" or "P7"; `kind` is
// its digit.
bool ReadPnm(FILE* file, char kind, Image* image, std::string* error);
// The bytes of the raster the PNM or PAM header at `file` declares (`file`
// as for ReadPnm), leaving `file` where the raster starts; false when the
// header is damaged or declares more than the filter takes.
bool PnmRasterBytes(FILE* file, char kind, uint64_t* bytes);
bool WritePnm(FILE* file, const Image& image, std::string* error);
// The PAM tuple type of the colour model, with opacity or without (CMYK has
// no opacity type), and whether a tuple type names opacity.
const char* PamTupleTypeFor(ColourModel model, bool alpha);
bool PamTupleTypeHasAlpha(const std::string& type);

// The format the first bytes of a file name, of those this build reads
// (Pnm for P5 and P6, Pam for P7); false when they name none. Twelve bytes
// are enough for every format (a shorter file is given whole).
bool RecogniseFormat(const uint8_t* bytes, size_t size, FileFormat* format);


// Appends what is left of `file` to `bytes`; false on a read error.
bool ReadRest(FILE* file, std::vector<uint8_t>* bytes);

// A header can promise far more than the file holds. Above kLargeImageBytes
// of samples, a file smaller than the samples over the most its coding can
// expand one byte to is damaged, and refused before the image is reserved.
// Deflate and JPEG's shortest codes give about kDeflateExpansion.
constexpr uint64_t kLargeImageBytes = uint64_t(16) << 20;
constexpr uint64_t kDeflateExpansion = 1032;
// The most bytes one stored byte of a TIFF compression decodes to, where there
// is such a bound (0: none; the libtiff reader then makes the image's rows
// only as its data decodes).
uint64_t TiffMaxExpansion(uint32_t compression);
// "DAMAGED: it is too small to hold the W x H image its header gives", where
// DAMAGED names the file ("damaged PNG file").
std::string TooSmallMessage(const std::string& damaged, uint64_t width, uint64_t height);

// The checks every format shares once the header is known.
bool CheckImageSize(int64_t width, int64_t height, int64_t channels, int bitsPerSample, std::string* error);
