// JPEG through libjpeg(-turbo): 8-bit gray, RGB (YCbCr in the file) and CMYK
// (YCCK in the file, Adobe's inverted CMYK undone). The EXIF orientation is
// applied, so the image is read as it is meant to be seen; the resolution
// (EXIF, else JFIF density) and the ICC profile are kept.
//
// libjpeg reports errors through a callback that must not return: it jumps
// back to a setjmp. The functions that call setjmp own no C++ objects.
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "cli/Exif.h"
#include "cli/ImageFormats.h"

namespace {
struct JpegErrorState {
    jpeg_error_mgr manager;  // first, so the library's pointer is also ours
    jmp_buf jump;
    std::string message;
    enum { Damaged, TooManyScans, Stopped } ending = Damaged;
};

// libjpeg calls it before each step of its input: every few rows of every
// scan, and every row it gives out.
struct JpegProgress {
    jpeg_progress_mgr manager;  // first, as above
    bool (*stopRequested)();
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
    auto* state = reinterpret_cast<JpegErrorState*>(info->err);
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    state->message = text;
    std::longjmp(state->jump, 1);
}

// libjpeg goes on after data runs out, filling the rest with gray: that is a
// damaged file, not a picture. Other warnings (stray bytes between markers,
// common in cameras' files) are ignored.
void OnJpegMessage(j_common_ptr info, int level) {
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        OnJpegError(info);
}

void OnJpegProgress(j_common_ptr info) {
    auto* state = reinterpret_cast<JpegErrorState*>(info->err);
    const auto* progress = reinterpret_cast<const JpegProgress*>(info->progress);
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        state->ending = JpegErrorState::TooManyScans;
        std::longjmp(state->jump, 1);
    }
    if (progress->stopRequested != nullptr && progress->stopRequested()) {
        state->ending = JpegErrorState::Stopped;
        std::longjmp(state->jump, 1);
    }
}

// A JPEG codes at most about 512 samples in a byte (one- and two-bit codes
// per 8 x 8 block), within kDeflateExpansion.

bool ReadJpegGuarded(FILE* file, jpeg_decompress_struct* info, JpegErrorState* state, JpegProgress* progress,
                     Image* image, std::string* error) {
    info->err = jpeg_std_error(&state->manager);
    state->manager.error_exit = OnJpegError;
    state->manager.emit_message = OnJpegMessage;
    if (setjmp(state->jump)) {
        jpeg_destroy_decompress(info);
        switch (state->ending) {
            case JpegErrorState::TooManyScans:
                *error = "progressive JPEGs of more than " + std::to_string(kMaxJpegScans) + " scans are not supported";
                break;
            case JpegErrorState::Stopped: *error = "cancelled"; break;
            default: *error = "not a readable JPEG file: " + state->message;
        }
        return false;
    }
    jpeg_create_decompress(info);
    progress->manager.progress_monitor = OnJpegProgress;
    info->progress = &progress->manager;
    jpeg_stdio_src(info, file);
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);  // EXIF
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);  // ICC profile chunks
    jpeg_read_header(info, TRUE);

    int components = 0;
    ColourModel model = ColourModel::Gray;
    switch (info->jpeg_color_space) {
        case JCS_GRAYSCALE: components = 1, model = ColourModel::Gray, info->out_color_space = JCS_GRAYSCALE; break;
        case JCS_YCbCr:
        case JCS_RGB: components = 3, model = ColourModel::Rgb, info->out_color_space = JCS_RGB; break;
        case JCS_CMYK:
        case JCS_YCCK: components = 4, model = ColourModel::Cmyk, info->out_color_space = JCS_CMYK; break;
        default: break;
    }
    if (components == 0 || info->data_precision != 8) {
        jpeg_destroy_decompress(info);
        *error = components == 0 ? "this JPEG colour space is not supported (only gray, RGB and CMYK are)"
                                 : "only 8-bit JPEG images are supported";
        return false;
    }
    if (!CheckImageSize(info->image_width, info->image_height, components, 8, error)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    const uint64_t sampleBytes = uint64_t(info->image_width) * info->image_height * components;
    struct stat about;
    if (sampleBytes > kLargeImageBytes && fstat(fileno(file), &about) == 0 &&
        uint64_t(about.st_size) * kDeflateExpansion < sampleBytes) {
        jpeg_destroy_decompress(info);
        *error = TooSmallMessage("damaged JPEG file", info->image_width, info->image_height);
        return false;
    }

    image->format = FileFormat::Jpeg;
    image->model = model;
    image->width = int(info->image_width);
    image->height = int(info->image_height);
    image->channels = image->colourChannels = components;
    image->bitsPerSample = 8;
    if (info->saw_JFIF_marker && (info->density_unit == 1 || info->density_unit == 2) && info->X_density > 0) {
        const double perInch = info->density_unit == 1 ? 1.0 : 2.54;
        image->hasResolution = true;
        image->xDpi = info->X_density * perInch;
        image->yDpi = (info->Y_density > 0 ? info->Y_density : info->X_density) * perInch;
    }
    ExifFacts exif;
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0)
            continue;
        exif = ParseExif(marker->data, marker->data_length);
        break;
    }
    if (exif.hasResolution) {
        image->hasResolution = true;
        image->xDpi = exif.xDpi;
        image->yDpi = exif.yDpi;
    }
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(info, &icc, &iccLength)) {
        image->iccProfile.assign(icc, icc + iccLength);
        std::free(icc);
    }

    jpeg_start_decompress(info);
    const size_t rowBytes = ImageRowBytes(*image);
    SizePixels(&image->pixels, rowBytes * image->height);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = image->pixels.data() + size_t(info->output_scanline) * rowBytes;
        jpeg_read_scanlines(info, &row, 1);
    }
    // Adobe's CMYK JPEGs store 255 for no ink; the image keeps ink amounts.
    if (model == ColourModel::Cmyk && info->saw_Adobe_marker)
        for (uint8_t& sample : image->pixels) sample = uint8_t(255 - sample);
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    ApplyOrientation(exif.orientation, image);
    return true;
}

bool WriteJpegGuarded(FILE* file, const Image& image, jpeg_compress_struct* info, JpegErrorState* state,
                      std::vector<uint8_t>* rowHolder, const std::vector<uint8_t>* exif, std::string* error) {
    std::vector<uint8_t>& row = *rowHolder;
    info->err = jpeg_std_error(&state->manager);
    state->manager.error_exit = OnJpegError;
    if (setjmp(state->jump)) {
        jpeg_destroy_compress(info);
        *error = state->message;
        return false;
    }
    jpeg_create_compress(info);
    jpeg_stdio_dest(info, file);
    info->image_width = JDIMENSION(image.width);
    info->image_height = JDIMENSION(image.height);
    info->input_components = image.channels;
    info->in_color_space = image.model == ColourModel::Cmyk  ? JCS_CMYK
                           : image.model == ColourModel::Rgb ? JCS_RGB
                                                             : JCS_GRAYSCALE;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, image.quality > 0 ? image.quality : kDefaultJpegQuality, TRUE);
    // No chroma subsampling: a halftone's coloured dots are as fine as its black ones.
    for (int c = 0; c < info->num_components; ++c)
        info->comp_info[c].h_samp_factor = info->comp_info[c].v_samp_factor = 1;
    if (image.hasResolution && info->write_JFIF_header) {
        info->density_unit = 1;
        info->X_density = UINT16(image.xDpi < 65535.0 ? image.xDpi + 0.5 : 65535.0);
        info->Y_density = UINT16(image.yDpi < 65535.0 ? image.yDpi + 0.5 : 65535.0);
    }
    jpeg_start_compress(info, TRUE);
    if (!exif->empty()) jpeg_write_marker(info, JPEG_APP0 + 1, exif->data(), unsigned(exif->size()));
    if (!image.iccProfile.empty())
        jpeg_write_icc_profile(info, image.iccProfile.data(), unsigned(image.iccProfile.size()));
    const size_t rowBytes = row.size();
    const bool invert = image.model == ColourModel::Cmyk;  // libjpeg writes the Adobe marker for CMYK
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* source = image.pixels.data() + size_t(y) * rowBytes;
        // libjpeg only reads the rows it is given.
        JSAMPROW pointer = const_cast<JSAMPROW>(source);
        if (invert) {
            for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(255 - source[i]);
            pointer = row.data();
        }
        jpeg_write_scanlines(info, &pointer, 1);
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return true;
}
}  // namespace

bool ReadJpeg(FILE* file, Image* image, std::string* error, bool (*stopRequested)()) {
    jpeg_decompress_struct info{};
    JpegErrorState state;
    JpegProgress progress{};
    progress.stopRequested = stopRequested;
    return ReadJpegGuarded(file, &info, &state, &progress, image, error);
}

bool WriteJpeg(FILE* file, const Image& image, std::string* error) {
    jpeg_compress_struct info{};
    JpegErrorState state;
    std::vector<uint8_t> row(ImageRowBytes(image));
    const std::vector<uint8_t> exif =
        image.hasResolution ? ExifResolution(image.xDpi, image.yDpi) : std::vector<uint8_t>();
    return WriteJpegGuarded(file, image, &info, &state, &row, &exif, error);
}
