// PNG, TIFF and JPEG on Windows through the Windows Imaging Component, to the
// rules of the Linux build's libpng, libtiff and libjpeg readers: the same
// layouts (PNG gray+alpha, palette and low-bit gray, colour keys; JPEG EXIF
// and TIFF orientation, Adobe CMYK), the same resolution and profile. What
// WIC itself does not report (a PNG's colour type and tRNS, a JPEG's
// markers, a TIFF's orientation and resolution tags) is read from the file's
// own bytes.
#include <windows.h>
// Defines the WIC GUIDs in this file, the only one that uses them.
#include <initguid.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>

#include "cli/Exif.h"
#include "cli/ImageFormats.h"

namespace {
template <typename T>
class ComPointer {
public:
    ComPointer() = default;
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    ~ComPointer() {
        if (pointer != nullptr) pointer->Release();
    }
    T** Out() { return &pointer; }
    T* operator->() const { return pointer; }
    T* Get() const { return pointer; }

private:
    T* pointer = nullptr;
};

// COM for the calling thread as long as the object lives; a thread already
// in another apartment keeps it.
class ComApartment {
public:
    ComApartment() : initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComApartment() {
        if (initialised) CoUninitialize();
    }

private:
    bool initialised;
};

std::string Failure(const char* what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
    return std::string(what) + " (Windows Imaging Component error 0x" + code + ")";
}

bool CreateFactory(ComPointer<IWICImagingFactory>* factory, std::string* error) {
    const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IWICImagingFactory, reinterpret_cast<void**>(factory->Out()));
    if (FAILED(result)) *error = Failure("the Windows Imaging Component is not available", result);
    return SUCCEEDED(result);
}

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t BigEndian16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }


// ---- What the file itself says, beyond what WIC reports.
struct PngFacts {
    int colourType = -1, bitDepth = 0;
    bool hasTransparency = false;  // tRNS
    std::vector<uint8_t> transparency;
    bool hasPhys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = 0;
    std::string iccName;
};

PngFacts ScanPng(const std::vector<uint8_t>& bytes) {
    PngFacts facts;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = BigEndian32(&bytes[at]);
        if (length > bytes.size() - at - 12) break;
        const char* type = reinterpret_cast<const char*>(&bytes[at + 4]);
        const uint8_t* data = &bytes[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            facts.bitDepth = data[8];
            facts.colourType = data[9];
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            facts.hasTransparency = true;
            facts.transparency.assign(data, data + length);
        } else if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9) {
            facts.hasPhys = true;
            facts.physX = BigEndian32(data);
            facts.physY = BigEndian32(data + 4);
            facts.physUnit = data[8];
        } else if (std::memcmp(type, "iCCP", 4) == 0) {
            facts.iccName.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            break;
        }
        at += 12 + size_t(length);
    }
    return facts;
}

struct JpegFacts {
    uint32_t width = 0, height = 0, components = 0;  // from the frame header (SOFn)
    bool jfifDensity = false;
    double xDpi = 0.0, yDpi = 0.0;
    ExifFacts exif;
    std::vector<uint8_t> iccProfile;
};

// The markers before the first scan: JFIF (APP0), EXIF (APP1) and the ICC
// profile's numbered chunks (APP2).
JpegFacts ScanJpeg(const std::vector<uint8_t>& bytes) {
    JpegFacts facts;
    std::vector<std::vector<uint8_t>> chunks;
    bool exifSeen = false;
    for (size_t at = 2; at + 4 <= bytes.size() && bytes[at] == 0xFF;) {
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of image
        const size_t length = BigEndian16(&bytes[at + 2]);
        if (length < 2 || length > bytes.size() - at - 2) break;
        const uint8_t* data = &bytes[at + 4];
        const size_t size = length - 2;
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader && size >= 6) {
            facts.height = BigEndian16(data + 1);
            facts.width = BigEndian16(data + 3);
            facts.components = data[5];
        }
        if (marker == 0xE0 && size >= 12 && std::memcmp(data, "JFIF\0", 5) == 0) {
            const int unit = data[7];
            const int x = BigEndian16(data + 8), y = BigEndian16(data + 10);
            if ((unit == 1 || unit == 2) && x > 0) {
                const double perInch = unit == 1 ? 1.0 : 2.54;
                facts.jfifDensity = true;
                facts.xDpi = x * perInch;
                facts.yDpi = (y > 0 ? y : x) * perInch;
            }
        } else if (marker == 0xE1 && !exifSeen && size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
            exifSeen = true;
            facts.exif = ParseExif(data, size);
        } else if (marker == 0xE2 && size > 14 && std::memcmp(data, "ICC_PROFILE\0", 12) == 0) {
            const int sequence = data[12], count = data[13];
            if (sequence >= 1 && sequence <= count) {
                chunks.resize(size_t(count));
                chunks[size_t(sequence - 1)].assign(data + 14, data + size);
            }
        }
        at += 2 + length;
    }
    for (const std::vector<uint8_t>& chunk : chunks) {
        if (chunk.empty()) return facts;  // a chunk missing: no profile, as libjpeg says
    }
    for (const std::vector<uint8_t>& chunk : chunks) facts.iccProfile.insert(facts.iccProfile.end(), chunk.begin(), chunk.end());
    return facts;
}

// ---- Pixel formats.
struct WicLayout {
    const GUID* format;
    ColourModel model;
    int samples;   // in WIC's pixel
    int channels;  // kept in the image: colour, then alpha
    int bits;
    bool bgr;         // blue first
    bool associated;  // premultiplied alpha
};
const WicLayout kWicLayouts[] = {
    {&GUID_WICPixelFormat8bppGray, ColourModel::Gray, 1, 1, 8, false, false},
    {&GUID_WICPixelFormat16bppGray, ColourModel::Gray, 1, 1, 16, false, false},
    {&GUID_WICPixelFormat24bppBGR, ColourModel::Rgb, 3, 3, 8, true, false},
    {&GUID_WICPixelFormat24bppRGB, ColourModel::Rgb, 3, 3, 8, false, false},
    {&GUID_WICPixelFormat32bppBGR, ColourModel::Rgb, 4, 3, 8, true, false},
    {&GUID_WICPixelFormat32bppBGRA, ColourModel::Rgb, 4, 4, 8, true, false},
    {&GUID_WICPixelFormat32bppRGBA, ColourModel::Rgb, 4, 4, 8, false, false},
    {&GUID_WICPixelFormat32bppPBGRA, ColourModel::Rgb, 4, 4, 8, true, true},
    {&GUID_WICPixelFormat48bppRGB, ColourModel::Rgb, 3, 3, 16, false, false},
    {&GUID_WICPixelFormat64bppRGBA, ColourModel::Rgb, 4, 4, 16, false, false},
    {&GUID_WICPixelFormat64bppPRGBA, ColourModel::Rgb, 4, 4, 16, false, true},
    {&GUID_WICPixelFormat32bppCMYK, ColourModel::Cmyk, 4, 4, 8, false, false},
    {&GUID_WICPixelFormat40bppCMYKAlpha, ColourModel::Cmyk, 5, 5, 8, false, false},
    {&GUID_WICPixelFormat64bppCMYK, ColourModel::Cmyk, 4, 4, 16, false, false},
    {&GUID_WICPixelFormat80bppCMYKAlpha, ColourModel::Cmyk, 5, 5, 16, false, false},
};

const WicLayout* FindLayout(const GUID& format) {
    for (const WicLayout& layout : kWicLayouts)
        if (IsEqualGUID(*layout.format, format)) return &layout;
    return nullptr;
}

int ColourChannelsOf(ColourModel model) { return model == ColourModel::Rgb ? 3 : model == ColourModel::Cmyk ? 4 : 1; }

// The WIC format of gray or RGB samples of `bits`, with opacity or without
// (gray with opacity as RGBA).
const GUID& GrayOrRgbFormat(ColourModel model, int bits, bool alpha) {
    if (bits == 16)
        return alpha                         ? GUID_WICPixelFormat64bppRGBA
               : model == ColourModel::Gray ? GUID_WICPixelFormat16bppGray
                                            : GUID_WICPixelFormat48bppRGB;
    return alpha                         ? GUID_WICPixelFormat32bppBGRA
           : model == ColourModel::Gray ? GUID_WICPixelFormat8bppGray
                                        : GUID_WICPixelFormat24bppBGR;
}
bool HasAlpha(const WicLayout& wic) { return wic.channels > ColourChannelsOf(wic.model); }

// Where channel `channel` of an image of `model` is in WIC's pixel, both
// ways: colour in WIC's order (a gray image's one channel is any of R, G and
// B, which are equal), alpha last.
int WicSampleOf(const WicLayout& wic, ColourModel model, int channel) {
    if (channel >= ColourChannelsOf(model)) return wic.samples - 1;
    if (model == ColourModel::Gray) return 0;
    return wic.bgr && channel < 3 ? 2 - channel : channel;
}

// The frame's pixels in the format of `*wic`, converted when the frame has
// another.
HRESULT CopyPixelsAs(IWICBitmapFrameDecode* frame, const WICPixelFormatGUID& frameFormat, const WicLayout** wic,
                     std::vector<uint8_t>* decoded, size_t* pixelBytes) {
    ComPointer<IWICBitmapSource> converted;
    IWICBitmapSource* source = frame;
    if (!IsEqualGUID(*(*wic)->format, frameFormat)) {
        const HRESULT result = WICConvertBitmapSource(*(*wic)->format, frame, converted.Out());
        if (FAILED(result)) return result;
        source = converted.Get();
    }
    UINT width = 0, height = 0;
    source->GetSize(&width, &height);
    *pixelBytes = size_t((*wic)->samples) * ((*wic)->bits / 8);
    const UINT stride = UINT(size_t(width) * *pixelBytes);
    decoded->assign(size_t(stride) * height, 0);
    return source->CopyPixels(nullptr, stride, UINT(decoded->size()), decoded->data());
}


// What the header promises against what the file can hold, before WIC (which
// may reserve the whole image as it opens the file) sees it: the most bytes
// a stored byte decodes to, for the codecs where that is known.
bool PromisesTooMuch(const std::vector<uint8_t>& bytes, FileFormat format, uint64_t* width, uint64_t* height) {
    uint64_t samples = 0, expansion = kDeflateExpansion;
    if (format == FileFormat::Png && bytes.size() >= 26) {
        *width = BigEndian32(&bytes[16]);
        *height = BigEndian32(&bytes[20]);
        const int colourType = bytes[25];
        const uint64_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
        samples = *width * *height * channels * std::max<uint64_t>(bytes[24], 8) / 8;
    } else if (format == FileFormat::Jpeg) {
        const JpegFacts jpeg = ScanJpeg(bytes);
        *width = jpeg.width;
        *height = jpeg.height;
        samples = *width * *height * jpeg.components;
    } else if (format == FileFormat::Tiff) {
        const TiffTags tags = ParseTiffTags(bytes.data(), bytes.size());
        *width = tags.width;
        *height = tags.height;
        samples = *width * *height * tags.samples * std::max<uint32_t>(tags.bits, 8) / 8;
        expansion = TiffMaxExpansion(tags.compression);
    }
    return expansion > 0 && samples > kLargeImageBytes && uint64_t(bytes.size()) * expansion < samples;
}

bool Decode(IWICImagingFactory* factory, const std::vector<uint8_t>& bytes, FileFormat format, Image* image,
            std::string* error) {
    uint64_t promisedWidth = 0, promisedHeight = 0;
    if (PromisesTooMuch(bytes, format, &promisedWidth, &promisedHeight)) {
        *error = TooSmallMessage("damaged file", promisedWidth, promisedHeight);
        return false;
    }
    ComPointer<IWICStream> stream;
    ComPointer<IWICBitmapDecoder> decoder;
    ComPointer<IWICBitmapFrameDecode> frame;
    HRESULT result = factory->CreateStream(stream.Out());
    if (SUCCEEDED(result))
        result = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
    if (SUCCEEDED(result))
        result = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Out());
    if (SUCCEEDED(result)) result = decoder->GetFrame(0, frame.Out());
    UINT width = 0, height = 0;
    WICPixelFormatGUID pixelFormat = {};
    if (SUCCEEDED(result)) result = frame->GetSize(&width, &height);
    if (SUCCEEDED(result)) result = frame->GetPixelFormat(&pixelFormat);
    if (FAILED(result)) {
        // Wine's TIFF decoder takes neither separate planes nor CMYK with
        // extra channels.
        const TiffTags tags = format == FileFormat::Tiff ? ParseTiffTags(bytes.data(), bytes.size()) : TiffTags();
        *error = Failure(tags.planar == 2 ? "this system's TIFF decoder reads no TIFF in separate planes"
                         : tags.photometric == 5 && tags.samples > 4
                             ? "this system's TIFF decoder reads no CMYK with extra channels"
                             : "not a readable image file",
                         result);
        return false;
    }

    // The layout the Linux build reads, and the WIC format that holds it.
    const PngFacts png = format == FileFormat::Png ? ScanPng(bytes) : PngFacts();
    ColourModel model;
    int channels, bits;
    const WicLayout* wic = FindLayout(pixelFormat);
    const bool pngExpands = format == FileFormat::Png && (png.colourType == 3 || png.bitDepth < 8);
    if (format == FileFormat::Png && png.colourType >= 0) {
        const bool keyToAlpha = pngExpands && png.hasTransparency;
        model = png.colourType == 0 || png.colourType == 4 ? ColourModel::Gray : ColourModel::Rgb;
        channels = png.colourType == 3 ? (keyToAlpha ? 4 : 3)
                   : png.colourType == 4 || png.colourType == 6 ? (model == ColourModel::Gray ? 2 : 4)
                   : model == ColourModel::Gray ? (keyToAlpha ? 2 : 1)
                                                : 3;
        bits = pngExpands ? 8 : png.bitDepth;
    } else if (wic != nullptr) {
        model = wic->model;
        channels = wic->channels;
        bits = wic->bits;
    } else {
        *error = "this image's pixel format is not supported";
        return false;
    }
    if (!CheckImageSize(width, height, channels, bits, error)) return false;
    // WIC's own format when it holds every sample; else one that does.
    const bool alpha = channels > ColourChannelsOf(model);
    const bool holds = wic != nullptr && wic->bits == bits && (!alpha || HasAlpha(*wic)) &&
                       (wic->model == model || (model == ColourModel::Gray && wic->model == ColourModel::Rgb));
    if (!holds) {
        if (model == ColourModel::Cmyk) {
            *error = "this CMYK pixel format is not supported";
            return false;
        }
        wic = FindLayout(GrayOrRgbFormat(model, bits, alpha));
    }
    std::vector<uint8_t> decoded;
    size_t wicPixelBytes = 0;
    result = CopyPixelsAs(frame.Get(), pixelFormat, &wic, &decoded, &wicPixelBytes);
    if (FAILED(result) && model != ColourModel::Cmyk) {
        // Not every WIC converts between every pair of formats (Wine's has no
        // 2-bit gray to 8-bit gray); all of them convert to BGRA.
        wic = FindLayout(bits == 16 ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppBGRA);
        result = CopyPixelsAs(frame.Get(), pixelFormat, &wic, &decoded, &wicPixelBytes);
    }
    if (FAILED(result)) {
        *error = Failure("damaged file: its image data cannot be decoded", result);
        return false;
    }

    image->format = format;
    image->model = model;
    image->width = int(width);
    image->height = int(height);
    image->channels = channels;
    image->colourChannels = ColourChannelsOf(model);
    image->bitsPerSample = bits;
    const int sampleBytesEach = bits / 8;
    SizePixels(&image->pixels, ImageRowBytes(*image) * height);
    const size_t pixels = size_t(width) * height;
    for (int c = 0; c < channels; ++c) {
        const int from = WicSampleOf(*wic, model, c);
        for (size_t i = 0; i < pixels; ++i)
            std::memcpy(&image->pixels[(i * channels + c) * sampleBytesEach],
                        &decoded[i * wicPixelBytes + size_t(from) * sampleBytesEach], size_t(sampleBytesEach));
    }

    // Metadata, as the Linux readers give it.
    if (format == FileFormat::Png) {
        if (png.hasPhys) {
            image->pngHasPhys = true;
            image->pngPhysX = png.physX;
            image->pngPhysY = png.physY;
            image->pngPhysUnit = png.physUnit;
            if (png.physUnit == 1 && png.physX > 0) {
                image->hasResolution = true;
                image->xDpi = double(png.physX) * 0.0254;
                image->yDpi = double(png.physY > 0 ? png.physY : png.physX) * 0.0254;
            }
        }
        if (png.hasTransparency && !pngExpands && (png.colourType == 0 || png.colourType == 2)) {
            const std::vector<uint8_t>& key = png.transparency;
            image->pngHasColourKey = key.size() >= (png.colourType == 0 ? 2u : 6u);
            if (image->pngHasColourKey && png.colourType == 0) image->pngKeyGray = BigEndian16(&key[0]);
            if (image->pngHasColourKey && png.colourType == 2) {
                image->pngKeyRed = BigEndian16(&key[0]);
                image->pngKeyGreen = BigEndian16(&key[2]);
                image->pngKeyBlue = BigEndian16(&key[4]);
            }
        }
        image->iccName = png.iccName;
    } else if (format == FileFormat::Tiff) {
        const TiffTags tags = ParseTiffTags(bytes.data(), bytes.size());
        if (tags.xResolution > 0.0) {
            image->tiffHasResolution = true;
            image->tiffXRes = float(tags.xResolution);
            image->tiffYRes = float(tags.yResolution > 0.0 ? tags.yResolution : tags.xResolution);
            image->tiffResUnit = uint16_t(tags.resolutionUnit);
            const double perInch = tags.resolutionUnit == 2 ? 1.0 : tags.resolutionUnit == 3 ? 2.54 : 0.0;
            if (perInch > 0.0) {
                image->hasResolution = true;
                image->xDpi = double(image->tiffXRes) * perInch;
                image->yDpi = double(image->tiffYRes) * perInch;
            }
        }
        image->tiffCompression = 8;  // written back deflated
        image->tiffExtraSamples.assign(size_t(channels - image->colourChannels), wic->associated ? 1 : 2);
        if (tags.iccLength > 0)
            image->iccProfile.assign(bytes.begin() + long(tags.iccOffset), bytes.begin() + long(tags.iccOffset + tags.iccLength));
        ApplyOrientation(tags.orientation, image);
    } else {
        const JpegFacts jpeg = ScanJpeg(bytes);
        if (jpeg.jfifDensity) {
            image->hasResolution = true;
            image->xDpi = jpeg.xDpi;
            image->yDpi = jpeg.yDpi;
        }
        if (jpeg.exif.hasResolution) {
            image->hasResolution = true;
            image->xDpi = jpeg.exif.xDpi;
            image->yDpi = jpeg.exif.yDpi;
        }
        image->iccProfile = jpeg.iccProfile;
        // WIC's CMYK is ink: its decoder has already undone Adobe's inversion.
        ApplyOrientation(jpeg.exif.orientation, image);
    }
    if (image->iccProfile.empty() && format == FileFormat::Png) {
        ComPointer<IWICColorContext> context;
        UINT count = 0;
        if (SUCCEEDED(factory->CreateColorContext(context.Out())) &&
            SUCCEEDED(frame->GetColorContexts(1, reinterpret_cast<IWICColorContext**>(context.Out()), &count)) && count > 0) {
            UINT size = 0;
            if (SUCCEEDED(context->GetProfileBytes(0, nullptr, &size)) && size > 0) {
                image->iccProfile.resize(size);
                if (FAILED(context->GetProfileBytes(size, image->iccProfile.data(), &size))) image->iccProfile.clear();
            }
        }
    }
    return true;
}

// ---- Writing.
const GUID& ContainerFor(FileFormat format) {
    return format == FileFormat::Png ? GUID_ContainerFormatPng
           : format == FileFormat::Tiff ? GUID_ContainerFormatTiff
                                        : GUID_ContainerFormatJpeg;
}

// The WIC format an image is written in: its own layout, gray+alpha as RGBA.
const GUID& WriteFormatFor(const Image& image) {
    const bool alpha = image.channels > image.colourChannels;
    if (image.model == ColourModel::Cmyk && image.bitsPerSample == 16)
        return alpha ? GUID_WICPixelFormat80bppCMYKAlpha : GUID_WICPixelFormat64bppCMYK;
    if (image.model == ColourModel::Cmyk) return alpha ? GUID_WICPixelFormat40bppCMYKAlpha : GUID_WICPixelFormat32bppCMYK;
    return GrayOrRgbFormat(image.model, image.bitsPerSample, alpha);
}

bool SetOption(IPropertyBag2* options, const wchar_t* name, const VARIANT& value) {
    PROPBAG2 option = {};
    option.pstrName = const_cast<LPOLESTR>(name);
    VARIANT copy = value;
    return SUCCEEDED(options->Write(1, &option, &copy));
}

// `pixels` gets the pixels the file is to hold, in the format `*layout`;
// `swap16` hands the encoder 16-bit samples byte-swapped (see WriteWic).
bool Encode(IWICImagingFactory* factory, const Image& image, bool swap16, IStream* stream,
            std::vector<uint8_t>* pixels, const WicLayout** layout, std::string* error) {
    ComPointer<IWICBitmapEncoder> encoder;
    ComPointer<IWICBitmapFrameEncode> frame;
    ComPointer<IPropertyBag2> options;
    HRESULT result = factory->CreateEncoder(ContainerFor(image.format), nullptr, encoder.Out());
    if (SUCCEEDED(result)) result = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(result)) result = encoder->CreateNewFrame(frame.Out(), options.Out());
    if (FAILED(result)) {
        *error = Failure("cannot start the file", result);
        return false;
    }
    VARIANT value;
    VariantInit(&value);
    if (image.format == FileFormat::Jpeg) {
        value.vt = VT_R4;
        value.fltVal = float(image.quality > 0 ? image.quality : kDefaultJpegQuality) / 100.0f;
        SetOption(options.Get(), L"ImageQuality", value);
        value.vt = VT_UI1;
        value.bVal = WICJpegYCrCbSubsampling444;  // a halftone's coloured dots are as fine as its black ones
        SetOption(options.Get(), L"JpegYCrCbSubsampling", value);
    } else if (image.format == FileFormat::Tiff) {
        value.vt = VT_UI1;
        value.bVal = WICTiffCompressionZIP;
        SetOption(options.Get(), L"TiffCompressionMethod", value);
    }
    result = frame->Initialize(options.Get());
    WICPixelFormatGUID pixelFormat = WriteFormatFor(image);
    if (SUCCEEDED(result)) result = frame->SetSize(UINT(image.width), UINT(image.height));
    if (SUCCEEDED(result)) result = frame->SetPixelFormat(&pixelFormat);
    if (FAILED(result) || !IsEqualGUID(pixelFormat, WriteFormatFor(image))) {
        *error = FAILED(result) ? Failure("cannot start the image", result)
                                : "the Windows Imaging Component cannot write this layout in this format";
        return false;
    }
    if (image.hasResolution) frame->SetResolution(image.xDpi, image.yDpi);
    if (!image.iccProfile.empty()) {
        ComPointer<IWICColorContext> context;
        if (SUCCEEDED(factory->CreateColorContext(context.Out())) &&
            SUCCEEDED(context->InitializeFromMemory(image.iccProfile.data(), UINT(image.iccProfile.size())))) {
            IWICColorContext* contexts[1] = {context.Get()};
            frame->SetColorContexts(1, contexts);  // not every WIC keeps profiles
        }
    }

    const WicLayout& wic = *FindLayout(pixelFormat);
    *layout = &wic;
    const int sampleBytes = image.bitsPerSample / 8;
    const size_t wicPixelBytes = size_t(wic.samples) * sampleBytes;
    const size_t pixelCount = size_t(image.width) * image.height;
    std::vector<uint8_t>& buffer = *pixels;
    buffer.assign(pixelCount * wicPixelBytes, 0);
    for (int c = 0; c < image.channels; ++c) {
        const int to = WicSampleOf(wic, image.model, c);
        for (size_t i = 0; i < pixelCount; ++i)
            std::memcpy(&buffer[i * wicPixelBytes + size_t(to) * sampleBytes],
                        &image.pixels[(i * image.channels + c) * sampleBytes], size_t(sampleBytes));
    }
    // Gray written as RGB: the other two channels equal the first.
    if (image.model == ColourModel::Gray && wic.model == ColourModel::Rgb)
        for (size_t i = 0; i < pixelCount; ++i)
            for (int k = 1; k < 3; ++k)
                std::memcpy(&buffer[i * wicPixelBytes + size_t(k) * sampleBytes], &buffer[i * wicPixelBytes], size_t(sampleBytes));
    // The caller keeps `buffer` as it is; only a byte-swapped hand-over needs a copy.
    std::vector<uint8_t> swapped;
    if (swap16) {
        swapped = buffer;
        for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    }
    std::vector<uint8_t>& handed = swap16 ? swapped : buffer;
    result = frame->WritePixels(UINT(image.height), UINT(size_t(image.width) * wicPixelBytes), UINT(handed.size()),
                                handed.data());
    if (SUCCEEDED(result)) result = frame->Commit();
    if (SUCCEEDED(result)) result = encoder->Commit();
    if (FAILED(result)) {
        *error = Failure("cannot write the image", result);
        return false;
    }
    return true;
}

// ---- The ICC profile, added to the encoded file where this WIC leaves it out
// (Wine's keeps none).
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBig32(std::vector<uint8_t>* out, uint32_t v) {
    for (int k = 3; k >= 0; --k) out->push_back(uint8_t(v >> (8 * k)));
}

// An iCCP chunk after IHDR, the profile in stored (uncompressed) deflate blocks.
std::vector<uint8_t> PngWithProfile(const std::vector<uint8_t>& png, const std::vector<uint8_t>& profile,
                                    const std::string& name) {
    std::vector<uint8_t> body = {'i', 'C', 'C', 'P'};
    const std::string shown = name.empty() ? "ICC profile" : name.substr(0, 79);
    body.insert(body.end(), shown.begin(), shown.end());
    body.push_back(0);
    body.push_back(0);  // deflate
    body.push_back(0x78);
    body.push_back(0x01);
    uint32_t a = 1, b = 0;
    for (uint8_t byte : profile) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0; at < profile.size() || at == 0;) {
        const size_t length = std::min<size_t>(65535, profile.size() - at);
        body.push_back(at + length == profile.size() ? 1 : 0);
        body.push_back(uint8_t(length)), body.push_back(uint8_t(length >> 8));
        body.push_back(uint8_t(~length)), body.push_back(uint8_t(~length >> 8));
        body.insert(body.end(), profile.begin() + long(at), profile.begin() + long(at + length));
        at += length;
        if (length == 0) break;
    }
    PutBig32(&body, b << 16 | a);
    std::vector<uint8_t> chunk;
    PutBig32(&chunk, uint32_t(body.size() - 4));
    chunk.insert(chunk.end(), body.begin(), body.end());
    PutBig32(&chunk, Crc32(body.data(), body.size()));
    std::vector<uint8_t> out(png.begin(), png.begin() + 33);  // signature and IHDR
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// Where new segments go: after SOI and the JFIF segment.
size_t JpegInsertionPoint(const std::vector<uint8_t>& jpeg) {
    size_t at = 2;
    if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at += 2 + BigEndian16(&jpeg[4]);
    return std::min(at, jpeg.size());
}

std::vector<uint8_t> JpegWithSegment(const std::vector<uint8_t>& jpeg, uint8_t marker, const std::vector<uint8_t>& body) {
    const size_t at = JpegInsertionPoint(jpeg);
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + long(at));
    const size_t length = body.size() + 2;
    const uint8_t head[] = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
    return out;
}

// APP2 "ICC_PROFILE" segments, numbered, at most 65519 bytes of profile each.
std::vector<uint8_t> JpegWithProfile(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& profile) {
    constexpr size_t kChunk = 65519;
    const size_t count = (profile.size() + kChunk - 1) / kChunk;
    std::vector<uint8_t> out = jpeg;
    // Inserted last chunk first, so that they end up in order.
    for (size_t i = count; i-- > 0;) {
        const size_t length = std::min(kChunk, profile.size() - i * kChunk);
        std::vector<uint8_t> body = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(i + 1), uint8_t(count)};
        body.insert(body.end(), profile.begin() + long(i * kChunk), profile.begin() + long(i * kChunk + length));
        out = JpegWithSegment(out, 0xE2, body);
    }
    return out;
}

// A copy of IFD0 with the ICC tag (34675) added, at the end of the file after
// the profile; the header then points at the copy.
std::vector<uint8_t> TiffWithProfile(const std::vector<uint8_t>& tiff, const std::vector<uint8_t>& profile) {
    if (tiff.size() < 8 || (tiff[0] != 'I' && tiff[0] != 'M')) return tiff;
    const bool big = tiff[0] == 'M';
    const auto get = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) v |= uint32_t(tiff[at + size_t(k)]) << (8 * (big ? bytes - 1 - k : k));
        return v;
    };
    const auto put = [big](std::vector<uint8_t>* out, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) out->push_back(uint8_t(v >> (8 * (big ? bytes - 1 - k : k))));
    };
    const uint32_t ifd = get(4, 4);
    if (ifd > tiff.size() - 2) return tiff;
    const uint32_t count = get(ifd, 2);
    if (size_t(ifd) + 2 + size_t(count) * 12 + 4 > tiff.size()) return tiff;
    std::vector<uint8_t> out = tiff;
    if (out.size() % 2) out.push_back(0);
    const uint32_t profileAt = uint32_t(out.size());
    out.insert(out.end(), profile.begin(), profile.end());
    if (out.size() % 2) out.push_back(0);
    const uint32_t newIfd = uint32_t(out.size());
    put(&out, count + 1, 2);
    bool added = false;
    for (uint32_t i = 0; i <= count; ++i) {
        const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        const uint32_t tag = i < count ? get(entry, 2) : 0xFFFFFFFFu;
        if (!added && tag > 34675) {
            put(&out, 34675, 2), put(&out, 7, 2), put(&out, uint32_t(profile.size()), 4), put(&out, profileAt, 4);
            added = true;
        }
        if (i < count) out.insert(out.end(), tiff.begin() + long(entry), tiff.begin() + long(entry + 12));
    }
    put(&out, get(size_t(ifd) + 2 + size_t(count) * 12, 4), 4);  // the next IFD, as before
    std::vector<uint8_t> header;
    put(&header, newIfd, 4);
    std::copy(header.begin(), header.end(), out.begin() + 4);
    return out;
}

bool HasProfile(FileFormat format, const std::vector<uint8_t>& bytes) {
    if (format == FileFormat::Png) return !ScanPng(bytes).iccName.empty();
    if (format == FileFormat::Jpeg) return !ScanJpeg(bytes).iccProfile.empty();
    return ParseTiffTags(bytes.data(), bytes.size()).iccLength > 0;
}

// A lossless file has to decode to exactly the pixels it was given: some WIC
// encoders get layouts wrong (Wine's swaps the bytes of 16-bit TIFF alpha).
bool DecodesTo(IWICImagingFactory* factory, const uint8_t* bytes, size_t size, const WicLayout* layout,
               const std::vector<uint8_t>& pixels) {
    ComPointer<IWICStream> stream;
    ComPointer<IWICBitmapDecoder> decoder;
    ComPointer<IWICBitmapFrameDecode> frame;
    WICPixelFormatGUID frameFormat = {};
    if (FAILED(factory->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes), DWORD(size))) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Out())) ||
        FAILED(decoder->GetFrame(0, frame.Out())) || FAILED(frame->GetPixelFormat(&frameFormat)))
        return false;
    std::vector<uint8_t> decoded;
    size_t pixelBytes = 0;
    return SUCCEEDED(CopyPixelsAs(frame.Get(), frameFormat, &layout, &decoded, &pixelBytes)) && decoded == pixels;
}
}  // namespace

bool WicEncoderTakes(const Image& image, FileFormat format) {
    ComApartment apartment;
    ComPointer<IWICImagingFactory> factory;
    ComPointer<IStream> stream;
    ComPointer<IWICBitmapEncoder> encoder;
    ComPointer<IWICBitmapFrameEncode> frame;
    std::string error;
    WICPixelFormatGUID pixelFormat = WriteFormatFor(image);
    return CreateFactory(&factory, &error) && SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())) &&
           SUCCEEDED(factory->CreateEncoder(ContainerFor(format), nullptr, encoder.Out())) &&
           SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(frame.Out(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
           SUCCEEDED(frame->SetPixelFormat(&pixelFormat)) && IsEqualGUID(pixelFormat, WriteFormatFor(image));
}

bool ReadWic(FILE* file, FileFormat format, Image* image, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadRest(file, &bytes)) {
        *error = std::strerror(errno);
        return false;
    }
    ComApartment apartment;
    ComPointer<IWICImagingFactory> factory;
    return CreateFactory(&factory, error) && Decode(factory.Get(), bytes, format, image, error);
}

// The encoded file, or empty with `error` set.
std::vector<uint8_t> EncodeToMemory(IWICImagingFactory* factory, const Image& image, bool swap16,
                                    std::vector<uint8_t>* pixels, const WicLayout** layout, std::string* error) {
    std::vector<uint8_t> encoded;
    ComPointer<IStream> stream;
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
    if (FAILED(result)) {
        *error = Failure("out of memory", result);
        return encoded;
    }
    if (!Encode(factory, image, swap16, stream.Get(), pixels, layout, error)) return encoded;
    HGLOBAL memory = nullptr;
    STATSTG about = {};
    result = GetHGlobalFromStream(stream.Get(), &memory);
    if (SUCCEEDED(result)) result = stream->Stat(&about, STATFLAG_NONAME);
    const uint8_t* bytes = SUCCEEDED(result) ? static_cast<const uint8_t*>(GlobalLock(memory)) : nullptr;
    if (bytes == nullptr) {
        *error = Failure("cannot read back the encoded image", result);
        return encoded;
    }
    encoded.assign(bytes, bytes + size_t(about.cbSize.QuadPart));
    GlobalUnlock(memory);
    return encoded;
}

bool WriteWic(FILE* file, const Image& image, std::string* error) {
    ComApartment apartment;
    ComPointer<IWICImagingFactory> factory;
    if (!CreateFactory(&factory, error)) return false;
    std::vector<uint8_t> pixels;
    const WicLayout* layout = nullptr;
    std::vector<uint8_t> encoded = EncodeToMemory(factory.Get(), image, false, &pixels, &layout, error);
    if (encoded.empty()) return false;
    if (image.format != FileFormat::Jpeg && !DecodesTo(factory.Get(), encoded.data(), encoded.size(), layout, pixels)) {
        // Some encoders take 16-bit samples in the file's byte order (Wine's
        // PNG encoder does): what decodes exactly is written, nothing else.
        if (image.bitsPerSample == 16)
            encoded = EncodeToMemory(factory.Get(), image, true, &pixels, &layout, error);
        if (image.bitsPerSample != 16 || encoded.empty() ||
            !DecodesTo(factory.Get(), encoded.data(), encoded.size(), layout, pixels)) {
            *error = "the Windows Imaging Component does not write this layout exactly in this format";
            return false;
        }
    }
    if (!image.iccProfile.empty() && !HasProfile(image.format, encoded)) {
        encoded = image.format == FileFormat::Png    ? PngWithProfile(encoded, image.iccProfile, image.iccName)
                  : image.format == FileFormat::Jpeg ? JpegWithProfile(encoded, image.iccProfile)
                                                     : TiffWithProfile(encoded, image.iccProfile);
    }
    // JFIF keeps whole dots per inch; EXIF keeps the resolution exactly, as
    // the Linux build writes it.
    if (image.format == FileFormat::Jpeg && image.hasResolution)
        encoded = JpegWithSegment(encoded, 0xE1, ExifResolution(image.xDpi, image.yDpi));
    if (std::fwrite(encoded.data(), 1, encoded.size(), file) != encoded.size()) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}
