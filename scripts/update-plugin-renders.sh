#!/usr/bin/env bash
# Regenerates tests/data/plugin_renders.txt from the native dotwise. Only for a
# deliberate change of the rendered output; the Windows builds, running the
# real .8bf under Wine, must then agree (their plugin_renders tests check it).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target plugin_renders dotwise
golden=tests/data/plugin_renders.txt
mkdir -p "$(dirname "$golden")"
{
    echo "# case, FNV-1a 64 of the output PAM file, exit code; from scripts/update-plugin-renders.sh"
    build/native/tests/cli/plugin_renders build/native/cli/dotwise
} >"$golden.new"
mv "$golden.new" "$golden"
echo "wrote $golden ($(grep -vc '^#' "$golden") cases)"
