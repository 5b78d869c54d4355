#!/usr/bin/env bash
# `gegl IN -o OUT -- dotwise:halftone ...` gives dotwise's pixels for the
# same file and settings: the test chart in gray and RGB, 8 and 16 bits, with
# and without alpha, both screen types and several settings, decimal rulings
# and angles and true tone among them; values outside
# a property's range get GEGL's warning and leave the property as it was.
# GEGL writes its PNG in 16 bits: the pixels are compared, 8-bit samples as
# 16-bit ones times 257.
#
# Usage: gegl-matches-dotwise.sh MODULE_DIR GEGL_PLUGINS_DIR DOTWISE FRONTEND_IMAGES REQUIRED
# Exits 77 (skipped) without the gegl program, unless REQUIRED is ON.
set -euo pipefail
module=$1 system_plugins=$2 dotwise=$3 images=$4 required=$5

if ! command -v gegl >/dev/null; then
    echo "the gegl program is not installed (Debian's gegl package)"
    [ "$required" = ON ] && exit 1
    exit 77
fi
export GEGL_PATH="$module:$system_plugins"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# layouts | dotwise's options | the operation's properties
cases=(
    "gray8 rgb8 gray16 rgb16|--lines 20|lines=20"
    "gray8 rgb16 rgba8 graya16|--type dot2 --lines 30 --antialias --aa-quality 4|type=dot2 lines=30 antialias=true aa-quality=4"
    "rgb8 rgba16|--lines 25 --antialias --accurate-density --angles 15,75,0 --offset 7,-3 --scale 20 --density -15 --invert|lines=25 antialias=true accurate-density=true angle1=15 angle2=75 angle3=0 offset-x=7 offset-y=-3 scale=20 density=-15 invert=true"
    "gray16|--type dot2 --lines 45 --resolution 300 --density 25 --offset -40,9|type=dot2 lines=45 resolution=300 density=25 offset-x=-40 offset-y=9"
    "rgb8 gray16|--resolution 600 --lines 133.5 --angles 22.5 --true-tone|resolution=600 lines=133.5 angle1=22.5 angle2=22.5 angle3=22.5 angle4=22.5 true-tone=true"
    "rgba16|--resolution 300 --lines 41.25 --angles 22.5,52.5,7.5 --antialias --accurate-density --true-tone|resolution=300 lines=41.25 angle1=22.5 angle2=52.5 angle3=7.5 antialias=true accurate-density=true true-tone=true"
    "gray8|--type dot2 --lines 150 --true-tone|type=dot2 lines=150 true-tone=true"
    "gray8 rgb16|--shape diamond --lines 25 --antialias|shape=diamond lines=25 antialias=true"
    "rgba8 gray16|--shape ellipse:0.6 --lines 30 --angles 15,75,0 --accurate-density --antialias --true-tone|shape=ellipse shape-ratio=0.6 lines=30 angle1=15 angle2=75 angle3=0 accurate-density=true antialias=true true-tone=true"
    "rgb8|--shape line --lines 20 --angles 30|shape=line lines=20 angle1=30 angle2=30 angle3=30 angle4=30"
    "rgb8|--lines 60|lines=50000 aa-quality=1 resolution=-4 angle1=180"
)
failed=0 compared=0
for entry in "${cases[@]}"; do
    IFS='|' read -r layouts options properties <<<"$entry"
    read -r -a option_words <<<"--resolution 150 $options"
    read -r -a property_words <<<"resolution=150 $properties"
    for layout in $layouts; do
        chart="$work/$layout.png"
        [ -f "$chart" ] || "$images" chart "$layout" "$chart" 257 181
        "$dotwise" --quiet "${option_words[@]}" "$chart" "$work/dotwise.png"
        if ! gegl "$chart" -o "$work/gegl.png" -- dotwise:halftone "${property_words[@]}" 2>"$work/gegl.err"; then
            echo "FAILED: $layout, $properties: gegl failed"
            cat "$work/gegl.err"
            failed=1
            continue
        fi
        if ! "$images" same "$work/dotwise.png" "$work/gegl.png"; then
            echo "FAILED: $layout, dotwise $options against gegl $properties"
            failed=1
        fi
        compared=$((compared + 1))
    done
done
# Out of range, the properties kept their defaults, and GEGL said so.
for property in lines angle1; do
    grep -q "invalid or out of range for property '$property'" "$work/gegl.err" ||
        { echo "FAILED: no warning for $property out of range"; cat "$work/gegl.err"; failed=1; }
done
echo "$compared renders compared"
exit $failed
