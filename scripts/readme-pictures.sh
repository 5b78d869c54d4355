#!/usr/bin/env bash
# Makes the README's pictures (docs/images/*.png: before-and-after crops of
# the test chart for both screen types, with and without anti-aliasing, the
# print look, a vector output, and each dot shape in raster and vector) and
# its tone tables (docs/tone-table.md: flat greys in, mean grey out, at 150
# dpi and 30 lines; docs/true-tone-table.md: the same at that 5-pixel cell
# without and with --true-tone, beside GEGL's newsprint). Rerun it after a
# change of the rendered output; it overwrites them all.
# `scripts/readme-pictures.sh tone` makes only the tables.
set -euo pipefail
cd "$(dirname "$0")/.."
only=${1:-}

[ "$only" = tone ] || bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target dotwise dotwise-testchart >/dev/null
bin=build/native/cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
images=docs/images
mkdir -p "$images"

if [ "$only" != tone ]; then

# ---- Pictures: a 320 x 240 crop of the chart (faces, skin tones, a ramp of
# background), halftoned at 20 lines and 150 dpi so that the dots show at 100 %.
"$bin/dotwise-testchart" "$work/chart.png"
pngtopam "$work/chart.png" | pamcut -left 400 -top 220 -width 320 -height 240 >"$work/crop.pam"
pamtopng "$work/crop.pam" >"$images/chart-crop.png"
common=(--quiet --resolution 150 --lines 20 --angles 15,75,0,45)
variants=(
    "dot1:"
    "dot1-antialias:--antialias --aa-quality 4"
    "dot2:--type dot2"
    "dot2-antialias:--type dot2 --antialias --aa-quality 4"
    "print:--print"
)
# Fewest bytes: the smallest PNG that pamtopng and the default give.
compact_png() {  # SOURCE.png DESTINATION.png
    pngtopam "$1" | pamtopng -compressionlevel 9 >"$2" 2>/dev/null || cp "$1" "$2"
}
# A vector output drawn by librsvg at twice the size, the crop's middle: the
# outlines stay smooth. 48 colours keep the anti-aliased rims and the file small.
draw_vector() {  # SOURCE.svg DESTINATION.png
    rsvg-convert --dpi-x 300 --dpi-y 300 --background-color white "$1" >"$work/vector-full.png"
    pngtopam "$work/vector-full.png" | pamcut -left 160 -top 120 -width 320 -height 240 | pnmquant 48 2>/dev/null |
        pamtopng >"$2"
}
for variant in "${variants[@]}"; do
    name=${variant%%:*}
    read -r -a options <<<"${variant#*:}"
    "$bin/dotwise" "${common[@]}" "${options[@]}" "$work/crop.pam" "$work/$name.png"
    compact_png "$work/$name.png" "$images/$name.png"
done
"$bin/dotwise" "${common[@]}" --print "$work/crop.pam" "$work/vector.svg"
draw_vector "$work/vector.svg" "$images/vector.png"
# Each dot shape, anti-aliased, and as its vector outlines.
for shape in ellipse square diamond line cross; do
    "$bin/dotwise" "${common[@]}" --shape "$shape" --antialias --aa-quality 4 "$work/crop.pam" "$work/shape.png"
    compact_png "$work/shape.png" "$images/shape-$shape.png"
    "$bin/dotwise" "${common[@]}" --shape "$shape" "$work/crop.pam" "$work/shape.svg"
    draw_vector "$work/shape.svg" "$images/shape-$shape-vector.png"
done

fi

# ---- Tone: flat greys (0 = black, 1 = white) through each setting; the
# output's mean grey over the whole 300 x 300 image.
side=300
flat() {  # a flat P5 image of byte value $1
    { printf 'P5\n%d %d\n255\n' "$side" "$side"; head -c $((side * side)) /dev/zero | tr '\0' "\\$(printf %03o "$1")"; }
}
mean() {  # the mean grey of a P5 file with a three-line header, 0..1
    tail -c $((side * side)) "$1" | od -An -v -tu1 |
        awk -v n=$((side * side)) -v f="${2:-%.2f}" '{ for (i = 1; i <= NF; i++) s += $i } END { printf f, s / n / 255 }'
}
# The table's head: "input grey" and each column's name (a setting's text
# up to its colon).
table_head() {
    local head="| input grey |" rule="|---|" column
    for column in "$@"; do
        head+=" ${column%%:*} |"
        rule+="---|"
    done
    printf '%s\n%s' "$head" "$rule"
}
# The cells of flat.pgm's row: for each setting (name:options), the mean grey
# of dotwise's output at 150 dpi and 30 lines, printed with format $1.
setting_means() {
    local format=$1 setting options cells=""
    shift
    for setting in "$@"; do
        read -r -a options <<<"${setting#*:}"
        "$bin/dotwise" --quiet --resolution 150 --lines 30 "${options[@]}" "$work/flat.pgm" "$work/out.pgm"
        cells+=" $(mean "$work/out.pgm" "$format") |"
    done
    printf '%s' "$cells"
}
grey_cell() {  # the first cell of byte value $1's row
    printf '| %s |' "$(awk -v v="$1" 'BEGIN { printf "%.2f", v / 255 }')"
}

settings=("defaults:" "--antialias:--antialias" "--accurate-density:--accurate-density"
          "--accurate-density --antialias:--accurate-density --antialias")
table=$(table_head "${settings[@]}")
for value in 26 64 128 191 230; do
    flat "$value" >"$work/flat.pgm"
    table+=$'\n'"$(grey_cell "$value")$(setting_means %.2f "${settings[@]}")"
done
printf '%s\n' "$table" >docs/tone-table.md
cat docs/tone-table.md

# ---- True tone: the same flat greys at the 5-pixel cell, each screen
# without and with --true-tone, and GEGL's round-dot newsprint at a period
# of 5 pixels (black ink on white, 16 samples per pixel) as the peer.
true_settings=("defaults:" "--true-tone:--true-tone" "--antialias:--antialias"
               "--antialias --true-tone:--antialias --true-tone"
               "--antialias --aa-quality 4 --true-tone:--antialias --aa-quality 4 --true-tone"
               "--accurate-density --antialias --aa-quality 4 --true-tone:--accurate-density --antialias --aa-quality 4 --true-tone"
               "dot2 --antialias:--type dot2 --antialias" "dot2 --antialias --true-tone:--type dot2 --antialias --true-tone")
peer=$(command -v gegl || true)
peer_column=()
[ -n "$peer" ] && peer_column=("GEGL newsprint:")
table=$(table_head "${true_settings[@]}" "${peer_column[@]}")
for value in 13 26 64 128 191 230 242; do
    flat "$value" >"$work/flat.pgm"
    row="$(grey_cell "$value")$(setting_means %.3f "${true_settings[@]}")"
    if [ -n "$peer" ]; then
        gegl "$work/flat.pgm" -o "$work/peer.png" -- newsprint color-model=black-on-white pattern=circle period=5 \
            aa-samples=16 2>/dev/null
        pngtopam "$work/peer.png" | pamdepth 255 | ppmtopgm >"$work/peer.pgm"
        row+=" $(mean "$work/peer.pgm" %.3f) |"
    fi
    table+=$'\n'"$row"
done
printf '%s\n' "$table" >docs/true-tone-table.md
cat docs/true-tone-table.md
[ "$only" = tone ] || ls -l "$images"
