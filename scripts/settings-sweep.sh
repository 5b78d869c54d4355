#!/usr/bin/env bash
# Times whole dotwise runs of a 4 x 4 gray image over the corners and steps of
# every setting that sizes the screen's tables (lines, scale, anti-aliasing and
# its quality, resolution up to 32767 dpi, both screen types) and prints the
# slowest run and the largest peak memory above a run at the defaults, as
# ratios of the targets (0.1 s and 64 MiB). Exits 1 when a run fails or misses
# a target.
#
#   bash scripts/settings-sweep.sh
#   VERBOSE=1 bash scripts/settings-sweep.sh   # one line per run
set -euo pipefail
exec </dev/null
cd "$(dirname "$0")/.."

dotwise=build/native/cli/dotwise
[ -x "$dotwise" ] || { cmake --preset native >/dev/null && cmake --build --preset native -j 6 --target dotwise >/dev/null; }
command -v /usr/bin/time >/dev/null || { echo "settings-sweep: needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
worst_seconds=0 worst_seconds_case="" worst_kb=0 worst_kb_case="" runs=0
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

above_kb=$((worst_kb - base_kb))
echo "$runs runs of a 4x4 image; base peak ${base_kb} KB"
awk -v s="$worst_seconds" -v c="$worst_seconds_case" 'BEGIN { printf "slowest: %.2f s = %.2f of 0.1 s (%s)\n", s, s / 0.1, c }'
awk -v k="$above_kb" -v c="$worst_kb_case" 'BEGIN { printf "largest peak above base: %d KB = %.3f of 64 MiB (%s)\n", k, k / 65536, c }'
awk -v s="$worst_seconds" -v k="$above_kb" 'BEGIN { exit !(s <= 0.1 && k <= 65536) }'
