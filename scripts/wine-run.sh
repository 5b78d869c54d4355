#!/bin/sh
# Runs a Windows program under Wine in the given prefix (CMake's cross-compiling
# emulator for the Windows builds). Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
set -e
prefix=$(realpath -m "$1")
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml='
[ -e "$prefix/.dotwise-ready" ] || "$(dirname "$0")/wine-prefix.sh" "$prefix"
exec wine "$@"
