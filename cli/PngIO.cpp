// PNG through libpng: 8- and 16-bit gray, gray+alpha, RGB and RGBA.
//
// libpng reports errors by longjmp back to a setjmp. The functions that call
// setjmp own no C++ objects: their callers hold them and pass pointers.
#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstring>

#include "cli/ImageFormats.h"

namespace {
struct PngErrorState {
    std::string message;
};

void OnPngError(png_structp png, png_const_charp message) {
    static_cast<PngErrorState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

constexpr uint64_t kMaxDeflateRatio = 1032;

// PNG stores 16-bit samples big-endian; the image keeps them in native order.
void BigEndianToNative16(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint16_t value = uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        std::memcpy(bytes + 2 * i, &value, 2);
    }
}

void NativeToBigEndian16(const uint8_t* source, uint8_t* target, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t value;
        std::memcpy(&value, source + 2 * i, 2);
        target[2 * i] = uint8_t(value >> 8);
        target[2 * i + 1] = uint8_t(value & 0xFF);
    }
}

int ColourTypeFor(int channels) {
    switch (channels) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}
bool ReadPngGuarded(FILE* file, Image* image, std::vector<png_bytep>* rowsHolder, PngErrorState* errorState,
                    std::string* error) {
    std::vector<png_bytep>& rows = *rowsHolder;
    PngErrorState& state = *errorState;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "not a readable PNG file: " + state.message;
        return false;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    const char* refusal = nullptr;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        refusal = "palette (indexed-colour) PNG images are not supported; convert the image to RGB first";
    else if (bitDepth != 8 && bitDepth != 16)
        refusal = "only 8- and 16-bit PNG images are supported (this one has fewer bits per sample)";
    const int channels = png_get_channels(png, info);
    if (refusal != nullptr || !CheckImageSize(width, height, channels, bitDepth, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (refusal != nullptr) *error = refusal;
        return false;
    }
    // Deflate packs at most 1032 bytes into one, so a file too small to hold
    // the samples its header promises is damaged: refuse it before reserving them.
    struct stat about;
    const uint64_t sampleBytes = uint64_t(width) * height * channels * (bitDepth / 8);
    if (fstat(fileno(file), &about) == 0 && S_ISREG(about.st_mode) &&
        uint64_t(about.st_size) * kMaxDeflateRatio < sampleBytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "damaged PNG file: it is too small to hold the " + std::to_string(width) + " x " +
                 std::to_string(height) + " image its header gives";
        return false;
    }

    image->format = FileFormat::Png;
    image->width = int(width);
    image->height = int(height);
    image->channels = channels;
    image->colourChannels = channels >= 3 ? 3 : 1;
    image->model = channels >= 3 ? ColourModel::Rgb : ColourModel::Gray;
    image->bitsPerSample = bitDepth;

    png_uint_32 physX = 0, physY = 0;
    int physUnit = 0;
    if (png_get_pHYs(png, info, &physX, &physY, &physUnit)) {
        image->pngHasPhys = true;
        image->pngPhysX = physX;
        image->pngPhysY = physY;
        image->pngPhysUnit = physUnit;
        // Pixels per metre; a unit of 0 gives only the aspect ratio.
        if (physUnit == PNG_RESOLUTION_METER && physX > 0) {
            image->hasResolution = true;
            image->xDpi = double(physX) * 0.0254;
            image->yDpi = double(physY > 0 ? physY : physX) * 0.0254;
        }
    }

    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, nullptr, nullptr, &key) && key != nullptr) {
        image->pngHasColourKey = true;
        image->pngKeyGray = key->gray;
        image->pngKeyRed = key->red;
        image->pngKeyGreen = key->green;
        image->pngKeyBlue = key->blue;
    }

    png_charp iccName = nullptr;
    int iccCompression = 0;
    png_bytep iccData = nullptr;
    png_uint_32 iccLength = 0;
    if (png_get_iCCP(png, info, &iccName, &iccCompression, &iccData, &iccLength)) {
        image->iccName = iccName;
        image->iccProfile.assign(iccData, iccData + iccLength);
    }

    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = ImageRowBytes(*image);
    image->pixels.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image->pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    if (bitDepth == 16) BigEndianToNative16(image->pixels.data(), image->pixels.size() / 2);
    return true;
}

bool WritePngGuarded(FILE* file, const Image& image, std::vector<uint8_t>* rowHolder, PngErrorState* errorState,
                     std::string* error) {
    std::vector<uint8_t>& row = *rowHolder;
    PngErrorState& state = *errorState;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = state.message;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), image.bitsPerSample,
                 ColourTypeFor(image.channels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (image.pngHasPhys) png_set_pHYs(png, info, image.pngPhysX, image.pngPhysY, image.pngPhysUnit);
    png_color_16 key = {};
    key.gray = image.pngKeyGray;
    key.red = image.pngKeyRed;
    key.green = image.pngKeyGreen;
    key.blue = image.pngKeyBlue;
    if (image.pngHasColourKey) png_set_tRNS(png, info, nullptr, 0, &key);
    if (!image.iccProfile.empty())
        png_set_iCCP(png, info, image.iccName.empty() ? "ICC profile" : image.iccName.c_str(),
                     PNG_COMPRESSION_TYPE_BASE, image.iccProfile.data(), png_uint_32(image.iccProfile.size()));
    png_write_info(png, info);
    const size_t rowBytes = row.size();
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* source = image.pixels.data() + size_t(y) * rowBytes;
        if (image.bitsPerSample == 16)
            NativeToBigEndian16(source, row.data(), rowBytes / 2);
        else
            std::memcpy(row.data(), source, rowBytes);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace

bool ReadPng(FILE* file, Image* image, std::string* error) {
    PngErrorState state;
    std::vector<png_bytep> rows;
    return ReadPngGuarded(file, image, &rows, &state, error);
}

bool WritePng(FILE* file, const Image& image, std::string* error) {
    PngErrorState state;
    std::vector<uint8_t> row(ImageRowBytes(image));
    return WritePngGuarded(file, image, &row, &state, error);
}
