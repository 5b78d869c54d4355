#include "tests/cli/TiffFixture.h"

#include <cstring>

namespace {
// Lossless where the codec can be, and quick: the tests write images of
// tens of megabytes in every codec.
void SetCodecOptions(TIFF* tiff, uint16_t compression) {
    switch (compression) {
        case COMPRESSION_ADOBE_DEFLATE: TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1); break;
        case COMPRESSION_ZSTD: TIFFSetField(tiff, TIFFTAG_ZSTD_LEVEL, 1); break;
        case COMPRESSION_LZMA: TIFFSetField(tiff, TIFFTAG_LZMAPRESET, 0); break;
        case COMPRESSION_JPEG: TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 100); break;
        case COMPRESSION_WEBP:
            TIFFSetField(tiff, TIFFTAG_WEBP_LOSSLESS, 1);
            TIFFSetField(tiff, TIFFTAG_WEBP_LEVEL, 1);
            break;
        default: break;
    }
}
}  // namespace

bool WriteRawTiff(const std::string& path, const RawTiff& raw, const Image* content) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, raw.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, raw.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, raw.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, raw.samples);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, raw.sampleFormat);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, raw.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, raw.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, raw.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, raw.orientation);
    if (raw.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, raw.predictor);
    SetCodecOptions(tiff, raw.compression);
    if (raw.xResolution > 0.0f) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, raw.xResolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, raw.yResolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    }
    std::vector<uint16_t> colourMap(raw.photometric == PHOTOMETRIC_PALETTE ? size_t(1) << raw.bits : 0, 0);
    if (!colourMap.empty())
        TIFFSetField(tiff, TIFFTAG_COLORMAP, colourMap.data(), colourMap.data(), colourMap.data());
    const int colour = raw.photometric == PHOTOMETRIC_RGB ? 3 : raw.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    std::vector<uint16_t> extra(size_t(raw.samples > colour ? raw.samples - colour : 0), EXTRASAMPLE_UNASSALPHA);
    if (!extra.empty()) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
    const int sampleBytes = raw.bits / 8;
    const int planes = raw.planar == PLANARCONFIG_SEPARATE ? raw.samples : 1;
    const int perPixel = raw.planar == PLANARCONFIG_SEPARATE ? 1 : raw.samples;
    // The pixel data of a piece, one plane at a time when the planes are separate.
    const auto fill = [&](uint8_t* target, uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows, int plane) {
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < columns; ++x)
                for (int s = 0; s < perPixel; ++s) {
                    uint8_t* p = target + ((size_t(y) * columns + x) * perPixel + s) * sampleBytes;
                    const bool inside = x0 + x < raw.width && y0 + y < raw.height;
                    if (content == nullptr || !inside) {
                        std::memset(p, 0, size_t(sampleBytes));
                        continue;
                    }
                    const size_t at = ((size_t(y0 + y) * raw.width + x0 + x) * raw.samples + plane + s) * sampleBytes;
                    std::memcpy(p, content->pixels.data() + at, size_t(sampleBytes));
                }
    };
    bool ok = true;
    if (raw.tileWidth > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, raw.tileWidth);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, raw.tileHeight);
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)));
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t ty = 0; ok && ty < raw.height; ty += raw.tileHeight)
                for (uint32_t tx = 0; ok && tx < raw.width; tx += raw.tileWidth) {
                    fill(tile.data(), tx, ty, raw.tileWidth, raw.tileHeight, plane);
                    ok = TIFFWriteTile(tiff, tile.data(), tx, ty, 0, uint16_t(plane)) >= 0;
                }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, raw.rowsPerStrip);
        std::vector<uint8_t> line(size_t(raw.width) * perPixel * sampleBytes);
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; ok && y < raw.height; ++y) {
                fill(line.data(), 0, y, raw.width, 1, plane);
                ok = TIFFWriteScanline(tiff, line.data(), y, uint16_t(plane)) >= 0;
            }
    }
    TIFFClose(tiff);
    return ok;
}

std::vector<TiffCodec> WritableTiffCodecs() {
    const TiffCodec all[] = {
        {"none", COMPRESSION_NONE, PREDICTOR_NONE},
        {"packbits", COMPRESSION_PACKBITS, PREDICTOR_NONE},
        {"lzw", COMPRESSION_LZW, PREDICTOR_NONE},
        {"lzw_predictor", COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        {"deflate", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE},
        {"deflate_predictor", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
        {"zstd", COMPRESSION_ZSTD, PREDICTOR_NONE},
        {"zstd_predictor", COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL},
        {"lzma", COMPRESSION_LZMA, PREDICTOR_NONE},
        {"lzma_predictor", COMPRESSION_LZMA, PREDICTOR_HORIZONTAL},
        {"jpeg", COMPRESSION_JPEG, PREDICTOR_NONE},
        {"webp", COMPRESSION_WEBP, PREDICTOR_NONE},
        {"lerc", COMPRESSION_LERC, PREDICTOR_NONE},
    };
    std::vector<TiffCodec> codecs;
    for (const TiffCodec& codec : all)
        if (TIFFIsCODECConfigured(codec.compression)) codecs.push_back(codec);
    return codecs;
}
