// Writes a picture of the open parameter dialog: the plug-in's dialog over an
// image (the test chart) zoomed out to 33 %, once the full preview has been
// painted, copied from the dialog's window DC (caption and frame included)
// into a 24-bit BMP. The dialog speaks the user interface language of the
// process (scripts/dialog-screenshot.sh runs it in English and in Japanese).
// Usage: dotwise_dialog_screenshot INPUT.pam OUTPUT.bmp
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/FilterParameters.h"
#include "tests/win/dialog/DialogHarness.h"

namespace {
// The view the dialog opens with (100 %, centred on the image), unfiltered.
bool IsStartView(const PaneCapture& capture, const Image& image) {
    const int rows = image.height < capture.height ? image.height : capture.height;
    const int cols = image.width < capture.width ? image.width : capture.width;
    const int top = (capture.height - rows) / 2, left = (capture.width - cols) / 2;
    const int imageTop = image.height > rows ? image.height / 2 - rows / 2 : 0;
    const int imageLeft = image.width > cols ? image.width / 2 - cols / 2 : 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            for (int k = 0; k < image.colourChannels; ++k)
                if (capture.Sample(top + i, left + j, k) !=
                    image.pixels[(size_t(imageTop + i) * image.width + imageLeft + j) * image.channels + k])
                    return false;
    return true;
}

bool WriteBmp(const std::string& path, HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC source = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // bottom row first, as BMP files keep it
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    std::string pixels(stride * size_t(height), '\0');
    const int rows = GetDIBits(memory, bitmap, 0, UINT(height), &pixels[0], reinterpret_cast<BITMAPINFO*>(&header),
                               DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);
    if (rows != height) return false;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = DWORD(file.bfOffBits + pixels.size());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(pixels.data(), std::streamsize(pixels.size()));
    return bool(out);
}

const ParameterInfo& Row(const char* field) {
    for (const ParameterInfo& info : kParameterTable)
        if (std::string(info.field) == field) return info;
    return kParameterTable[0];
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dotwise_dialog_screenshot INPUT.pam OUTPUT.bmp\n");
        return 2;
    }
    DialogRun dialog;
    std::string error;
    if (!ReadImage(argv[1], &dialog.image, &error)) {
        std::fprintf(stderr, "dotwise_dialog_screenshot: %s\n", error.c_str());
        return 3;
    }
    const Image shown = dialog.image;
    dialog.resolution = Fixed(150) << 16;  // the test chart's
    // Coarse enough for the dots to show at 33 %.
    dialog.playback = {{Row("lines").scriptKey, typeInteger, 12, 0},
                       {Row("antialias").scriptKey, typeBoolean, 1, 0},
                       {Row("aaQuality").scriptKey, typeInteger, 4, 0}};
    bool written = false;
    dialog.drive = [&](HWND window) {
        SetCursorPos(0, 0);  // away from the controls, which light up under it
        bool halftoned = false;
        for (int i = 0; i < 1500 && !halftoned; ++i) {
            const size_t count = CaptureCount();
            halftoned = count > 0 && !IsStartView(CaptureAt(count - 1), shown);
            if (!halftoned) Sleep(20);
        }
        // Out to 33 %, to show more of the chart: each press runs its passes
        // before it returns, once the first full pass is over.
        Sleep(500);
        Click(window, kZoomOut);
        Click(window, kZoomOut);
        Sleep(1000);  // the paint that follows the last pass
        if (halftoned) written = WriteBmp(argv[2], window);
        Click(window, IDCANCEL);
    };
    RunDialog(&dialog);
    if (!dialog.opened) {
        std::fprintf(stderr, "dotwise_dialog_screenshot: the dialog did not open\n");
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "dotwise_dialog_screenshot: no full preview was painted, or the picture cannot be written\n");
        return 1;
    }
    return 0;
}
