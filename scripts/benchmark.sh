#!/usr/bin/env bash
# Times whole runs of dotwise beside GEGL's newsprint halftone and beside
# ImageMagick copying the image (the floor of reading and writing it), and
# prints the medians as ratios beside the speed and memory targets, with
# dotwise's peak memory per pixel.
#
# Three 4000 x 3000 RGB images at 300 dpi and 60 lines: the test chart, a
# photograph (lomiri-wallpapers-16.04's sunset, scaled and cropped to cover
# 4000 x 3000, its 16-bit samples from the scaling) and a noise-like plasma
# (ImageMagick's plasma:fractal, seeded), each as 8-bit and as 16-bit PPM.
#
#   bash scripts/benchmark.sh              # 3 runs of everything
#   REPEATS=5 bash scripts/benchmark.sh
#   PARTS="raster two" bash scripts/benchmark.sh   # a subset of the parts:
#       raster   every case on all cores (targets 1-4, 7)
#       two      the same on 2 cores: taskset -c 0,1, GEGL_THREADS=2 (target 6)
#       scaling  q4 on 1 thread against all cores (target 5)
#       png      the chart as PNG, which dotwise and GEGL both encode
#       shapes   each dot shape against type 0's round dots (target 8)
#       vector   the SVG and PDF outputs of the photograph
#   IMAGES="plasma" DEPTHS=16 bash scripts/benchmark.sh   # fewer images or depths
#   DOTWISE_ARGS="--threads 1" bash scripts/benchmark.sh
#   DOTWISE=/path/to/dotwise bash scripts/benchmark.sh  # another build, not rebuilt
#   VERBOSE=1 bash scripts/benchmark.sh    # also the medians in seconds
#
# The gegl part (PARTS=gegl) times the operation dotwise:halftone on the
# chart: its render alone (tests/bench/gegl_bench, from a buffer to a buffer)
# against whole runs of dotwise and against the engine's own call on the same
# pixels, and whole runs of the gegl program against dotwise's and GEGL's own
# floor (gegl:nop, reading and writing the image).
#
# The machine's load (uptime) is printed before and after: compare ratios of
# one run only.
#
# Installs gegl, imagemagick, time and the photograph's package with apt when
# they are missing, and builds the native preset's tools (unless DOTWISE is
# given).
set -euo pipefail
exec </dev/null
cd "$(dirname "$0")/.."

repeats=${REPEATS:-3}
width=4000
height=3000
pixels=$((width * height))
gegl_threads=${GEGL_THREADS:-16}
read -r -a extra_args <<<"${DOTWISE_ARGS:-}"
parts=" ${PARTS:-raster two scaling png shapes vector gegl} "
read -r -a images <<<"${IMAGES:-chart photo plasma}"
read -r -a depths <<<"${DEPTHS:-8 16}"
photo=/usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg
cores=$(nproc)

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

if [ -n "${DOTWISE:-}" ]; then
    dotwise=$DOTWISE
    testchart=$(dirname "$DOTWISE")/dotwise-testchart
else
    dotwise=build/native/cli/dotwise
    testchart=build/native/cli/dotwise-testchart
    # Always brought up to date (a no-op when it is): a stale binary would
    # time old code.
    echo "Building the native preset" >&2
    { cmake --preset native >/dev/null && cmake --build build/native -j "$(nproc)" --target dotwise dotwise-testchart &&
        { [[ $parts != *" gegl "* ]] || cmake --build build/native -j "$(nproc)" --target gegl_bench dotwise_gegl; }; } >&2 ||
        { echo "benchmark: the native build failed" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_before=$(uptime)

# The images, 8- and 16-bit: in.IMAGE-DEPTH.ppm.
make_images() {
    local image
    for image in "${images[@]}"; do
        case $image in
            chart)
                "$testchart" "$work/chart.png" "$width" "$height" >&2
                "$convert" "$work/chart.png" -depth 16 "$work/in.chart-16.ppm" ;;
            photo)
                "$convert" "$photo" -resize "${width}x${height}^" -gravity center -extent "${width}x${height}" \
                    -depth 16 "$work/in.photo-16.ppm" ;;
            plasma)
                "$convert" -seed 17 -size "${width}x${height}" plasma:fractal -depth 16 "$work/in.plasma-16.ppm" ;;
            *) echo "benchmark: no image named $image (chart, photo, plasma)" >&2; exit 1 ;;
        esac
        "$convert" "$work/in.$image-16.ppm" -depth 8 "$work/in.$image-8.ppm"
    done
}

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
per_pixel() { awk -v kb="$1" -v px="${2:-$pixels}" 'BEGIN { printf "%.1f", kb * 1024 / px }'; }
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)

# The cases: label|dotwise options.
cases=("t0 none|--type dot1"
       "t1 none|--type dot2"
       "t0 q4|--type dot1 --antialias --aa-quality 4"
       "t1 q4|--type dot2 --antialias --aa-quality 4"
       "t0 q16|--type dot1 --antialias --aa-quality 16"
       "t1 q16|--type dot2 --antialias --aa-quality 16")

# The worst of each target over everything measured: worst[KEY] (largest, or
# smallest for the scaling) and where[KEY].
declare -A worst where
note() {  # KEY VALUE WHERE [min]
    local key=$1 value=$2 at=$3 smallest=${4:-}
    if [ -z "${worst[$key]:-}" ] ||
        awk -v a="$value" -v b="${worst[$key]}" -v s="$smallest" 'BEGIN { exit !(s ? a < b : a > b) }'; then
        worst[$key]=$value
        where[$key]=$at
    fi
}

# Every case on the images at the depths, with the peers, under a prefix
# that pins the processes (empty: all cores). SETTING names the rows.
raster_part() {  # SETTING GEGL_THREADS [PREFIX...]
    local setting=$1 threads=$2
    shift 2
    local prefix=("$@") image depth entry label options key
    echo "Timing $repeats runs of each ($setting):" >&2
    for image in "${images[@]}"; do
        for depth in "${depths[@]}"; do
            key="$setting $image-$depth"
            local in="$work/in.$image-$depth.ppm"
            run "$key floor" "${prefix[@]}" "$convert" "$in" "$work/copy.ppm"
            run "$key gegl" "${prefix[@]}" env GEGL_THREADS="$threads" gegl "$in" -o "$work/gegl.ppm" -- \
                newsprint color-model=rgb pattern=circle period=5 aa-samples=16
            for entry in "${cases[@]}"; do
                IFS='|' read -r label options <<<"$entry"
                read -r -a option_words <<<"$options"
                run "$key $label" "${prefix[@]}" "$dotwise" --quiet --resolution 300 --lines 60 "${extra_args[@]}" \
                    "${option_words[@]}" "$in" "$work/out.ppm"
            done
        done
    done
}

raster_table() {  # SETTING
    local setting=$1 image depth key label type at
    echo
    echo "Image: $width x $height RGB PPM, 300 dpi, 60 lines; $setting; medians of $repeats runs"
    echo
    echo "| Image | No AA / convert, type 0 / 1 | 16-bit / 8-bit, no AA, type 0 / 1 | q4 / GEGL, type 0 / 1 | q16 / GEGL, type 0 / 1 | Peak bytes per pixel |"
    echo "|---|---|---|---|---|---|"
    for image in "${images[@]}"; do
        for depth in "${depths[@]}"; do
            key="$setting $image-$depth"
            local row="| $image, $depth-bit |" top=0
            local cell=""
            for type in t0 t1; do
                local r
                r=$(ratio "${median[$key $type none]}" "${median[$key floor]}")
                cell+="${cell:+ / }$r"
                if [ "$setting" = "all cores" ]; then
                    if [ "$depth" = 16 ]; then note "1 floor" "$r" "$image $type"; else note "2" "$r" "$image $type"; fi
                fi
            done
            row+=" $cell |"
            cell=""
            for type in t0 t1; do
                if [ -n "${median[$setting $image-8 $type none]:-}" ] && [ "$depth" = 16 ]; then
                    local r
                    r=$(ratio "${median[$key $type none]}" "${median[$setting $image-8 $type none]}")
                    cell+="${cell:+ / }$r"
                    [ "$setting" = "all cores" ] && note "1 depth" "$r" "$image $type"
                fi
            done
            row+=" ${cell:--} |"
            for label in q4 q16; do
                cell=""
                for type in t0 t1; do
                    local r
                    r=$(ratio "${median[$key $type $label]}" "${median[$key gegl]}")
                    cell+="${cell:+ / }$r"
                    at="$image $depth-bit $type"
                    if [ "$setting" = "all cores" ]; then note "$label" "$r" "$at"; else note "two $label" "$r" "$at"; fi
                done
                row+=" $cell |"
            done
            for entry in "${cases[@]}"; do
                IFS='|' read -r label _ <<<"$entry"
                [ "${peak[$key $label]}" -gt "$top" ] && top=${peak[$key $label]}
            done
            row+=" $(per_pixel "$top") |"
            [ "$setting" = "all cores" ] && note "peak $depth" "$(per_pixel "$top")" "$image"
            echo "$row"
        done
    done
    local floor_peak=0 gegl_peak=0
    for image in "${images[@]}"; do
        for depth in "${depths[@]}"; do
            [ "${peak[$setting $image-$depth floor]}" -gt "$floor_peak" ] && floor_peak=${peak[$setting $image-$depth floor]}
            [ "${peak[$setting $image-$depth gegl]}" -gt "$gegl_peak" ] && gegl_peak=${peak[$setting $image-$depth gegl]}
        done
    done
    echo
    echo "Peak bytes per pixel of convert: $(per_pixel "$floor_peak"); of GEGL: $(per_pixel "$gegl_peak") (the largest of the images)"
}

scaling_part() {
    local image depth type options key
    echo "Timing $repeats runs of each (q4, 1 thread and all cores):" >&2
    for image in "${images[@]}"; do
        for depth in "${depths[@]}"; do
            for type in t0 t1; do
                options="--type dot1"
                [ "$type" = t1 ] && options="--type dot2"
                read -r -a option_words <<<"$options"
                key="scaling $image-$depth $type"
                # --threads 1, then the default (all cores).
                run "$key 1" "$dotwise" --quiet --resolution 300 --lines 60 --antialias --aa-quality 4 \
                    --threads 1 "${option_words[@]}" "$work/in.$image-$depth.ppm" "$work/out.ppm"
                run "$key all" "$dotwise" --quiet --resolution 300 --lines 60 --antialias --aa-quality 4 \
                    "${option_words[@]}" "$work/in.$image-$depth.ppm" "$work/out.ppm"
            done
        done
    done
    echo
    echo "Scaling at q4 ($width x $height RGB PPM): time on 1 thread / time on all $cores cores; medians of $repeats runs"
    echo
    echo "| Image | type 0 | type 1 |"
    echo "|---|---|---|"
    for image in "${images[@]}"; do
        for depth in "${depths[@]}"; do
            local row="| $image, $depth-bit |"
            for type in t0 t1; do
                key="scaling $image-$depth $type"
                local r
                r=$(ratio "${median[$key 1]}" "${median[$key all]}")
                row+=" $r |"
                note "5" "$r" "$image $depth-bit $type" min
            done
            echo "$row"
        done
    done
}

png_part() {
    "$testchart" "$work/chart.png" "$width" "$height" >&2
    echo "Timing $repeats runs of each (the chart as PNG):" >&2
    run "png floor" "$convert" "$work/chart.png" "$work/copy.png"
    run "png gegl" env GEGL_THREADS="$gegl_threads" gegl "$work/chart.png" -o "$work/gegl.png" -- \
        newsprint color-model=rgb pattern=circle period=5 aa-samples=16
    local entry label options
    for entry in "${cases[@]}"; do
        IFS='|' read -r label options <<<"$entry"
        read -r -a option_words <<<"$options"
        run "png $label" "$dotwise" --quiet --resolution 300 --lines 60 "${extra_args[@]}" "${option_words[@]}" \
            "$work/chart.png" "$work/out.png"
    done
    echo
    echo "The chart as 8-bit PNG ($width x $height RGB, read and written as PNG by all three); medians of $repeats runs"
    echo
    echo "| Case | dotwise / convert | dotwise / GEGL (16 samples) |"
    echo "|---|---|---|"
    for entry in "${cases[@]}"; do
        IFS='|' read -r label _ <<<"$entry"
        echo "| $label | $(ratio "${median[png $label]}" "${median[png floor]}") | $(ratio "${median[png $label]}" "${median[png gegl]}") |"
    done
}

# Each dot shape against type 0's round dots at the same settings: without
# anti-aliasing, at q4 and at q16, on the default lattice (whole-pixel steps)
# and on the exact one, on all cores.
dot_shapes=(ellipse square diamond line cross)
aa_levels=("none|" "q4|--antialias --aa-quality 4" "q16|--antialias --aa-quality 16"
    "exact, q4|--accurate-density --antialias --aa-quality 4"
    "exact, q16|--accurate-density --antialias --aa-quality 16")
shapes_part() {
    local image depth entry label options shape key
    echo "Timing $repeats runs of each (the dot shapes):" >&2
    for image in "${images[@]}"; do
        for depth in "${depths[@]}"; do
            key="shapes $image-$depth"
            for entry in "${aa_levels[@]}"; do
                IFS='|' read -r label options <<<"$entry"
                read -r -a option_words <<<"$options"
                for shape in round "${dot_shapes[@]}"; do
                    run "$key $label $shape" "$dotwise" --quiet --resolution 300 --lines 60 "${extra_args[@]}" \
                        --type dot1 --shape "$shape" "${option_words[@]}" "$work/in.$image-$depth.ppm" "$work/out.ppm"
                done
            done
        done
    done
    echo
    echo "Dot shapes ($width x $height RGB PPM, 300 dpi, 60 lines): time / type 0's round dots at the same settings; medians of $repeats runs"
    echo
    local header="| Image | Anti-aliasing |" rule="|---|---|"
    for shape in "${dot_shapes[@]}"; do header+=" $shape |" && rule+="---|"; done
    echo "$header"
    echo "$rule"
    for image in "${images[@]}"; do
        for depth in "${depths[@]}"; do
            key="shapes $image-$depth"
            for entry in "${aa_levels[@]}"; do
                IFS='|' read -r label _ <<<"$entry"
                local row="| $image, $depth-bit | $label |"
                for shape in "${dot_shapes[@]}"; do
                    local r
                    r=$(ratio "${median[$key $label $shape]}" "${median[$key $label round]}")
                    row+=" $r |"
                    note "shapes" "$r" "$image $depth-bit $label $shape"
                done
                echo "$row"
            done
        done
    done
}

# The vector outputs of a photograph. SIGINT is sent a little after the start
# of the runs it interrupts, which must end with exit 130 and leave nothing.
declare -A size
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

# One line of the targets' table, when its part ran.
target_line() {  # KEY TEXT LIMIT [min]
    local key=$1 text=$2 limit=$3 smallest=${4:-}
    [ -n "${worst[$key]:-}" ] || return 0
    local met bound="at most"
    [ -n "$smallest" ] && bound="at least"
    met=$(awk -v a="${worst[$key]}" -v l="$limit" -v s="$smallest" 'BEGIN { print ((s ? a >= l : a <= l) ? "yes" : "no") }')
    echo "| $text | $bound $limit | ${worst[$key]} (${where[$key]}) | $met |"
}

targets_table() {
    echo
    echo "Targets (the worst case measured; all cores unless said):"
    echo
    echo "| Target | Limit | Worst measured | Met |"
    echo "|---|---|---|---|"
    target_line "1 depth" "1. 16-bit no AA / the same image's 8-bit" 1.3
    target_line "1 floor" "1. 16-bit no AA / convert of the 16-bit file" 1.2
    target_line "2" "2. 8-bit no AA / convert" 0.8
    target_line "q4" "3. q4 / GEGL at 16 samples" 0.25
    target_line "q16" "4. q16 / GEGL at 16 samples" 0.5
    target_line "5" "5. q4 speed-up from 1 thread to $cores" 8 min
    target_line "two q4" "6. q4 / GEGL, both on 2 cores" 0.25
    target_line "two q16" "6. q16 / GEGL, both on 2 cores" 0.5
    target_line "peak 8" "7. peak bytes per pixel, 8-bit RGB" 14
    target_line "peak 16" "7. peak bytes per pixel, 16-bit RGB" 24
    target_line "shapes" "8. each dot shape / type 0's round dots" 1.5
}

echo "Machine: ${cpu:-unknown CPU}, $cores cores; dotwise ${extra_args[*]:-(default threads)}; GEGL_THREADS=$gegl_threads (2 on 2 cores)"
echo "Load before: $load_before"
if [[ $parts == *" raster "* || $parts == *" two "* || $parts == *" scaling "* || $parts == *" shapes "* ]]; then
    make_images
fi
# The GEGL operation. Its render is timed inside one process, the median of
# $repeats renders; dotwise and gegl as whole runs.
gegl_part() {
    local module=build/native/gegl/module bench=build/native/tests/bench/gegl_bench
    [ -x "$bench" ] || { echo "benchmark: no GEGL operation in the native build (libgegl-dev)" >&2; exit 1; }
    export GEGL_PATH="$module:$(pkg-config --variable=pluginsdir gegl-0.4)"
    echo "Timing the GEGL operation ($width x $height RGB):" >&2
    "$testchart" "$work/chart.png" "$width" "$height" >&2
    "$convert" "$work/chart.png" "$work/chart.ppm"
    run "gegl nop png" gegl "$work/chart.png" -o "$work/nop.png" -- gegl:nop
    local cases=("type 0, no AA|--type dot1|type=dot1"
                 "type 1, no AA|--type dot2|type=dot2"
                 "type 0, q4|--type dot1 --antialias --aa-quality 4|type=dot1 antialias=true aa-quality=4"
                 "type 1, q4|--type dot2 --antialias --aa-quality 4|type=dot2 antialias=true aa-quality=4"
                 "type 0, decimals, true tone|--type dot1 --lines 60.5 --angles 22.5 --antialias --true-tone|type=dot1 lines=60.5 angle1=22.5 angle2=22.5 angle3=22.5 angle4=22.5 antialias=true true-tone=true")
    local entry label options properties op eng
    declare -A operation engine
    for entry in "${cases[@]}"; do
        IFS='|' read -r label options properties <<<"$entry"
        read -r -a option_words <<<"$options"
        read -r -a property_words <<<"resolution=300 lines=60 $properties"
        for format in ppm png; do
            run "$label $format" "$dotwise" --quiet --resolution 300 --lines 60 "${extra_args[@]}" \
                "${option_words[@]}" "$work/chart.$format" "$work/out.$format"
        done
        run "$label gegl png" gegl "$work/chart.png" -o "$work/gegl-op.png" -- dotwise:halftone "${property_words[@]}"
        read -r _ op _ eng < <("$bench" "$work/chart.png" "$repeats" "${property_words[@]}" 2>/dev/null)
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

if [[ $parts == *" raster "* ]]; then
    raster_part "all cores" "$gegl_threads"
    raster_table "all cores"
fi
if [[ $parts == *" two "* ]]; then
    raster_part "2 cores" 2 taskset -c 0,1
    raster_table "2 cores"
fi
if [[ $parts == *" scaling "* ]]; then scaling_part; fi
if [[ $parts == *" png "* ]]; then png_part; fi
if [[ $parts == *" shapes "* ]]; then shapes_part; fi
if [[ $parts == *" vector "* ]]; then vector_part; fi
if [[ $parts == *" gegl "* ]]; then gegl_part; fi
targets_table
echo
echo "Load after: $(uptime)"


if [ -n "${VERBOSE:-}" ]; then
    echo
    echo "Medians in seconds:"
    for name in "${!median[@]}"; do printf '  %-32s %s\n' "$name" "${median[$name]}"; done | sort
fi
