#!/usr/bin/env bash
# GIMP in batch mode, one start for every case: Script-Fu loads a PNG, calls
# plug-in-dotwise-halftone (with a rectangle selected in one case) and saves
# it; the pixels are dotwise's for the same file and settings, decimal
# rulings and angles and true tone among them. A selection
# leaves what lies outside it and, away from its edge, has the whole image's
# dots and tone. A value out of range is refused with its reason. The filter
# is in the menu Filters > Distorts as "Dotwise Halftone...".
#
# Usage: gimp-batch.sh PLUGIN_DIR DOTWISE FRONTEND_IMAGES REQUIRED
# PLUGIN_DIR holds the plug-in's folder; GIMP's own user folder is a
# temporary one. Exits 77 (skipped) without gimp-console, unless REQUIRED is ON.
set -euo pipefail
plugins=$1 dotwise=$2 images=$3 required=$4

gimp=$(command -v gimp-console-2.10 || command -v gimp-console || true)
if [ -z "$gimp" ]; then
    echo "gimp-console is not installed (Debian's gimp package)"
    [ "$required" = ON ] && exit 1
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIMP2_DIRECTORY="$work/gimp"
mkdir -p "$GIMP2_DIRECTORY/gradients"
echo "(plug-in-path \"\${gimp_plug_in_dir}/plug-ins:$plugins\")" >"$GIMP2_DIRECTORY/gimprc"

# name | layout | selection x y w h, or - | the procedure's settings | dotwise's options
# (the chart is 257 x 181 at 150 dpi; a resolution of 0.0 takes the image's)
cases=(
    "rgb8|rgb8|-|0 20 45 45 45 45 0 0 0 0 2 FALSE FALSE FALSE 0.0 FALSE 0 0.7|--lines 20"
    "gray16|gray16|-|1 30 45 45 45 45 0 0 0 0 4 FALSE TRUE FALSE 150.0 FALSE 0 0.7|--resolution 150 --type dot2 --lines 30 --antialias --aa-quality 4"
    "rgba16|rgba16|-|0 25 15 75 0 45 7 -3 20 -15 4 TRUE TRUE TRUE 0.0 FALSE 0 0.7|--lines 25 --angles 15,75,0 --offset 7,-3 --scale 20 --density -15 --aa-quality 4 --invert --antialias --accurate-density"
    "selected|rgba8|40 30 150 100|0 25 15 75 0 45 7 -3 20 -15 4 TRUE TRUE TRUE 0.0 FALSE 0 0.7|--lines 25 --angles 15,75,0 --offset 7,-3 --scale 20 --density -15 --aa-quality 4 --invert --antialias --accurate-density"
    "decimals|rgb16|-|0 41.25 22.5 52.5 7.5 45 0 0 0 0 4 FALSE TRUE TRUE 300.0 TRUE 0 0.7|--resolution 300 --aa-quality 4 --lines 41.25 --angles 22.5,52.5,7.5 --antialias --accurate-density --true-tone"
    "diamond|rgb8|-|0 25 45 45 45 45 0 0 0 0 4 FALSE TRUE FALSE 0.0 FALSE 3 0.7|--lines 25 --aa-quality 4 --antialias --shape diamond"
)
script='(define (halftone in out selection settings)
  (let* ((image (car (file-png-load RUN-NONINTERACTIVE in in)))
         (drawable (car (gimp-image-get-active-drawable image))))
    (if (pair? selection)
        (apply gimp-image-select-rectangle (append (list image CHANNEL-OP-REPLACE) selection)))
    (apply plug-in-dotwise-halftone (append (list RUN-NONINTERACTIVE image drawable) settings))
    ; the last 1: colours of transparent pixels are kept, as dotwise keeps them
    (file-png-save2 RUN-NONINTERACTIVE image drawable out out 0 9 0 0 0 0 0 0 1)
    (gimp-image-delete image)))'
for entry in "${cases[@]}"; do
    IFS='|' read -r name layout selection settings _ <<<"$entry"
    [ -f "$work/$layout.png" ] || "$images" chart "$layout" "$work/$layout.png" 257 181
    [ "$selection" = - ] && selection=""
    script+="
(halftone \"$work/$layout.png\" \"$work/$name-gimp.png\" (list $selection) (list $settings))"
done
# Lines 50000: refused, and the batch goes on.
script+='
(catch (gimp-message "the out-of-range call was refused")
  (let* ((image (car (gimp-image-new 64 64 RGB)))
         (layer (car (gimp-layer-new image 64 64 RGB-IMAGE "l" 100 LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer image layer 0 0)
    (plug-in-dotwise-halftone RUN-NONINTERACTIVE image layer 0 50000 45 45 45 45 0 0 0 0 2 FALSE FALSE FALSE 0.0 FALSE 0 0.7)))'

"$gimp" -i -d -f -b "$script" -b '(gimp-quit 0)' >"$work/gimp.log" 2>&1 || { cat "$work/gimp.log"; exit 1; }

failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name layout selection _ options <<<"$entry"
    read -r -a option_words <<<"$options"
    result="$work/$name-gimp.png"
    [ -f "$result" ] || { echo "FAILED: $name: GIMP wrote nothing"; failed=1; continue; }
    "$dotwise" --quiet "${option_words[@]}" "$work/$layout.png" "$work/$name-dotwise.png"
    if [ "$selection" = - ]; then
        "$images" same "$work/$name-dotwise.png" "$result" || { echo "FAILED: $name"; failed=1; }
        continue
    fi
    read -r x y w h <<<"$selection"
    inset=22  # three 7.2-pixel cells (150 dpi, 25 lines, 20 % larger)
    "$images" same "$work/$layout.png" "$result" --except "$x,$y,$w,$h" ||
        { echo "FAILED: $name: changed outside the selection"; failed=1; }
    "$images" same "$work/$name-dotwise.png" "$result" \
        --only "$((x + inset)),$((y + inset)),$((w - 2 * inset)),$((h - 2 * inset))" ||
        { echo "FAILED: $name: inside the selection, not the whole image's dots"; failed=1; }
    "$images" same "$work/$layout.png" "$result" --only "$x,$y,$w,$h" >/dev/null 2>&1 &&
        { echo "FAILED: $name: the selection was not screened"; failed=1; }
done
grep -q "lines is 50000, outside 1..32767" "$work/gimp.log" && grep -q "the out-of-range call was refused" "$work/gimp.log" ||
    { echo "FAILED: lines 50000 was not refused with its reason"; cat "$work/gimp.log"; failed=1; }
# Where GIMP lists the filter, as it noted it when it queried the plug-in.
grep -q '"<Image>/Filters/Distorts"' "$GIMP2_DIRECTORY/pluginrc" &&
    grep -q '"Dotwise _Halftone..."' "$GIMP2_DIRECTORY/pluginrc" ||
    { echo "FAILED: not in Filters > Distorts as Dotwise Halftone..."; failed=1; }
[ $failed -eq 0 ] && echo "${#cases[@]} GIMP runs give dotwise's pixels"
exit $failed
