// The two file formats behind ReadImage and WriteImageToFd.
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

// The checks every format shares once the header is known.
bool CheckImageSize(int64_t width, int64_t height, int64_t channels, int bitsPerSample, std::string* error);
