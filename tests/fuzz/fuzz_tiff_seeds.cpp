// Writes seeds for fuzz_read_tiff that libtiff itself makes, into the folder
// given: a 16 x 16 RGB image in one strip in every codec the reader takes
// and this libtiff writes, and beside them 16-bit gray with alpha behind a
// predictor, separate planes, one tile and a turned image.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/cli/TiffFixture.h"

namespace {
// Rows and columns that differ, with noise, so that every codec has work.
Image SeedImage(int channels, int bits, int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.bitsPerSample = bits;
    image.pixels.resize(ImageRowBytes(image) * size_t(height));
    uint32_t seed = 1u;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        image.pixels[i] = uint8_t(i * 7 / 3 + ((seed >> 16) & 7u));
    }
    return image;
}

RawTiff OneStrip(const Image& image, uint16_t photometric, uint16_t compression, uint16_t predictor) {
    RawTiff raw;
    raw.photometric = photometric;
    raw.bits = uint16_t(image.bitsPerSample);
    raw.samples = uint16_t(image.channels);
    raw.compression = compression;
    raw.predictor = predictor;
    raw.width = uint32_t(image.width);
    raw.height = raw.rowsPerStrip = uint32_t(image.height);
    return raw;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_tiff_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0777);
    TIFFSetWarningHandler(nullptr);
    bool ok = true;
    const Image rgb = SeedImage(3, 8, 16, 16);
    for (const TiffCodec& codec : WritableTiffCodecs())
        ok &= WriteRawTiff(folder + "/strip-" + codec.name + ".tif",
                           OneStrip(rgb, PHOTOMETRIC_RGB, codec.compression, codec.predictor), &rgb);

    const Image grayAlpha = SeedImage(2, 16, 16, 16);
    ok &= WriteRawTiff(folder + "/gray-alpha16-deflate-predictor.tif",
                       OneStrip(grayAlpha, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL),
                       &grayAlpha);
    RawTiff planes = OneStrip(rgb, PHOTOMETRIC_RGB, COMPRESSION_ZSTD, PREDICTOR_NONE);
    planes.planar = PLANARCONFIG_SEPARATE;
    ok &= WriteRawTiff(folder + "/planes-zstd.tif", planes, &rgb);
    RawTiff tile = OneStrip(rgb, PHOTOMETRIC_RGB, COMPRESSION_LZMA, PREDICTOR_NONE);
    tile.tileWidth = tile.tileHeight = 16;
    ok &= WriteRawTiff(folder + "/tile-lzma.tif", tile, &rgb);
    const Image wide = SeedImage(3, 8, 16, 8);
    RawTiff turned = OneStrip(wide, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, PREDICTOR_NONE);
    turned.orientation = ORIENTATION_RIGHTTOP;
    ok &= WriteRawTiff(folder + "/turned-packbits.tif", turned, &wide);
    if (!ok) std::fprintf(stderr, "fuzz_tiff_seeds: libtiff refused a seed\n");
    return ok ? 0 : 1;
}
