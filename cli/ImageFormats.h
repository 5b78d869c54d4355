// The file formats behind ReadImage and WriteImageToFd. PNG and TIFF exist
// only where libpng and libtiff do (DOTWISE_HAVE_PNG_TIFF).
#pragma once

#include <cstdio>
#include <string>

#include "cli/ImageIO.h"

// `file` is positioned after the 8-byte signature, which the caller has checked.
bool ReadPng(FILE* file, Image* image, std::string* error);
bool WritePng(FILE* file, const Image& image, std::string* error);

bool ReadTiff(const std::string& path, Image* image, std::string* error);
// Takes over `fd`: it is closed when the function returns.
bool WriteTiff(int fd, const Image& image, std::string* error);

// `file` is positioned after the two-byte magic "P5", "P6" or "P7"; `kind` is
// its digit.
bool ReadPnm(FILE* file, char kind, Image* image, std::string* error);
bool WritePnm(FILE* file, const Image& image, std::string* error);

// The checks every format shares once the header is known.
bool CheckImageSize(int64_t width, int64_t height, int64_t channels, int bitsPerSample, std::string* error);
