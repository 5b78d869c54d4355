#!/usr/bin/env bash
# Installs the Debian 12 packages that the builds and the tests need. Does
# nothing (and needs no network) when everything is installed already.
# Usage: install-deps.sh [native|all]
#   native  what building dotwise natively takes (scripts/halftone-sample.sh)
#   all     everything for the full test run and the packages (the default):
#           the Windows builds (mingw-w64, llvm-rc) and Wine to run their
#           tests, the test libraries and tools, clang for fuzzing, GEGL and
#           GIMP for the GEGL operation and the GIMP filter (and xdotool and
#           ImageMagick to test its dialog), and what scripts/package.sh takes
set -euo pipefail

native=(
    cmake g++ make pkg-config
    libpng-dev libtiff-dev libjpeg62-turbo-dev libwebp-dev nlohmann-json3-dev
    liblcms2-dev zlib1g-dev
)
tests_and_windows=(
    mingw-w64 llvm
    wine wine32:i386 wine64 xvfb xauth fonts-ipafont-gothic locales
    librsvg2-dev netpbm librsvg2-bin
    inkscape chromium poppler-utils qpdf
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    libmpfr-dev
    dpkg-dev file man-db bash-completion
    libgegl-dev gegl libgimp2.0-dev gimp gtk2-engines-pixbuf xdotool imagemagick
)

# The native build takes none of its packages' recommendations.
case ${1:-all} in
    native) packages=("${native[@]}") apt_options=(--no-install-recommends) ;;
    all) packages=("${native[@]}" "${tests_and_windows[@]}") apt_options=() ;;
    *)
        echo "usage: $0 [native|all]" >&2
        exit 2
        ;;
esac

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
else
    sudo=(sudo)
fi

update=false
if [[ " ${packages[*]} " == *:i386\ * ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture (for wine32)"
    "${sudo[@]}" dpkg --add-architecture i386
    update=true
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ] && ! $update; then
    exit 0
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${apt_options[@]}" "${missing[@]}"
fi
