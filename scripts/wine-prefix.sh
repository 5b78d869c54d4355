#!/usr/bin/env bash
# Creates a Wine prefix for the Windows tests, once: wineboot, no window
# decorations by the (absent) window manager so that screenshots show
# Wine's own caption and frame, and IPA Gothic for the Japanese dialog fonts.
# The long-session test opens and closes the dialog a hundred times: Wine
# waits 2 s for the window manager to withdraw each managed window it hides,
# so that program's windows are unmanaged.
# Usage: wine-prefix.sh PREFIX. Safe to call again and from parallel runs.
set -euo pipefail

prefix=$(realpath -m "${1:?usage: wine-prefix.sh PREFIX}")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml='
ready=$prefix/.dotwise-ready

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -e "$ready" ] && exit 0

echo "Setting up the Wine prefix $prefix" >&2
wineboot --init >&2

regfile=$(mktemp --suffix=.reg)
trap 'rm -f "$regfile"' EXIT
# regedit reads UTF-16LE with a byte-order mark.
{
    printf '\xff\xfe'
    iconv -f UTF-8 -t UTF-16LE <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"

[HKEY_CURRENT_USER\Software\Wine\AppDefaults\dotwise_dll_soak_tests.exe\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"ＭＳ Ｐゴシック"="IPAPGothic"
"MS Shell Dlg"="IPAPGothic"
"MS UI Gothic"="IPAPGothic"
REG
} >"$regfile"
wine regedit /S "$regfile" >&2

# Let the registry reach the disk before anyone else uses the prefix.
wineserver -w
touch "$ready"
