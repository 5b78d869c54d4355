#!/usr/bin/env bash
# Times a batch of large images at several --jobs counts, with the peak
# memory of each: the numbers behind the default --jobs. Each count runs
# RUNS times (default 5); the median time is given against the first
# count's (one job by default).
# Usage: scripts/batch-jobs.sh [JOBS...]   (default: 1 2 4 8 15 and the default)
# FILES (default 8), WIDTH x HEIGHT (default 4000 x 3000, 12 MP), RUNS.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${FILES:-8} width=${WIDTH:-4000} height=${HEIGHT:-3000} runs=${RUNS:-5}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8 15 default)
cmake --preset native >/dev/null
cmake --build --preset native -j 8 --target dotwise dotwise-testchart >/dev/null
bin=build/native/cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
"$bin/dotwise-testchart" "$work/chart.png" "$width" "$height"
for i in $(seq 1 "$files"); do cp "$work/chart.png" "$work/in/chart$i.png"; done

# Prints "SECONDS KILOBYTES" of one batch on $1 jobs ("default": no --jobs).
measure() {
    local jobs=()
    [ "$1" = default ] || jobs=(--jobs "$1")
    rm -rf "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$bin/dotwise" --quiet --resolution 300 "${jobs[@]}" \
        -o "$work/out/" "$work"/in/*.png
    cat "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "$files images of ${width} x ${height}, $(nproc) cores, $runs runs each:"
echo "| jobs | median time / first | peak memory |"
echo "|---|---|---|"
base=
for count in "${counts[@]}"; do
    times=() peaks=()
    for _ in $(seq 1 "$runs"); do
        read -r seconds kilobytes < <(measure "$count")
        times+=("$seconds") peaks+=("$kilobytes")
    done
    time=$(printf '%s\n' "${times[@]}" | median)
    peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
    [ -n "$base" ] || base=$time
    awk -v j="$count" -v t="$time" -v b="$base" -v p="$peak" \
        'BEGIN { printf "| %s | %.2f | %.0f MB |\n", j, t / b, p / 1024 }'
done
