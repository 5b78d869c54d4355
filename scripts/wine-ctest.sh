#!/usr/bin/env bash
# Runs one Windows build's tests under Wine on a virtual X display.
# Usage: wine-ctest.sh win32|win64 [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: wine-ctest.sh win32|win64 [CTEST ARGUMENTS...]}
shift
prefix=$PWD/build/$preset/wineprefix

if [ -z "${DOTWISE_XVFB:-}" ]; then
    # Made before the first test, so that no test waits for it.
    scripts/wine-prefix.sh "$prefix"
    DOTWISE_XVFB=1 exec xvfb-run -a -s '-screen 0 1280x1024x24' "$PWD/scripts/wine-ctest.sh" "$preset" "$@"
fi

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml='
# One Wine session for the whole run, started here with nothing of ctest's
# open: Wine's background processes (services, the desktop) keep the output
# pipe of whichever program starts them, and ctest would count that test as
# running until the session ends.
wineserver -p
trap 'wineserver -k' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1
ctest --preset "$preset" "$@"
