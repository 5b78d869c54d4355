#!/usr/bin/env bash
# Takes the README's picture of the GIMP filter: its dialog open in GIMP 2.10
# over the test chart, with the settings of an earlier run (25 lines at
# 150 dpi, angles 15, 75 and 0, anti-aliased), once its preview is painted.
# GIMP runs on a virtual X display from a user folder of its own that finds
# the plug-in in the native build.
# Usage: gimp-screenshot.sh [OUT.png]   (default docs/gimp.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/gimp.png}
bash scripts/install-deps.sh
cmake --preset native -DDOTWISE_GEGL_GIMP=ON >/dev/null
cmake --build --preset native -j "$(nproc)" --target dotwise dotwise_gimp frontend_images >/dev/null
bash tests/frontends/gimp-dialog.sh build/native/gimp/plug-ins build/native/tests/frontends/frontend_images \
    build/native/cli/dotwise ON "$out"
