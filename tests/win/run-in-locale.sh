#!/bin/sh
# Runs a Windows test program under Wine in a prefix and Wine server of its
# own, with the ANSI code page 1252 (LC_CTYPE=C) and the user interface
# language LANGUAGE: "en" (LC_MESSAGES=C, English) or "ja" (LC_MESSAGES=
# ja_JP.UTF-8, Japanese; the locale is made once beside the prefix, since
# Debian does not generate it). Wine takes both from the environment of each
# process. Usage: run-in-locale.sh PREFIX en|ja PROGRAM [ARGS...]
set -u
prefix=$(realpath -m "$1")
language=$2
shift 2
unset LC_ALL LANGUAGE LC_NUMERIC LC_TIME LC_COLLATE LC_MONETARY LC_PAPER LC_NAME LC_ADDRESS LC_TELEPHONE \
    LC_MEASUREMENT LC_IDENTIFICATION
export LANG=C LC_CTYPE=C WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml='
case $language in
en) export LC_MESSAGES=C ;;
ja)
    locales=$prefix.locales
    mkdir -p "$locales"
    (
        flock 9
        [ -e "$locales/ja_JP.UTF-8" ] || localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" >/dev/null 2>&1 || true
    ) 9>"$locales.lock"
    [ -e "$locales/ja_JP.UTF-8" ] || { echo "run-in-locale.sh: cannot make the ja_JP.UTF-8 locale" >&2; exit 1; }
    export LOCPATH="$locales" LC_MESSAGES=ja_JP.UTF-8
    ;;
*) echo "usage: run-in-locale.sh PREFIX en|ja PROGRAM [ARGS...]" >&2; exit 2 ;;
esac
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
