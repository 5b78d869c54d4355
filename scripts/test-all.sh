#!/usr/bin/env bash
# The full test run: installs the Debian packages, builds the native, win32 and
# win64 presets, runs each build's tests (the Windows ones under Wine on a
# virtual X display), checks that the three builds render the same bits and
# runs every fuzzing harness briefly.
# Exits non-zero when anything fails.
set -uo pipefail
exec </dev/null
cd "$(dirname "$0")/.."

presets=(native win32 win64)
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=()
timings=()

# Runs a command as one timed phase; a failure is recorded, not fatal.
phase() {
    local name=$1
    shift
    printf '\n=== %s\n' "$name"
    local start=$SECONDS
    "$@"
    local rc=$?
    timings+=("$(printf '%-22s %5ds%s' "$name" $((SECONDS - start)) "$([ $rc -eq 0 ] || echo '  FAILED')")")
    [ $rc -eq 0 ] || failed+=("$name")
    return $rc
}

configure_and_build() {
    cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"
}

run_tests() {
    local preset=$1
    if [ "$preset" = native ]; then
        ctest --preset native -j "$jobs" 2>&1 | tee "$logs/$preset.txt"
    else
        scripts/wine-ctest.sh "$preset" -j "$jobs" 2>&1 | tee "$logs/$preset.txt"
    fi
}

# Belt and braces beside the golden-file test: the builds must agree with each other.
compare_checksums() {
    build/native/tests/render_checksums >"$logs/sums-native.txt" || return 1
    local preset
    for preset in win32 win64; do
        echo "$preset against native:"
        scripts/wine-run.sh "build/$preset/wineprefix" "build/$preset/tests/render_checksums.exe" \
            --check "$logs/sums-native.txt" || return 1
    done
}

start=$SECONDS
phase "install dependencies" bash scripts/install-deps.sh || exit 1

built=()
for preset in "${presets[@]}"; do
    phase "build $preset" configure_and_build "$preset" && built+=("$preset")
done
for preset in "${built[@]}"; do
    phase "test $preset" run_tests "$preset"
done
if [ ${#failed[@]} -eq 0 ]; then
    phase "compare checksums" compare_checksums
fi
# A short smoke run of every fuzzing harness (all at once); any finding fails.
phase "fuzz smoke" scripts/fuzz.sh "${DOTWISE_FUZZ_SMOKE_SECONDS:-20}"

printf '\n=== Summary\n'
for preset in "${built[@]}"; do
    if [ -f "$logs/$preset.txt" ]; then
        printf '%s: ' "$preset"
        grep -E 'tests passed|No tests were found' "$logs/$preset.txt" || echo "no test summary"
        sed -n '/The following tests FAILED/,$p' "$logs/$preset.txt"
    fi
done
printf '%s\n' "${timings[@]}"
printf '%-22s %5ds\n' "total" $((SECONDS - start))

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All builds and tests passed."
