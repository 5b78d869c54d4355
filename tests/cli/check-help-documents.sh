#!/usr/bin/env bash
# The man page and the bash completion against dotwise --help-all: the rendered
# man page lists the same options, without a roff warning; the completion
# offers every option, the choices of a value, and file names where files go.
# Usage: check-help-documents.sh DOTWISE MAN_PAGE BASH_COMPLETION
set -o pipefail
dotwise=$1 man_page=$2 completion=$3
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The option names that lines INDENT columns in start with: the entries
# ("  -o, --output PATH   ..."), and any prose line that starts with an
# option, which both texts have at the same place.
option_names() {
    awk -v indent="$1" '
        match($0, /^ */) && RLENGTH == indent && substr($0, indent + 1, 1) == "-" {
            n = split(substr($0, indent + 1), words, /[ ,]+/)
            for (i = 1; i <= n && words[i] ~ /^-[-[:alnum:]]/; i++) {
                sub(/=.*/, "", words[i])
                print words[i]
            }
        }' | sort -u
}

help_options=$("$dotwise" --help-all | option_names 2) || fail "dotwise --help-all"
[ -n "$help_options" ] || fail "no options found in dotwise --help-all"

# Rendered as a reader sees it, the entries seven columns in; wide enough
# that no paragraph breaks before an option it mentions.
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man --warnings -l "$man_page" 2>"$man_page.warnings") ||
    fail "man -l $man_page"
[ -s "$man_page.warnings" ] && fail "roff warnings: $(cat "$man_page.warnings")"
man_options=$(option_names 7 <<<"$rendered")
[ "$man_options" = "$help_options" ] ||
    fail "the man page's options differ from --help-all's:$(diff <(echo "$help_options") <(echo "$man_options"))"
grep -q '^SYNOPSIS' <<<"$rendered" && grep -q '^EXIT STATUS' <<<"$rendered" ||
    fail "the man page lacks its SYNOPSIS or EXIT STATUS section"

bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
    fail "$bash_completion is missing (scripts/install-deps.sh all installs bash-completion)"
else
    # What completing the last of the words offers, one per line, sorted.
    offers() {
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        _dotwise
        printf '%s\n' "${COMPREPLY[@]}" | sort
    }
    source "$bash_completion"
    source "$completion"
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
    cd "$folder" && touch photo.png look.json
    expect() {
        local wanted=$1
        shift
        local got
        got=$(offers "$@")
        [ "$got" = "$wanted" ] || fail "completing '$*' offers '${got//$'\n'/ }', not '${wanted//$'\n'/ }'"
    }
    expect "$help_options" dotwise -
    expect $'dot1\ndot2' dotwise --type ''
    expect $'look.json\nphoto.png' dotwise --preset ''
    expect $'look.json\nphoto.png' dotwise --lines 30 ''
    expect 'photo.png' dotwise --quiet ph
    expect '' dotwise --lines ''
    expect 'dot1' dotwise --type=dot1
    expect '--lines' dotwise --li
fi

[ $failures -eq 0 ] || exit 1
echo "the man page and the bash completion list the $(wc -l <<<"$help_options") options of --help-all"
