// TIFF files written with libtiff itself, for layouts and encodings the
// reader takes and the program's own writer does not produce: the tests'
// files and the TIFF fuzzing seeds.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ImageIO.h"

struct RawTiff {
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t bits = 8;
    uint16_t samples = 3;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint32_t width = 8;
    uint32_t height = 8;
    uint32_t rowsPerStrip = 4;
    uint32_t tileWidth = 0, tileHeight = 0;  // 0: strips
    float xResolution = 0.0f, yResolution = 0.0f;  // dots per inch; 0: none
};

// Writes the file with the samples of `content` (the stored pixels, of the
// raw layout), or zeros without it; false when libtiff refuses. Lossless
// where the codec can be (WebP lossless, LERC exact), JPEG at quality 100.
bool WriteRawTiff(const std::string& path, const RawTiff& raw, const Image* content = nullptr);

struct TiffCodec {
    const char* name;
    uint16_t compression;
    uint16_t predictor;
};
// Every compression the reader takes that this libtiff also writes: none,
// PackBits, LZW, deflate, zstd and LZMA (the last four also with the
// horizontal predictor), JPEG, WebP and LERC.
std::vector<TiffCodec> WritableTiffCodecs();
