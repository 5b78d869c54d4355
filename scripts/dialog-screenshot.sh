#!/usr/bin/env bash
# Takes the README's picture of the parameter dialog: the 64-bit plug-in's
# dialog open over the test chart, zoomed out to 33 % once its halftone
# preview is painted, copied from the dialog's window (caption and frame
# included) and written as PNG. Builds what it needs in the win64 preset;
# runs Wine on a virtual X display in a prefix of its own. Usage: dialog-screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-docs/dialog.png}
build=build/win64
tool=$build/tests/win/dialog/dotwise_dialog_screenshot.exe
chart=$build/plugin/dotwise-testchart.exe

[ -e "$build/CMakeCache.txt" ] || cmake --preset win64
cmake --build --preset win64 -j 6 --target dotwise_dialog_screenshot dotwise-testchart dotwise_8bf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Its own prefix and Wine server: a test run elsewhere may hold the build's
# prefix on another display.
prefix=$build/wineprefix-screenshot
scripts/wine-prefix.sh "$prefix"
# Wine reaches the Unix paths through drive Z:.
xvfb-run -a -s '-screen 0 1280x1024x24' sh -c '
    scripts/wine-run.sh "$1" "$2" "Z:$4/chart.pam" &&
    scripts/wine-run.sh "$1" "$3" "Z:$4/chart.pam" "Z:$4/dialog.bmp"
    status=$?
    WINEPREFIX=$(realpath "$1") wineserver -k
    exit $status' sh "$prefix" "$chart" "$tool" "$work"
mkdir -p "$(dirname "$output")"
convert "$work/dialog.bmp" -strip "PNG:$output"
echo "wrote $output ($(stat -c %s "$output") bytes)"
