#!/usr/bin/env bash
# Regenerates tests/data/render_checksums.txt from the native build. Only for a
# deliberate change of the rendered output; the Windows builds must then agree
# (scripts/test-all.sh checks that).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target render_checksums
golden=tests/data/render_checksums.txt
mkdir -p "$(dirname "$golden")"
{
    echo "# case, FNV-1a 64 of the output buffer, result code; from scripts/update-render-checksums.sh"
    build/native/tests/render_checksums
} >"$golden.new"
mv "$golden.new" "$golden"
echo "wrote $golden ($(grep -vc '^#' "$golden") cases)"
