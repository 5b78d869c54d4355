#!/bin/sh
# Runs a Windows program under Wine in the given prefix (CMake's cross-compiling
# emulator for the Windows builds). Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
#
# Wine's output goes to files first: Wine's background processes (services,
# the desktop) keep the descriptors of whichever program starts them, and a
# caller reading a pipe, such as ctest, would wait for them to end.
#
# Wine 8's 32-bit loader now and then dies of SIGSEGV while a process exits,
# after the program itself has finished (seen with the GoogleTest programs,
# about one run in a hundred when many run at once). A run that ends that way
# is repeated, twice at most, and only the last run's output is passed on, so
# that a test listing is never doubled. A crash inside the program ends with
# its Windows exception code instead (5 for an access violation) and is not
# repeated.
#
# Under load Wine also now and then fails to start the program at all
# ("Application could not be started", "ShellExecuteEx failed"); nothing of
# the program has run then, so that run is repeated the same way.
set -u
prefix=$(realpath -m "$1")
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml='
[ -e "$prefix/.dotwise-ready" ] || "$(dirname "$0")/wine-prefix.sh" "$prefix" || exit 1

output=$(mktemp) && errors=$(mktemp) || exit 1
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2 3; do
    wine "$@" >"$output" 2>"$errors"
    status=$?
    if [ "$status" -eq 139 ]; then
        echo "wine-run.sh: Wine crashed (SIGSEGV) on run $attempt of $1" >&2
    elif [ "$status" -ne 0 ] && grep -qs 'ShellExecuteEx failed' "$output" "$errors"; then
        echo "wine-run.sh: Wine could not start $1 on run $attempt" >&2
    else
        break
    fi
done
cat "$output"
cat "$errors" >&2
exit "$status"
