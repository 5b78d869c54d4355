#!/usr/bin/env bash
# First run on a new machine: installs the Debian packages, builds the command
# line tool and halftones a generated test chart into out/sample-halftone.png.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target dotwise dotwise-testchart

mkdir -p out
build/native/cli/dotwise-testchart out/sample-chart.png
build/native/cli/dotwise --lines 30 --resolution 150 out/sample-chart.png out/sample-halftone.png

echo
echo "Test chart: $PWD/out/sample-chart.png"
echo "Halftone:   $PWD/out/sample-halftone.png"
echo "Try your own image: build/native/cli/dotwise --help"
