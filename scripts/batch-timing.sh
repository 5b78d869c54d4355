#!/usr/bin/env bash
# Times one batch of test charts on one worker and on JOBS workers (default 6)
# and prints the ratio; every output must be the same bytes either way.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-6}
files=${FILES:-12}
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target dotwise dotwise-testchart >/dev/null
bin=build/native/cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
"$bin/dotwise-testchart" "$work/chart.png"
for i in $(seq 1 "$files"); do cp "$work/chart.png" "$work/in/chart$i.png"; done
seconds() {  # the wall time of a batch on $1 workers into $2
    local start end
    start=$(date +%s%N)
    "$bin/dotwise" --quiet --antialias --aa-quality 4 --jobs "$1" -o "$2" "$work"/in/*.png
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
one=$(seconds 1 "$work/one")
many=$(seconds "$jobs" "$work/many")
diff -r "$work/one" "$work/many" >/dev/null || { echo "batch-timing: outputs differ" >&2; exit 1; }
awk -v a="$one" -v b="$many" -v j="$jobs" -v n="$files" \
    'BEGIN { printf "%d charts: 1 worker %d ms, %d workers %d ms: %.1f times as fast\n", n, a, j, b, a / b }'
