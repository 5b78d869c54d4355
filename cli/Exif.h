// The parts of EXIF (a TIFF structure in a JPEG's APP1 segment) that change
// how an image is read: the orientation and the resolution of IFD0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/ImageIO.h"

struct ExifFacts {
    int orientation = 1;  // 1..8 as EXIF numbers them; 1 as stored
    bool hasResolution = false;
    double xDpi = 0.0, yDpi = 0.0;
};

// Tags of a classic TIFF structure's first IFD (a TIFF file, or EXIF).
struct TiffTags {
    int orientation = 1;
    double xResolution = 0.0, yResolution = 0.0;  // 0: not given
    int resolutionUnit = 2;                       // 1 none, 2 inch, 3 centimetre
    size_t iccOffset = 0, iccLength = 0;          // the ICC profile (tag 34675), inside the data
    uint32_t width = 0, height = 0, samples = 1, bits = 1, compression = 1;  // a TIFF file's image
    int photometric = -1;                                                    // -1: not given
    uint32_t planar = 1;                                                     // 2: separate planes
};
TiffTags ParseTiffTags(const uint8_t* data, size_t size);

// `marker` is an APP1 segment's body, "Exif\0\0" and the TIFF structure;
// what it lacks or cannot give keeps the defaults.
ExifFacts ParseExif(const uint8_t* marker, size_t length);

// An APP1 body with the resolution in dots per inch: exact where JFIF keeps
// whole numbers, and the only place for it in CMYK files, which have no JFIF
// header.
std::vector<uint8_t> ExifResolution(double xDpi, double yDpi);

// Turns the stored pixels as the EXIF or TIFF orientation (2..8) says, so
// that the image is as it is meant to be seen; swaps the resolutions with the
// sides.
void ApplyOrientation(int orientation, Image* image);
