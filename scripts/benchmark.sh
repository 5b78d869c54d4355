#!/usr/bin/env bash
# Times whole runs of dotwise beside GEGL's newsprint halftone and beside
# ImageMagick copying the image (the floor of reading and writing it), on the
# same 4000 x 3000 RGB test chart at 300 dpi and 60 lines, and prints the
# medians as ratios, with dotwise's peak memory per pixel. dotwise and GEGL
# are timed on PNG (both encode and decode it) and on PPM (no compression).
#
#   bash scripts/benchmark.sh            # 3 runs of everything
#   REPEATS=5 bash scripts/benchmark.sh
#   DOTWISE_ARGS="--threads 1" bash scripts/benchmark.sh
#   VERBOSE=1 bash scripts/benchmark.sh  # also the medians in seconds
#   PARTS=vector bash scripts/benchmark.sh  # only the vector outputs (or PARTS=raster, PARTS=gegl)
#
# The GEGL part times the operation dotwise:halftone on the same chart: its
# render alone (tests/bench/gegl_bench, from a buffer to a buffer) against
# whole runs of dotwise and against the engine's own call on the same pixels,
# and whole runs of the gegl program against dotwise's and GEGL's own floor
# (gegl:nop, reading and writing the image).
#
# The vector part times SVG and PDF outputs of a 12-megapixel photograph
# (4272 x 2848, from lomiri-wallpapers-16.04) against its raster output, at
# 300 dpi and 60 lines and at the photograph's own 72 dpi, with the SVG's
# size, the peak memory and how soon Ctrl+C ends a run, each against its
# target.
#
# Installs gegl, imagemagick, time and the photograph's package with apt when
# they are missing, and builds the native preset when its tools are missing.
set -euo pipefail
exec </dev/null
cd "$(dirname "$0")/.."

repeats=${REPEATS:-3}
width=4000
height=3000
gegl_threads=${GEGL_THREADS:-16}
read -r -a extra_args <<<"${DOTWISE_ARGS:-}"
parts=" ${PARTS:-raster vector gegl} "
photo=/usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
missing=()
for package in gegl imagemagick time lomiri-wallpapers-16.04; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

# Debian's ImageMagick 6 is /usr/bin/convert; another `convert` may come first on PATH.
convert=""
for candidate in /usr/bin/convert "$(command -v magick || true)" "$(command -v convert || true)"; do
    if [ -x "$candidate" ] && "$candidate" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
        convert=$candidate
        break
    fi
done
[ -n "$convert" ] || { echo "benchmark: no working ImageMagick convert found" >&2; exit 1; }

dotwise=build/native/cli/dotwise
testchart=build/native/cli/dotwise-testchart
# Always brought up to date (a no-op when it is): a stale binary would time
# old code.
echo "Building the native preset" >&2
{ cmake --preset native >/dev/null && cmake --build build/native -j "$(nproc)" --target dotwise dotwise-testchart &&
    { [[ $parts != *" gegl "* ]] || cmake --build build/native -j "$(nproc)" --target gegl_bench dotwise_gegl; }; } >&2 ||
    { echo "benchmark: the native build failed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$testchart" "$work/in.png" "$width" "$height" >&2
"$convert" "$work/in.png" "$work/in.ppm"

# run NAME COMMAND...: times COMMAND $repeats times; keeps the median wall
# time in seconds in median[NAME] and the largest peak resident set in kB in
# peak[NAME].
declare -A median peak
run() {
    local name=$1
    shift
    local times=() top=0 i start end kb
    for ((i = 0; i < repeats; ++i)); do
        start=$EPOCHREALTIME
        /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/stderr" || {
            echo "benchmark: $name failed:" >&2
            cat "$work/stderr" >&2
            exit 1
        }
        end=$EPOCHREALTIME
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
        kb=$(tail -n 1 "$work/rss")
        [ "$kb" -gt "$top" ] && top=$kb
    done
    median[$name]=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    peak[$name]=$top
    echo "  $name: ${median[$name]} s" >&2
}

dotwise_run() {  # NAME FORMAT [dotwise options...]
    local name=$1 format=$2
    shift 2
    run "$name" "$dotwise" --quiet --resolution 300 --lines 60 "${extra_args[@]}" "$@" \
        "$work/in.$format" "$work/out.$format"
}

gegl_run() {  # NAME FORMAT AA_SAMPLES
    run "$1" env GEGL_THREADS="$gegl_threads" gegl "$work/in.$2" -o "$work/gegl.$2" -- \
        newsprint color-model=rgb pattern=circle period=5 aa-samples="$3"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
per_pixel() { awk -v kb="$1" -v px="${2:-$((width * height))}" 'BEGIN { printf "%.1f", kb * 1024 / px }'; }
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
declare -A size

# The vector outputs of a photograph. SIGINT is sent a little after the start
# of the runs it interrupts, which must end with exit 130 and leave nothing.
vector_part() {
    "$convert" "$photo" "$work/photo.ppm"
    local photo_width photo_height photo_pixels
    read -r photo_width photo_height < <("$convert" "$photo" -format '%w %h\n' info:)
    photo_pixels=$((photo_width * photo_height))
    local settings
    echo "Timing $repeats runs of each (the photograph, $photo_width x $photo_height RGB):" >&2
    for settings in "300 dpi|--resolution 300 --lines 60" "72 dpi|--lines 60"; do
        IFS='|' read -r label options <<<"$settings"
        read -r -a option_words <<<"$options"
        for format in ppm svg pdf; do
            run "photo $label $format" "$dotwise" --quiet "${option_words[@]}" "${extra_args[@]}" \
                "$work/photo.ppm" "$work/photo-out.$format"
            [ "$format" = svg ] && size[$label]=$(stat -c %s "$work/photo-out.svg")
        done
    done
    local slowest=0 elapsed code start end format delay
    for format in svg pdf; do
        for delay in 0.2 0.4 0.6; do
            rm -f "$work/stop.$format"
            "$dotwise" --quiet "$work/photo.ppm" "$work/stop.$format" 2>/dev/null &
            local child=$!
            sleep "$delay"
            start=$EPOCHREALTIME
            kill -INT "$child" 2>/dev/null || true
            code=0
            wait "$child" || code=$?
            end=$EPOCHREALTIME
            if [ "$code" -eq 0 ]; then continue; fi  # finished before the signal
            if [ "$code" -ne 130 ] || [ -e "$work/stop.$format" ] || compgen -G "$work/.dotwise-*" >/dev/null; then
                echo "benchmark: SIGINT to the $format run gave exit $code or left a file" >&2
                exit 1
            fi
            elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
            slowest=$(awk -v a="$slowest" -v b="$elapsed" 'BEGIN { print (b > a) ? b : a }')
        done
    done

    echo
    echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores; dotwise ${extra_args[*]:-(default threads)}"
    echo "Vector outputs: the photograph, $photo_width x $photo_height RGB, 60 lines; medians of $repeats runs"
    echo
    echo "| Resolution | SVG / raster time | PDF / raster time | SVG size | peak bytes per pixel, raster / SVG / PDF |"
    echo "|---|---|---|---|---|"
    for label in "300 dpi" "72 dpi"; do
        echo "| $label | $(ratio "${median[photo $label svg]}" "${median[photo $label ppm]}") |" \
            "$(ratio "${median[photo $label pdf]}" "${median[photo $label ppm]}") |" \
            "$(awk -v b="${size[$label]}" 'BEGIN { printf "%.1f MB", b / 1e6 }') |" \
            "$(per_pixel "${peak[photo $label ppm]}" "$photo_pixels") / $(per_pixel "${peak[photo $label svg]}" "$photo_pixels") /" \
            "$(per_pixel "${peak[photo $label pdf]}" "$photo_pixels") |"
    done
    echo
    echo "Targets at 300 dpi: each vector time at most 10 x the raster's, the SVG at most 80 MB, the vector runs'"
    echo "peak memory at most 4 x the image's 3 bytes per pixel (12 bytes per pixel)."
    echo "Ctrl+C: the slowest of the interrupted runs ended ${slowest} s after SIGINT, with exit 130 and no file (target: 0.1 s)."
}

if [[ $parts == *" raster "* ]]; then
    echo "Timing $repeats runs of each ($width x $height RGB):" >&2
    run floor "$convert" "$work/in.ppm" "$work/copy.ppm"
    for format in png ppm; do
        gegl_run "gegl1 $format" $format 1
        gegl_run "gegl16 $format" $format 16
    done

    cases=("type 0, no AA|--type dot1|gegl1"
           "type 1, no AA|--type dot2|gegl1"
           "type 0, q4|--type dot1 --antialias --aa-quality 4|gegl16"
           "type 1, q4|--type dot2 --antialias --aa-quality 4|gegl16"
           "type 0, q16|--type dot1 --antialias --aa-quality 16|gegl16"
           "type 1, q16|--type dot2 --antialias --aa-quality 16|gegl16")
    for entry in "${cases[@]}"; do
        IFS='|' read -r label options _ <<<"$entry"
        read -r -a option_words <<<"$options"
        dotwise_run "$label png" png "${option_words[@]}"
        dotwise_run "$label ppm" ppm "${option_words[@]}"
    done

    echo
    echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores; dotwise ${extra_args[*]:-(default threads)}; GEGL_THREADS=$gegl_threads"
    echo "Image: $width x $height RGB, 300 dpi, 60 lines; medians of $repeats runs"
    echo
    echo "| Case | GEGL aa-samples | dotwise / GEGL newsprint, PNG | dotwise / GEGL newsprint, PPM | dotwise / convert floor, PPM | dotwise peak bytes per pixel |"
    echo "|---|---|---|---|---|---|"
    for entry in "${cases[@]}"; do
        IFS='|' read -r label _ reference <<<"$entry"
        samples=16
        [ "$reference" = gegl1 ] && samples=1
        echo "| $label | $samples | $(ratio "${median[$label png]}" "${median[$reference png]}") |" \
            "$(ratio "${median[$label ppm]}" "${median[$reference ppm]}") |" \
            "$(ratio "${median[$label ppm]}" "${median[floor]}") | $(per_pixel "${peak[$label ppm]}") |"
    done
    echo
    echo "Growth from q4 to q16 (16 times the sub-samples): type 0 $(ratio "${median[type 0, q16 ppm]}" "${median[type 0, q4 ppm]}")x," \
        "type 1 $(ratio "${median[type 1, q16 ppm]}" "${median[type 1, q4 ppm]}")x"
    echo "Peak bytes per pixel of GEGL (16 samples, PPM): $(per_pixel "${peak[gegl16 ppm]}"); of convert: $(per_pixel "${peak[floor]}")"
fi
if [[ $parts == *" vector "* ]]; then
    vector_part
fi

# The GEGL operation. Its render is timed inside one process, the median of
# $repeats renders; dotwise and gegl as whole runs.
gegl_part() {
    local module=build/native/gegl/module bench=build/native/tests/bench/gegl_bench
    [ -x "$bench" ] || { echo "benchmark: no GEGL operation in the native build (libgegl-dev)" >&2; exit 1; }
    export GEGL_PATH="$module:$(pkg-config --variable=pluginsdir gegl-0.4)"
    echo "Timing the GEGL operation ($width x $height RGB):" >&2
    run "gegl nop png" gegl "$work/in.png" -o "$work/nop.png" -- gegl:nop
    local cases=("type 0, no AA|--type dot1|type=dot1"
                 "type 1, no AA|--type dot2|type=dot2"
                 "type 0, q4|--type dot1 --antialias --aa-quality 4|type=dot1 antialias=true aa-quality=4"
                 "type 1, q4|--type dot2 --antialias --aa-quality 4|type=dot2 antialias=true aa-quality=4")
    local entry label options properties op eng
    declare -A operation engine
    for entry in "${cases[@]}"; do
        IFS='|' read -r label options properties <<<"$entry"
        read -r -a option_words <<<"$options"
        read -r -a property_words <<<"resolution=300 lines=60 $properties"
        dotwise_run "$label ppm" ppm "${option_words[@]}"
        dotwise_run "$label png" png "${option_words[@]}"
        run "$label gegl png" gegl "$work/in.png" -o "$work/gegl-op.png" -- dotwise:halftone "${property_words[@]}"
        read -r _ op _ eng < <("$bench" "$work/in.png" "$repeats" "${property_words[@]}" 2>/dev/null)
        operation[$label]=$op engine[$label]=$eng
        echo "  $label operation: ${operation[$label]} s, engine ${engine[$label]} s" >&2
    done
    echo
    echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores"
    echo "GEGL operation dotwise:halftone: $width x $height RGB, 300 dpi, 60 lines; medians of $repeats runs"
    echo
    echo "| Case | operation / dotwise run, PPM | operation / engine call | gegl run / dotwise run, PNG | gegl:nop run / dotwise run, PNG |"
    echo "|---|---|---|---|---|"
    for entry in "${cases[@]}"; do
        IFS='|' read -r label _ _ <<<"$entry"
        echo "| $label | $(ratio "${operation[$label]}" "${median[$label ppm]}") |" \
            "$(ratio "${operation[$label]}" "${engine[$label]}") |" \
            "$(ratio "${median[$label gegl png]}" "${median[$label png]}") |" \
            "$(ratio "${median[gegl nop png]}" "${median[$label png]}") |"
    done
    echo
    echo "Target: the operation within 1.5 x dotwise's time on the same image. A gegl run's own reading and"
    echo "writing (its PNG is 16-bit) is the gegl:nop column."
}
if [[ $parts == *" gegl "* ]]; then
    gegl_part
fi

if [ -n "${VERBOSE:-}" ]; then
    echo
    echo "Medians in seconds:"
    for name in "${!median[@]}"; do printf '  %-20s %s\n' "$name" "${median[$name]}"; done | sort
fi
