#!/usr/bin/env bash
# First run on a new machine: installs the Debian packages that the native
# build takes, builds the command line tool (with its man page and bash
# completion, so that `cmake --install build/native` can follow) and halftones
# a generated test chart into out/sample-halftone.png.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh native
# A first configure leaves the tests out, whose packages only
# `scripts/install-deps.sh all` installs; an existing build keeps its settings
# (`cmake --preset native` turns the tests on again).
if [ ! -f build/native/CMakeCache.txt ]; then
    cmake --preset native -DDOTWISE_BUILD_TESTS=OFF -DDOTWISE_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build --preset native -j "$(nproc)" --target dotwise dotwise-testchart dotwise_help_documents

mkdir -p out
build/native/cli/dotwise-testchart out/sample-chart.png
# A coarse ruling with a different angle per channel, so the dots and their
# rosettes are plain to see at 100 %.
options=(--lines 20 --resolution 150 --angles 15,45,75,0 --antialias --aa-quality 4)
build/native/cli/dotwise "${options[@]}" out/sample-chart.png out/sample-halftone.png

echo
echo "Test chart: $PWD/out/sample-chart.png"
echo "Halftone:   $PWD/out/sample-halftone.png  (dotwise ${options[*]})"
echo "Try your own image: build/native/cli/dotwise --help"
