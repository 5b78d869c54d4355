#!/bin/sh
# Runs a Windows test program under Wine with LC_ALL=C, so that the ANSI code
# page is 1252, in a prefix and Wine server of its own: a running server keeps
# the code page it started with. Usage: run-in-c-locale.sh PREFIX PROGRAM [ARGS...]
set -u
prefix=$(realpath -m "$1")
shift
export LC_ALL=C LANG=C WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml='
"$(dirname "$0")/../../scripts/wine-prefix.sh" "$prefix" || exit 1
wineserver -k 2>/dev/null
# Started away from the caller's pipes: Wine's background processes would
# hold them open after the program has ended.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
wine "$@"
status=$?
wineserver -k
exit "$status"
