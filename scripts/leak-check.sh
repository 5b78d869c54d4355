#!/usr/bin/env bash
# Builds dotwise with the `asan` preset (build/asan) and runs it over the test
# chart in every format; LeakSanitizer fails the script on any leak, as the
# sanitizers do on any memory error.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-6}
cmake --preset asan > /dev/null
cmake --build --preset asan -j "$jobs" --target dotwise dotwise-testchart > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:exitcode=99
tool=build/asan/cli/dotwise
build/asan/cli/dotwise-testchart "$work/chart.pam"
runs=(
    "--quiet $work/chart.pam $work/out.png"
    "--quiet --antialias --type dot2 $work/out.png $work/out.jpg"
    "--quiet --format tif $work/out.jpg $work/out.data"
    "--quiet --quality 80 $work/out.data $work/out.webp"
    "--quiet --save-preset $work/preset.json $work/out.webp $work/out.pam"
    "--quiet --preset $work/preset.json $work/out.pam -"
    "--quiet --print $work/chart.pam $work/print.tif"
    "--quiet --print --lines 30 $work/chart.pam $work/print.png"
    "--quiet --print --lines 20 $work/chart.pam $work/dots.pdf"
    "--quiet --lines 20 $work/out.png $work/dots.svg"
    "--quiet --jobs 3 -o $work/batch $work/chart.pam $work/out.png $work/out.jpg"
)
for run in "${runs[@]}"; do
    # shellcheck disable=SC2086
    "$tool" $run > "$work/stdout" || { echo "leak-check: dotwise $run failed (exit $?)" >&2; exit 1; }
done
echo "leak-check: ${#runs[@]} runs, no leaks"
