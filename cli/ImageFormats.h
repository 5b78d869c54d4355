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

// `file` is positioned at its start.
bool ReadJpeg(FILE* file, Image* image, std::string* error);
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
bool WritePnm(FILE* file, const Image& image, std::string* error);
// The PAM tuple type of the colour model, with opacity or without (CMYK has
// no opacity type), and whether a tuple type names opacity.
const char* PamTupleTypeFor(ColourModel model, bool alpha);
bool PamTupleTypeHasAlpha(const std::string& type);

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
