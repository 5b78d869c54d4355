#!/usr/bin/env bash
# Builds the packages into out/packages/:
#   dotwise_VERSION_ARCH.deb      the native build: dotwise, dotwise-testchart,
#                                 the man page, the bash completion, the GEGL
#                                 operation and the GIMP 2.10 filter
#                                 (sudo apt install ./out/packages/dotwise_*.deb)
#   dotwise-VERSION-windows.zip   Dotwise.8bf (32-bit hosts) from the win32
#                                 build, Dotwise-x64.8bf and dotwise.exe from
#                                 the win64 build, and the README, in one folder
# Usage: package.sh [deb|zip|all]   (default all; installs the packages that
# the builds take first, as scripts/install-deps.sh all does)
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
case $what in
    deb | zip | all) ;;
    *)
        echo "usage: $0 [deb|zip|all]" >&2
        exit 2
        ;;
esac
out=$PWD/out/packages
jobs=$(nproc)

bash scripts/install-deps.sh all
mkdir -p "$out"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

# Configures and builds a preset, then has CPack make its package; only the
# package itself lands in out/packages.
package() {
    local preset=$1 pattern=$2
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    rm -f "$out"/$pattern
    (cd "build/$preset" && cpack -B "$staging/$preset") >"$staging/$preset.log" ||
        { cat "$staging/$preset.log" >&2; return 1; }
    mv "$staging/$preset"/$pattern "$out/"
}

if [ "$what" != zip ]; then
    package native 'dotwise_*.deb'
fi
if [ "$what" != deb ]; then
    # The zip takes the 32-bit plug-in from the win32 build.
    cmake --preset win32 >/dev/null
    cmake --build --preset win32 -j "$jobs"
    package win64 'dotwise-*-windows.zip'
fi
ls -l "$out"
