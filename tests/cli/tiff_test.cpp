// TIFF files as other programs write them: one strip or strips of thousands
// of rows in every codec, headers that promise far more than their data
// gives, and the orientation tag.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ImageFormats.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/TiffFixture.h"

void PrintTo(const TiffCodec& codec, std::ostream* out) { *out << codec.name; }

namespace {
using Tiff = CliTest;

// An 8-bit RGB image whose rows and columns all differ: ramps in each
// channel with a little noise, so that it compresses as photographs do.
Image RampImage(int width, int height) {
    Image image = MakeImage(FileFormat::Tiff, ColourModel::Rgb, 3, 8, width, height);
    uint32_t seed = 7u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t noise = (seed >> 16) & 3u;
            SetSample(&image, x, y, 0, (uint32_t(x) * 255u / uint32_t(width) + noise) & 255u);
            SetSample(&image, x, y, 1, (uint32_t(y) * 255u / uint32_t(height) + noise) & 255u);
            SetSample(&image, x, y, 2, (uint32_t(x + y) / 24u + noise) & 255u);
        }
    return image;
}

RawTiff RawOf(const Image& image, const TiffCodec& codec, uint32_t rowsPerStrip) {
    RawTiff raw;
    raw.photometric = image.model == ColourModel::Rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    raw.bits = uint16_t(image.bitsPerSample);
    raw.samples = uint16_t(image.channels);
    raw.compression = codec.compression;
    raw.predictor = codec.predictor;
    raw.width = uint32_t(image.width);
    raw.height = uint32_t(image.height);
    raw.rowsPerStrip = rowsPerStrip;
    return raw;
}

// The largest difference between two images' samples; -1 when their layouts differ.
int LargestDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.size() != b.pixels.size())
        return -1;
    int largest = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) largest = std::max(largest, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return largest;
}

// JPEG is the one lossy codec: at quality 100 it stays within a few levels.
int Tolerance(const TiffCodec& codec) { return codec.compression == COMPRESSION_JPEG ? 6 : 0; }

class TiffCodecs : public Tiff, public ::testing::WithParamInterface<TiffCodec> {};

// Strips holding far more than the reader once decoded ahead of the rest (16
// MiB): one strip of 36 MB, and strips of 3000 rows as ImageMagick writes a
// 4000 x 6000 image. Every codec, with and without a predictor.
TEST_P(TiffCodecs, StripsOfAnySizeReadBackAsWritten) {
    const TiffCodec codec = GetParam();
    struct Shape {
        int width, height;
        uint32_t rowsPerStrip;
    };
    for (const Shape shape : {Shape{4000, 3000, 3000}, Shape{4000, 6000, 3000}}) {
        const Image source = RampImage(shape.width, shape.height);
        const std::string path = File("strips.tif");
        ASSERT_TRUE(WriteRawTiff(path, RawOf(source, codec, shape.rowsPerStrip), &source));
        Image read;
        std::string error;
        ASSERT_TRUE(ReadImage(path, &read, &error)) << shape.height << " rows: " << error;
        const int difference = LargestDifference(read, source);
        EXPECT_GE(difference, 0) << shape.height << " rows";
        EXPECT_LE(difference, Tolerance(codec)) << shape.height << " rows";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, TiffCodecs, ::testing::ValuesIn(WritableTiffCodecs()),
                         [](const ::testing::TestParamInfo<TiffCodec>& info) { return std::string(info.param.name); });

// A flat image with a few marks compresses far past what the file's size
// would account for with deflate: its rows are made as they decode, in every
// layout (one strip, one tile as large as the image, separate planes).
TEST_F(Tiff, ImagesThatCompressFarBeyondDeflateReadWhole) {
    Image source = MakeImage(FileFormat::Tiff, ColourModel::Gray, 2, 8, 4000, 6000);
    std::fill(source.pixels.begin(), source.pixels.end(), uint8_t(200));
    for (int y = 0; y < source.height; ++y) SetSample(&source, (y * 7) % source.width, y, y % 2, 0);
    struct Case {
        const char* name;
        uint16_t compression;
        uint16_t planar;
        bool tiled;  // one tile as large as the image
    };
    const Case cases[] = {{"zstd strip", COMPRESSION_ZSTD, PLANARCONFIG_CONTIG, false},
                          {"lzma strip", COMPRESSION_LZMA, PLANARCONFIG_CONTIG, false},
                          {"zstd tile", COMPRESSION_ZSTD, PLANARCONFIG_CONTIG, true},
                          {"zstd planes", COMPRESSION_ZSTD, PLANARCONFIG_SEPARATE, false},
                          {"zstd tiled planes", COMPRESSION_ZSTD, PLANARCONFIG_SEPARATE, true}};
    for (const Case& c : cases) {
        RawTiff raw = RawOf(source, {c.name, c.compression, PREDICTOR_NONE}, uint32_t(source.height));
        raw.planar = c.planar;
        if (c.tiled) raw.tileWidth = raw.width, raw.tileHeight = raw.height;
        const std::string path = File("flat.tif");
        ASSERT_TRUE(WriteRawTiff(path, raw, &source)) << c.name;
        ASSERT_LT(uint64_t(FileBytes(path).size()) * kDeflateExpansion, source.pixels.size()) << c.name;
        const Image read = LoadImage(path);
        EXPECT_EQ(LargestDifference(read, source), 0) << c.name;
    }
}

// The most memory reading `path` in a child process adds to what this
// process holds, in megabytes; `read` tells whether the read succeeded.
long ReadingMegabytes(const std::string& path, bool* read) {
    long pageKilobytes = sysconf(_SC_PAGESIZE) / 1024, residentPages = 0, ignored = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld %ld", &ignored, &residentPages) != 2) residentPages = 0;
    if (statm != nullptr) std::fclose(statm);
    const pid_t child = fork();
    if (child == 0) {
        Image image;
        std::string error;
        _exit(ReadImage(path, &image, &error) ? 0 : 3);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return -1;
    *read = WEXITSTATUS(status) == 0;
    // The child may hold less than this process: it maps the files it reads
    // anew.
    return std::max(0L, usage.ru_maxrss - residentPages * pageKilobytes) / 1024;
}

// What libtiff stores for 400 black rows of a 16384-pixel-wide RGB image in
// `compression`: a real stream of kilobytes that gives 20 MB, more than the
// reader once decoded ahead, and far short of a 16384 x 16384 image.
std::string RawFirstRows(const std::string& path, uint16_t compression) {
    RawTiff raw;
    raw.compression = compression;
    raw.width = 16384;
    raw.height = raw.rowsPerStrip = 400;
    if (!WriteRawTiff(path, raw)) return "";
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return "";
    std::string bytes(size_t(TIFFRawStripSize(tiff, 0)), '\0');
    if (TIFFReadRawStrip(tiff, 0, &bytes[0], tmsize_t(bytes.size())) < 0) bytes.clear();
    TIFFClose(tiff);
    return bytes;
}

// A 16384 x 16384 RGB TIFF of one strip or tile (per plane), opened for
// them to be written.
TIFF* OpenPromisingTiff(const std::string& path, uint16_t compression, bool tiled, uint16_t planar) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return nullptr;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 16384u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 16384u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16384u);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16384u);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16384u);
    }
    return tiff;
}

// The same whose every strip or tile is `data`.
void WritePromisingTiff(const std::string& path, uint16_t compression, bool tiled, uint16_t planar,
                        const std::string& data) {
    TIFF* tiff = OpenPromisingTiff(path, compression, tiled, planar);
    ASSERT_NE(tiff, nullptr);
    const uint32_t pieces = planar == PLANARCONFIG_SEPARATE ? 3 : 1;
    for (uint32_t piece = 0; piece < pieces; ++piece) {
        void* bytes = const_cast<char*>(data.data());
        if (tiled) TIFFWriteRawTile(tiff, piece, bytes, tmsize_t(data.size()));
        else TIFFWriteRawStrip(tiff, piece, bytes, tmsize_t(data.size()));
    }
    TIFFClose(tiff);
}

// The same with separate planes in strips, the first a whole plane of zeros
// (kilobytes of zstd) and the others damaged.
void WriteOnePlaneTiff(const std::string& path) {
    TIFF* tiff = OpenPromisingTiff(path, COMPRESSION_ZSTD, false, PLANARCONFIG_SEPARATE);
    ASSERT_NE(tiff, nullptr);
    const std::vector<uint8_t> row(16384, 0);
    for (uint32_t y = 0; y < 16384; ++y) ASSERT_GE(TIFFWriteScanline(tiff, const_cast<uint8_t*>(row.data()), y, 0), 0);
    ASSERT_NE(TIFFFlushData(tiff), 0);  // the plane's last rows, before the raw strips
    char damaged[64] = "not a zstd frame";
    TIFFWriteRawStrip(tiff, 1, damaged, sizeof damaged);
    TIFFWriteRawStrip(tiff, 2, damaged, sizeof damaged);
    TIFFClose(tiff);
}

// Kilobytes that promise 805 MB of pixels (a real stream of the first rows,
// or one whole plane and damaged others) are refused as unreadable after
// little memory: the rows are made only as they decode, whatever the codec's
// expansion. Before, zstd and LZMA had no bound, and the whole image was
// reserved and zeroed once the start of the last strip had decoded.
TEST_F(Tiff, HeadersPromisingFarMoreThanTheDataGivesCostLittleMemory) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
    };
    const std::string zstd = RawFirstRows(File("zstd-start.tif"), COMPRESSION_ZSTD);
    const std::string lzma = RawFirstRows(File("lzma-start.tif"), COMPRESSION_LZMA);
    const std::string deflate = RawFirstRows(File("deflate-start.tif"), COMPRESSION_ADOBE_DEFLATE);
    ASSERT_FALSE(zstd.empty() || lzma.empty() || deflate.empty());
    // Deflate within its bound: 805 MB from 1 MB of damaged data.
    const std::string damagedMegabyte = deflate + std::string(size_t(1) << 20, '\x5a');
    const Case cases[] = {
        {"zstd strip", [&](const std::string& p) { WritePromisingTiff(p, COMPRESSION_ZSTD, false, PLANARCONFIG_CONTIG, zstd); }},
        {"lzma strip", [&](const std::string& p) { WritePromisingTiff(p, COMPRESSION_LZMA, false, PLANARCONFIG_CONTIG, lzma); }},
        {"zstd tile", [&](const std::string& p) { WritePromisingTiff(p, COMPRESSION_ZSTD, true, PLANARCONFIG_CONTIG, zstd); }},
        {"zstd tiled planes", [&](const std::string& p) { WritePromisingTiff(p, COMPRESSION_ZSTD, true, PLANARCONFIG_SEPARATE, zstd); }},
        {"zstd first plane only", WriteOnePlaneTiff},
        {"deflate strip", [&](const std::string& p) {
             WritePromisingTiff(p, COMPRESSION_ADOBE_DEFLATE, false, PLANARCONFIG_CONTIG, damagedMegabyte);
         }},
    };
    for (const Case& c : cases) {
        const std::string path = File("promising.tif");
        c.write(path);
        bool read = true;
        const long megabytes = ReadingMegabytes(path, &read);
        EXPECT_FALSE(read) << c.name;
        EXPECT_GE(megabytes, 0) << c.name;
        EXPECT_LT(megabytes, 200) << c.name;  // a quarter of the image, sanitizers' shadow included
        const RunResult run = RunTool({"--quiet", path, File("out.png")});
        EXPECT_EQ(run.code, kExitBadInput) << c.name;
        EXPECT_NE(run.errors.find("the TIFF image data cannot be read"), std::string::npos) << c.name << ": " << run.errors;
    }
}

// A row is made whole: a 147-byte file whose one row would be 2 GB (34675
// pixels of 32766 16-bit samples, its data missing) is refused before it is made.
TEST_F(Tiff, ARowTheFileCannotAccountForIsRefusedFirst) {
    static const char kBytes[] =
        "\x49\x49\x2a\x00\x08\x00\x00\x00\x0b\x00\x00\x01\x03\x00\x01\x00\x00\x00\x01\x73\x87\x00\x01\x01"
        "\x03\x00\x01\x00\x00\x00\x01\x02\x00\x00\x02\x01\x03\x00\x01\x00\x00\x00\x10\x00\x00\x00\x03\x01"
        "\x03\x00\x01\x00\x00\x00\x01\x40\x00\x00\x06\x01\x03\x00\x01\x00\x00\x00\x02\x00\x00\x00\x11\x01"
        "\x04\x00\x01\x00\x00\x00\x92\x00\x00\x00\x15\x01\x03\x00\x01\x00\x00\x00\xfe\x7f\x00\x00\x00\x00"
        "\x00\x00\x01\x00\x00\x04\x00\x01\x00\x00\x00\x08\x00\x00\x00\x1c\x01\x03\x00\x01\x00\x00\x00\x01"
        "\x00\x00\x00\x52\x01\x03\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04"
        "\x05\x06\x07";
    const std::string path = File("wide-row.tif");
    {
        std::ofstream file(path, std::ios::binary);
        file.write(kBytes, sizeof kBytes - 1);
    }
    bool read = true;
    const long megabytes = ReadingMegabytes(path, &read);
    EXPECT_FALSE(read);
    EXPECT_GE(megabytes, 0);
    EXPECT_LT(megabytes, 200);
    const RunResult run = RunTool({"--quiet", path, File("out.png")});
    EXPECT_EQ(run.code, kExitBadInput);
    EXPECT_NE(run.errors.find("damaged TIFF file"), std::string::npos) << run.errors;
}

// The ways an orientation turns the stored image, from two moves: a quarter
// turn clockwise and a mirror left to right.
Image TurnedClockwise(const Image& image) {
    Image turned = image;
    std::swap(turned.width, turned.height);
    for (int y = 0; y < turned.height; ++y)
        for (int x = 0; x < turned.width; ++x)
            for (int c = 0; c < image.channels; ++c) SetSample(&turned, x, y, c, Sample(image, y, image.height - 1 - x, c));
    return turned;
}

Image Mirrored(const Image& image) {
    Image mirrored = image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < image.channels; ++c) SetSample(&mirrored, x, y, c, Sample(image, image.width - 1 - x, y, c));
    return mirrored;
}

// Orientation n: where the stored first row and first column are to be seen
// (TIFF's definition), as quarter turns then a mirror.
Image AsSeen(const Image& stored, int orientation) {
    struct Moves {
        int quarterTurns;
        bool mirror;
    };
    // 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left, 5 left-top,
    // 6 right-top, 7 right-bottom, 8 left-bottom (row 0 side, column 0 side).
    const Moves moves[9] = {{0, false}, {0, false}, {0, true}, {2, false}, {2, true},
                            {1, true},  {1, false}, {3, true}, {3, false}};
    Image seen = stored;
    for (int turn = 0; turn < moves[orientation].quarterTurns; ++turn) seen = TurnedClockwise(seen);
    return moves[orientation].mirror ? Mirrored(seen) : seen;
}

// Every orientation is applied on reading, to 8- and 16-bit samples, and the
// resolutions follow the sides; a run to PNG shows the image as it is meant
// to be seen and a run to TIFF writes orientation 1.
TEST_F(Tiff, OrientationIsAppliedWhenReading) {
    for (const int bits : {8, 16}) {
        // Gray for the column, alpha for the row: every pixel differs.
        Image stored = MakeImage(FileFormat::Tiff, ColourModel::Gray, 2, bits, 64, 32);
        const uint32_t scale = MaxSample(stored) / 255;
        for (int y = 0; y < stored.height; ++y)
            for (int x = 0; x < stored.width; ++x) {
                SetSample(&stored, x, y, 0, uint32_t(x * 4) * scale);
                SetSample(&stored, x, y, 1, uint32_t(y * 8) * scale);
            }
        for (int orientation = 1; orientation <= 8; ++orientation) {
            RawTiff raw = RawOf(stored, {"deflate", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE}, 8);
            raw.orientation = uint16_t(orientation);
            raw.xResolution = 300.0f;
            raw.yResolution = 150.0f;
            const std::string path = File("turned.tif");
            ASSERT_TRUE(WriteRawTiff(path, raw, &stored));
            const Image read = LoadImage(path);
            const Image expected = AsSeen(stored, orientation);
            EXPECT_EQ(read.width, expected.width) << bits << "-bit orientation " << orientation;
            EXPECT_TRUE(read.pixels == expected.pixels) << bits << "-bit orientation " << orientation;
            EXPECT_EQ(read.xDpi, orientation >= 5 ? 150.0 : 300.0) << orientation;
            EXPECT_EQ(read.yDpi, orientation >= 5 ? 300.0 : 150.0) << orientation;
        }
    }
    RawTiff raw = RawOf(RampImage(64, 32), {"none", COMPRESSION_NONE, PREDICTOR_NONE}, 8);
    raw.orientation = ORIENTATION_RIGHTTOP;  // 6: a camera held upright
    raw.xResolution = 300.0f;
    raw.yResolution = 150.0f;
    ASSERT_TRUE(WriteRawTiff(File("camera.tif"), raw));
    ASSERT_EQ(RunTool({"--quiet", File("camera.tif"), File("seen.png")}).code, kExitOk);
    ASSERT_EQ(RunTool({"--quiet", File("camera.tif"), File("seen.tif")}).code, kExitOk);
    const Image png = LoadImage(File("seen.png"));
    EXPECT_EQ(png.width, 32);
    EXPECT_EQ(png.height, 64);
    TIFF* tiff = TIFFOpen(File("seen.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t width = 0, height = 0;
    uint16_t orientation = 0;
    float xRes = 0.0f, yRes = 0.0f;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xRes);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yRes);
    TIFFClose(tiff);
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 64u);
    EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(xRes, 150.0f);
    EXPECT_EQ(yRes, 300.0f);
}
}  // namespace
