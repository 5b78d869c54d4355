#!/usr/bin/env bash
# GIMP, on a virtual display, opens the filter's dialog over an image with
# the last values a run kept, and its preview shows dots: a flat grey
# screened without anti-aliasing is pure black and pure white, which the
# dialog's own controls hardly have. Then Reset and OK: the image gets
# dotwise's pixels for the defaults, and the defaults are kept as the last
# values. With OUT.png, the test chart is shown instead, the dialog's
# screenshot is kept there (the README's picture) and Escape cancels it.
#
# Usage: gimp-dialog.sh PLUGIN_DIR FRONTEND_IMAGES DOTWISE REQUIRED [OUT.png]
# Exits 77 (skipped) without GIMP, Xvfb, xdotool or ImageMagick's import,
# unless REQUIRED is ON.
set -euo pipefail
plugins=$1 images=$2 dotwise=$3 required=$4 keep=${5:-}

for tool in gimp-2.10 xvfb-run xdotool import; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed"
        [ "$required" = ON ] && exit 1
        exit 77
    fi
done
if [ -z "${INSIDE_XVFB:-}" ]; then
    # Again on a display of its own.
    exec env INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

work=$(mktemp -d)
gimp_pid=""
cleanup() {
    [ -n "$gimp_pid" ] && kill "$gimp_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export GIMP2_DIRECTORY="$work/gimp"
mkdir -p "$GIMP2_DIRECTORY/gradients"
echo "(plug-in-path \"\${gimp_plug_in_dir}/plug-ins:$plugins\")" >"$GIMP2_DIRECTORY/gimprc"

# The kept settings, as the block's fifteen 16-bit fields: type, dpi, lines,
# four angles, offset x and y, scale, density, quality, invert, anti-aliasing,
# accurate density.
if [ -n "$keep" ]; then
    "$images" chart rgb8 "$work/in.png" 640 480
    fields=(0 150 25 15 75 0 45 0 0 0 0 4 0 1 1)
else
    "$images" flat rgb8 "$work/in.png" 400 300
    fields=(0 150 15 45 45 45 45 0 0 0 0 2 0 0 0)
fi
bytes=""
for value in "${fields[@]}"; do bytes+=" $((value & 255)) $(((value >> 8) & 255))"; done

# After the dialog: the image as the filter left it, and the kept ruling
# (on standard error).
gimp-2.10 -n -s -d -f -b "(let* ((image (car (file-png-load RUN-NONINTERACTIVE \"$work/in.png\" \"in.png\")))
         (drawable (car (gimp-image-get-active-drawable image))))
    (gimp-message-set-handler CONSOLE)
    (gimp-procedural-db-set-data \"plug-in-dotwise-halftone\" 30 (list->vector '($bytes)))
    (gimp-display-new image)
    (plug-in-dotwise-halftone RUN-INTERACTIVE image drawable 0 60 45 45 45 45 0 0 0 0 2 FALSE FALSE FALSE 0.0 FALSE 0 0.7)
    (file-png-save2 RUN-NONINTERACTIVE image drawable \"$work/out.png\" \"out.png\" 0 9 0 0 0 0 0 0 1)
    (gimp-message (string-append \"kept lines \" (number->string (vector-ref (cadr
        (gimp-procedural-db-get-data \"plug-in-dotwise-halftone\")) 4)))))" \
    -b '(gimp-quit 1)' >"$work/gimp.log" 2>&1 &
gimp_pid=$!

window=$(timeout 90 xdotool search --sync --onlyvisible --name '^Dotwise Halftone$' | head -1) || true
if [ -z "$window" ]; then
    echo "FAILED: no dialog appeared"
    cat "$work/gimp.log"
    exit 1
fi
# The preview renders once the dialog is up; a 400 x 300 grey takes a moment.
sleep 3
import -window "$window" "$work/dialog.png"
failed=0
if [ -z "$keep" ]; then
    "$images" dots "$work/dialog.png" 4000 || { echo "FAILED: the preview shows no dots"; failed=1; }
else
    cp "$work/dialog.png" "$keep"
    echo "kept $keep"
fi

if [ -n "$keep" ]; then
    xdotool windowfocus --sync "$window" key Escape
else
    # The buttons' mnemonics: _Reset, then _OK.
    xdotool windowfocus --sync "$window" key alt+r
    sleep 1
    xdotool windowfocus --sync "$window" key alt+o
fi
for _ in $(seq 1 60); do
    kill -0 "$gimp_pid" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$gimp_pid" 2>/dev/null; then
    echo "FAILED: GIMP did not end after Escape cancelled the dialog"
    failed=1
else
    wait "$gimp_pid" || { echo "FAILED: GIMP ended with an error"; failed=1; }
    gimp_pid=""
fi
if [ -z "$keep" ] && [ $failed -eq 0 ]; then
    "$dotwise" --quiet "$work/in.png" "$work/dotwise.png"
    "$images" same "$work/dotwise.png" "$work/out.png" || { echo "FAILED: OK after Reset is not dotwise's defaults"; failed=1; }
    grep -q "kept lines 60" "$work/gimp.log" || { echo "FAILED: the defaults were not kept"; failed=1; }
fi
[ $failed -eq 0 ] || cat "$work/gimp.log"
exit $failed
