#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz (the `fuzz` preset: clang,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs every harness for
# SECONDS (default 10), all at once, FUZZ_JOBS processes each (default 1).
# Exits non-zero when any harness finds a crash, a leak, a timeout or an
# out-of-memory; the input that did it is kept in build/fuzz/work/findings/.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]     e.g. scripts/fuzz.sh 30 host_record preset
#
# Each harness starts from its seeds in tests/fuzz/corpus/NAME (read_tiff also
# from those fuzz_tiff_seeds writes into build/fuzz/work/seeds: one strip in
# every codec libtiff has) and keeps what it learns in
# build/fuzz/work/corpus/NAME, so a later run goes on from there.
set -uo pipefail
exec </dev/null
cd "$(dirname "$0")/.."

seconds=${1:-10}
[ $# -gt 0 ] && shift
all=(parameter_block descriptor_playback host_record read_png read_tiff read_pnm read_jpeg read_webp read_stream preset
     command_line)
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=("${all[@]}")
jobs=${FUZZ_JOBS:-1}

cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}" >/dev/null || {
    echo "fuzz build failed (cmake --build --preset fuzz shows why)"
    exit 1
}

bin=build/fuzz/tests/fuzz
work=build/fuzz/work
mkdir -p "$work/dict" "$work/logs" "$work/seeds"
"$bin/fuzz_dictionaries" "$work/dict" || exit 1
"$bin/fuzz_tiff_seeds" "$work/seeds/read_tiff" || exit 1

run_one() {
    local name=$1 job=$2
    local corpus=$work/corpus/$name findings=$work/findings/$name
    mkdir -p "$corpus" "$findings"
    local dict=() seeds=("tests/fuzz/corpus/$name")
    for candidate in "tests/fuzz/dict/$name.dict" "$work/dict/$name.dict"; do
        [ -f "$candidate" ] && dict=("-dict=$candidate")
    done
    [ -d "$work/seeds/$name" ] && seeds+=("$work/seeds/$name")
    "$bin/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "${dict[@]}" "$corpus" "${seeds[@]}" \
        >"$work/logs/$name.$job.log" 2>&1
}

pids=()
names=()
for name in "${harnesses[@]}"; do
    [ -x "$bin/fuzz_$name" ] || { echo "no harness $name"; exit 2; }
    rm -f "$work/logs/$name".*.log  # an earlier run's, of more jobs, would be counted
    for ((job = 0; job < jobs; ++job)); do
        run_one "$name" "$job" &
        pids+=($!)
        names+=("$name.$job")
    done
done

failed=()
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${names[$i]}")
done

printf '%-22s %14s  %s\n' harness executions result
for name in "${harnesses[@]}"; do
    total=0
    for log in "$work/logs/$name".*.log; do
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        total=$((total + ${n:-0}))
    done
    result=ok
    for f in "${failed[@]}"; do [ "${f%.*}" = "$name" ] && result="FINDING (see $work/logs/$f.log)"; done
    printf '%-22s %14d  %s\n' "$name" "$total" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults: ${failed[*]}"
    exit 1
fi
