#!/usr/bin/env bash
# Installs the Debian 12 packages that the builds and the tests need. Does
# nothing (and needs no network) when everything is installed already.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    mingw-w64 llvm
    wine wine32:i386 wine64 xvfb xauth fonts-ipafont-gothic locales
    libpng-dev libtiff-dev libjpeg62-turbo-dev libwebp-dev nlohmann-json3-dev
    liblcms2-dev libcairo2-dev librsvg2-dev netpbm librsvg2-bin
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    libmpfr-dev
)

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
else
    sudo=(sudo)
fi

update=false
if ! dpkg --print-foreign-architectures | grep -qx i386; then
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
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
