#!/usr/bin/env bash
# Takes the README's pictures of the parameter dialog, in English and in
# Japanese: the 64-bit plug-in's dialog open over the test chart, zoomed out
# to 33 % once its halftone preview is painted, copied from the dialog's
# window (caption and frame included) and written as PNG. Builds what it needs
# in the win64 preset; runs Wine on a virtual X display in a prefix of its
# own, once with an English and once with a Japanese user interface language
# (LC_MESSAGES; the ja_JP.UTF-8 locale is made for the run).
# Usage: dialog-screenshot.sh [ENGLISH.png [JAPANESE.png]]
set -euo pipefail
cd "$(dirname "$0")/.."
english=${1:-docs/dialog.png}
japanese=${2:-docs/dialog-ja.png}
build=build/win64
tool=$build/tests/win/dialog/dotwise_dialog_screenshot.exe
chart=$build/plugin/dotwise-testchart.exe

[ -e "$build/CMakeCache.txt" ] || cmake --preset win64
cmake --build --preset win64 -j 6 --target dotwise_dialog_screenshot dotwise-testchart dotwise_8bf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
localedef -i ja_JP -f UTF-8 "$work/ja_JP.UTF-8" >/dev/null 2>&1 || true
# Its own prefix and Wine server: a test run elsewhere may hold the build's
# prefix on another display.
prefix=$build/wineprefix-screenshot
scripts/wine-prefix.sh "$prefix"
# Wine reaches the Unix paths through drive Z:; it takes the user interface
# language from each process's environment.
xvfb-run -a -s '-screen 0 1280x1024x24' sh -c '
    unset LC_ALL
    export LANG=C LC_CTYPE=C
    scripts/wine-run.sh "$1" "$2" "Z:$4/chart.pam" &&
    LC_MESSAGES=C scripts/wine-run.sh "$1" "$3" "Z:$4/chart.pam" "Z:$4/dialog-en.bmp" &&
    LOCPATH="$4" LC_MESSAGES=ja_JP.UTF-8 scripts/wine-run.sh "$1" "$3" "Z:$4/chart.pam" "Z:$4/dialog-ja.bmp"
    status=$?
    WINEPREFIX=$(realpath "$1") wineserver -k
    exit $status' sh "$prefix" "$chart" "$tool" "$work"
for language in en ja; do
    [ "$language" = en ] && output=$english || output=$japanese
    mkdir -p "$(dirname "$output")"
    convert "$work/dialog-$language.bmp" -strip "PNG:$output"
    echo "wrote $output ($(stat -c %s "$output") bytes)"
done
