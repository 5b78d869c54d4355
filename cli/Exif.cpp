#include "cli/Exif.h"

#include <cstring>
#include <utility>

namespace {
struct ExifReader {
    const uint8_t* data;  // the TIFF structure after "Exif\0\0"
    size_t size;
    bool bigEndian;
    bool Read16(size_t at, uint32_t* value) const {
        if (at > size || size - at < 2) return false;
        *value = bigEndian ? uint32_t(data[at] << 8 | data[at + 1]) : uint32_t(data[at + 1] << 8 | data[at]);
        return true;
    }
    bool Read32(size_t at, uint32_t* value) const {
        uint32_t high = 0, low = 0;
        if (!Read16(at, bigEndian ? &high : &low) || !Read16(at + 2, bigEndian ? &low : &high)) return false;
        *value = high << 16 | low;
        return true;
    }
    bool ReadRational(size_t at, double* value) const {
        uint32_t numerator = 0, denominator = 0;
        if (!Read32(at, &numerator) || !Read32(at + 4, &denominator) || denominator == 0) return false;
        *value = double(numerator) / double(denominator);
        return true;
    }
};

}  // namespace

TiffTags ParseTiffTags(const uint8_t* data, size_t size) {
    TiffTags tags;
    if (size < 8 || (data[0] != 'M' && data[0] != 'I') || data[1] != data[0]) return tags;
    ExifReader tiff{data, size, data[0] == 'M'};
    uint32_t magic = 0, ifd = 0, count = 0;
    if (!tiff.Read16(2, &magic) || magic != 42 || !tiff.Read32(4, &ifd) || !tiff.Read16(ifd, &count)) return tags;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        uint32_t tag = 0, type = 0, length = 0, value = 0, offset = 0;
        if (!tiff.Read16(entry, &tag) || !tiff.Read16(entry + 2, &type) || !tiff.Read32(entry + 4, &length) ||
            !tiff.Read16(entry + 8, &value) || !tiff.Read32(entry + 8, &offset))
            break;
        if (tag == 0x0112 && type == 3 && value >= 1 && value <= 8) tags.orientation = int(value);
        if (tag == 0x011A && type == 5) tiff.ReadRational(offset, &tags.xResolution);
        if (tag == 0x011B && type == 5) tiff.ReadRational(offset, &tags.yResolution);
        if (tag == 0x0128 && type == 3) tags.resolutionUnit = int(value);
        // Short or long; the first value where there are several (BitsPerSample).
        const uint32_t number = type == 4 && length == 1 ? offset : type == 3 && length <= 2 ? value : 0;
        if (tag == 0x0100) tags.width = number;
        if (tag == 0x0101) tags.height = number;
        if (tag == 0x0115 && number > 0) tags.samples = number;
        if (tag == 0x0103 && number > 0) tags.compression = number;
        if (tag == 0x0106) tags.photometric = int(number);
        if (tag == 0x011C) tags.planar = number;
        if (tag == 0x0102) {
            uint32_t first = 0;
            tags.bits = length <= 2 ? value : tiff.Read16(offset, &first) ? first : 0;
        }
        if (tag == 0x8773 && type == 7 && length > 4 && offset <= size && length <= size - offset) {
            tags.iccOffset = offset;
            tags.iccLength = length;
        }
    }
    return tags;
}

ExifFacts ParseExif(const uint8_t* marker, size_t length) {
    ExifFacts facts;
    if (length < 14 || std::memcmp(marker, "Exif\0\0", 6) != 0) return facts;
    const TiffTags tags = ParseTiffTags(marker + 6, length - 6);
    facts.orientation = tags.orientation;
    const double perInch = tags.resolutionUnit == 2 ? 1.0 : tags.resolutionUnit == 3 ? 2.54 : 0.0;
    if (perInch > 0.0 && tags.xResolution > 0.0) {
        facts.hasResolution = true;
        facts.xDpi = tags.xResolution * perInch;
        facts.yDpi = (tags.yResolution > 0.0 ? tags.yResolution : tags.xResolution) * perInch;
    }
    return facts;
}

std::vector<uint8_t> ExifResolution(double xDpi, double yDpi) {
    std::vector<uint8_t> bytes;
    const auto put16 = [&bytes](uint32_t v) { bytes.push_back(uint8_t(v >> 8)); bytes.push_back(uint8_t(v)); };
    const auto put32 = [&](uint32_t v) { put16(v >> 16); put16(v & 0xFFFF); };
    for (char c : std::string("Exif\0\0MM", 8)) bytes.push_back(uint8_t(c));
    put16(42);
    put32(8);   // IFD0 right after the header
    put16(3);   // entries
    const uint32_t rationals = 8 + 2 + 3 * 12 + 4;
    put16(0x011A), put16(5), put32(1), put32(rationals);
    put16(0x011B), put16(5), put32(1), put32(rationals + 8);
    put16(0x0128), put16(3), put32(1), put32(2u << 16);  // inches, left-justified short
    put32(0);   // no next IFD
    put32(uint32_t(xDpi * 1000.0 + 0.5)), put32(1000);
    put32(uint32_t(yDpi * 1000.0 + 0.5)), put32(1000);
    return bytes;
}

void ApplyOrientation(int orientation, Image* image) {
    if (orientation <= 1 || orientation > 8) return;
    const int w = image->width, h = image->height;
    const bool swaps = orientation >= 5;
    const int outWidth = swaps ? h : w, outHeight = swaps ? w : h;
    const size_t pixelBytes = size_t(image->channels) * size_t(BytesPerFileSample(*image));
    std::vector<uint8_t> turned(image->pixels.size());
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                default: sx = w - 1 - y, sy = x; break;  // 8
            }
            std::memcpy(&turned[(size_t(y) * outWidth + x) * pixelBytes],
                        &image->pixels[(size_t(sy) * w + sx) * pixelBytes], pixelBytes);
        }
    image->pixels.swap(turned);
    image->width = outWidth;
    image->height = outHeight;
    if (swaps) {
        std::swap(image->xDpi, image->yDpi);
        std::swap(image->tiffXRes, image->tiffYRes);
    }
}

