#!/usr/bin/env bash
# Sweeps the settings that size the screen's tables (lines, scale,
# anti-aliasing and its quality, resolution up to 32767 dpi, both screen
# types) through whole dotwise runs, and exits 1 when a run fails or misses a
# target.
#
# Small (the default): a 4 x 4 gray image over the corners and steps of every
# such setting; prints the slowest run and the largest peak memory above a run
# at the defaults, as ratios of the targets (0.1 s and 64 MiB).
#
# Large: the extreme corners (one line per inch, resolutions up to 32767 dpi,
# 16 x 16 sub-samples, both types, both ends of the scale) on the 4000 x 3000
# RGB test chart, on 8 threads; prints one line per case with its exit code,
# seconds and peak memory above a run at the defaults (RSS, from
# /usr/bin/time), and fails when a case fails or takes more than the target
# above the plain run: 2 GiB, 1 GiB for the 32-bit plug-in. win32 and win64
# run build/<preset>'s dotwise.exe (which loads that build's .8bf) under Wine.
#
#   bash scripts/settings-sweep.sh
#   VERBOSE=1 bash scripts/settings-sweep.sh   # one line per run
#   bash scripts/settings-sweep.sh --large [native|win32|win64]
set -euo pipefail
exec </dev/null
cd "$(dirname "$0")/.."

command -v /usr/bin/time >/dev/null || { echo "settings-sweep: needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
native=build/native/cli/dotwise
[ -x "$native" ] && [ -x build/native/cli/dotwise-testchart ] ||
    { cmake --preset native >/dev/null && cmake --build --preset native -j 6 --target dotwise dotwise-testchart >/dev/null; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

small_sweep() {
    local dotwise=$native
    # A 4 x 4 8-bit gray PNG with a ramp of tones.
    python3 - "$work/in.png" <<'EOF'
import struct, sys, zlib
raw = b''.join(b'\0' + bytes((x * 60 + y * 15) % 256 for x in range(4)) for y in range(4))
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 4, 8, 0, 0, 0, 0))
                              + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
EOF

    # Prints "seconds kilobytes" of one run; fails when dotwise does.
    measure() {
        /usr/bin/time -f '%e %M' -o "$work/time" "$dotwise" "$@" --threads 1 "$work/in.png" "$work/out.png" >/dev/null
        cat "$work/time"
    }

    read -r _ base_kb < <(measure)
    local worst_seconds=0 worst_seconds_case="" worst_kb=0 worst_kb_case="" runs=0
    local type dpi lines scale aa seconds kb
    for type in dot1 dot2; do
        for dpi in 1 72 600 4000 20000 32767; do
            for lines in 1 2 7 60 120; do
                for scale in 0 37 100; do
                    for aa in off 2 5 16; do
                        args=(--type "$type" --resolution "$dpi" --lines "$lines" --scale "$scale")
                        [ "$aa" = off ] || args+=(--antialias --aa-quality "$aa")
                        [ "$scale" != 37 ] || args+=(--invert --accurate-density --angles 15 --offset 17,-9)
                        read -r seconds kb < <(measure "${args[@]}") || { echo "failed: ${args[*]}" >&2; exit 1; }
                        runs=$((runs + 1))
                        [ -z "${VERBOSE:-}" ] || echo "$seconds s $((kb - base_kb)) KB: ${args[*]}"
                        if awk -v a="$seconds" -v b="$worst_seconds" 'BEGIN { exit !(a > b) }'; then
                            worst_seconds=$seconds worst_seconds_case="${args[*]}"
                        fi
                        if [ "$kb" -gt "$worst_kb" ]; then worst_kb=$kb worst_kb_case="${args[*]}"; fi
                    done
                done
            done
        done
    done

    local above_kb=$((worst_kb - base_kb))
    echo "$runs runs of a 4x4 image; base peak ${base_kb} KB"
    awk -v s="$worst_seconds" -v c="$worst_seconds_case" 'BEGIN { printf "slowest: %.2f s = %.2f of 0.1 s (%s)\n", s, s / 0.1, c }'
    awk -v k="$above_kb" -v c="$worst_kb_case" 'BEGIN { printf "largest peak above base: %d KB = %.3f of 64 MiB (%s)\n", k, k / 65536, c }'
    awk -v s="$worst_seconds" -v k="$above_kb" 'BEGIN { exit !(s <= 0.1 && k <= 65536) }'
}

large_sweep() {
    local build=$1 target_mib=2048
    local -a run
    case "$build" in
        native) run=("$native") ;;
        win32 | win64)
            [ -x "build/$build/plugin/dotwise.exe" ] ||
                { cmake --preset "$build" >/dev/null && cmake --build --preset "$build" -j 6 >/dev/null; }
            scripts/wine-prefix.sh "build/$build/wineprefix"
            # The Windows program must be the process /usr/bin/time waits for:
            # Wine's 32-bit loader runs it in place, but hands a 64-bit one to
            # another process unless wine64 is started directly.
            if [ "$build" = win32 ]; then
                target_mib=1024
                run=(scripts/wine-run.sh "build/$build/wineprefix" "build/$build/plugin/dotwise.exe")
            else
                run=(env WINEPREFIX="$(realpath "build/$build/wineprefix")" WINEDEBUG=-all
                     WINEDLLOVERRIDES='mscoree=;mshtml=' /usr/lib/wine/wine64 "build/$build/plugin/dotwise.exe")
            fi
            ;;
        *) echo "settings-sweep: unknown build $build (native, win32, win64)" >&2; exit 2 ;;
    esac
    build/native/cli/dotwise-testchart "$work/chart.pam" 4000 3000

    # Prints "exit seconds kilobytes" of one run.
    measure() {
        local status=0
        /usr/bin/time -f '%e %M' -o "$work/time" "${run[@]}" --quiet --threads 8 "$@" "$work/chart.pam" \
            "$work/out.pam" >/dev/null 2>"$work/errors" || status=$?
        echo "$status $(tail -n 1 "$work/time")"
    }

    local cases=() type dpi
    for type in dot1 dot2; do
        for dpi in 600 1200 1500 2000 2800 3000 5000 9000 20000 32767; do
            cases+=("--type $type --lines 1 --antialias --aa-quality 16 --resolution $dpi")
        done
        cases+=("--type $type --lines 1 --antialias --aa-quality 16 --resolution 32767 --scale 100"
                "--type $type --lines 1 --resolution 32767 --scale 100"
                "--type $type --lines 1 --antialias --aa-quality 16 --resolution 1200 --scale 100"
                "--type $type --lines 1 --antialias --aa-quality 16 --resolution 2800 --invert --accurate-density --angles 15 --offset 17,-9"
                "--type $type --lines 120 --antialias --aa-quality 16 --resolution 1"
                "--type $type --lines 120 --antialias --aa-quality 16 --resolution 32767")
    done

    local base_status base_seconds base_kb
    read -r base_status base_seconds base_kb < <(measure)
    [ "$base_status" = 0 ] || { echo "settings-sweep: the plain run failed: $(cat "$work/errors")" >&2; exit 1; }
    printf '%s, 4000 x 3000 RGB, 8 threads; plain run: %s s, peak %d MiB; target %d MiB above it\n' \
        "$build" "$base_seconds" $((base_kb / 1024)) "$target_mib"
    printf '%4s %8s %10s %10s  %s\n' exit seconds "peak MiB" "above MiB" settings
    local failed=0 status seconds kb above args
    for args in "${cases[@]}"; do
        read -r -a words <<<"$args"
        read -r status seconds kb < <(measure "${words[@]}")
        above=$(((kb - base_kb) / 1024))
        printf '%4s %8s %10d %10d  %s\n' "$status" "$seconds" $((kb / 1024)) "$above" "$args"
        if [ "$status" != 0 ]; then
            sed 's/^/     /' "$work/errors"
            failed=1
        elif [ "$above" -gt "$target_mib" ]; then
            failed=1
        fi
    done
    [ "$failed" = 0 ] || { echo "settings-sweep: a case failed or missed the memory target" >&2; exit 1; }
}

if [ "${1:-}" = --large ]; then
    large_sweep "${2:-native}"
else
    small_sweep
fi
