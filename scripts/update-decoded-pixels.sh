#!/usr/bin/env bash
# Regenerates the test images in tests/data/images and their golden lines in
# tests/data/decoded_pixels.txt from the native build (libpng, libtiff,
# libjpeg); the Windows builds, reading the same files through the Windows
# Imaging Component under Wine, must then agree (their decoded_pixels tests).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native >/dev/null
cmake --build --preset native -j 6 --target decoded_pixels
rm -rf tests/data/images
build/native/tests/cli/decoded_pixels --make tests/data/images
golden=tests/data/decoded_pixels.txt
{
    echo "# file, model, channels, bits, size, FNV-1a 64 of the decoded samples, dpi, profile bytes, colour key;"
    echo "# from scripts/update-decoded-pixels.sh"
    build/native/tests/cli/decoded_pixels tests/data/images
} >"$golden.new"
mv "$golden.new" "$golden"
echo "wrote $golden ($(grep -vc '^#' "$golden") images, $(du -sh tests/data/images | cut -f1))"
