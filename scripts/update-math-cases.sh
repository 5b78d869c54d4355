#!/usr/bin/env bash
# Regenerates tests/data/portable_math_cases.inc (arguments with their
# correctly rounded sin, cos and acos, from MPFR) with the native build. Every
# build's dotwise_tests then checks that it reproduces those bits.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native >/dev/null
cmake --build --preset native -j 6 --target make_math_cases
table=tests/data/portable_math_cases.inc
build/native/tests/mpfr/make_math_cases "$table.new"
mv "$table.new" "$table"
echo "wrote $table ($(grep -c '^{' "$table") cases)"
