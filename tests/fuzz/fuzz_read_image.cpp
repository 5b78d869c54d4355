// An image file of any bytes through ReadImage, which picks the reader by the
// file's signature; fuzz_read_png, _tiff, _pnm, _jpeg and _webp are this
// harness with the seeds and dictionary of their format. fuzz_read_stream
// (DOTWISE_FUZZ_STREAM) gives the bytes as a stream through a pipe, seeded
// with every format: the copy that goes as far as the header lets a file
// of its image reach, then the reader. A file that is read must describe a
// buffer that holds it.
#include "cli/ImageIO.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef DOTWISE_FUZZ_STREAM
    MemoryFile file(data, size, true);
#else
    MemoryFile file(data, size);
#endif
    if (!file.ok()) return 0;
    Image image;
    std::string error;
    if (ReadImage(file.path(), &image, &error)) {
        if (image.width <= 0 || image.height <= 0 || image.channels < image.colourChannels ||
            image.pixels.size() != ImageRowBytes(image) * size_t(image.height))
            __builtin_trap();
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        __builtin_trap();  // every refusal has its one-line reason
    }
    return 0;
}
