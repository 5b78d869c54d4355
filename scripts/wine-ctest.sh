#!/usr/bin/env bash
# Runs one Windows build's tests under Wine on a virtual X display (for the
# tests that open windows). Usage: wine-ctest.sh win32|win64 [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: wine-ctest.sh win32|win64 [CTEST ARGUMENTS...]}
shift

# Made before the first test, so that no test waits for it.
scripts/wine-prefix.sh "build/$preset/wineprefix"
exec xvfb-run -a -s '-screen 0 1280x1024x24' ctest --preset "$preset" "$@"
