#!/usr/bin/env bash
# The full test run: installs the Debian packages, builds the native, win32 and
# win64 presets, runs each build's tests (the Windows ones under Wine on a
# virtual X display), checks that the three builds render the same bits,
# builds the packages and runs what they install, and runs every fuzzing
# harness briefly.
# Exits non-zero when anything fails.
set -uo pipefail
exec </dev/null
cd "$(dirname "$0")/.."

presets=(native win32 win64)
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=()
timings=()

# Runs a command as one timed phase; a failure is recorded, not fatal.
phase() {
    local name=$1
    shift
    printf '\n=== %s\n' "$name"
    local start=$SECONDS
    "$@"
    local rc=$?
    timings+=("$(printf '%-22s %5ds%s' "$name" $((SECONDS - start)) "$([ $rc -eq 0 ] || echo '  FAILED')")")
    [ $rc -eq 0 ] || failed+=("$name")
    return $rc
}

# The native build must have the GEGL operation and the GIMP filter, so that
# their tests run rather than skip.
configure_and_build() {
    local required=()
    [ "$1" = native ] && required=(-DDOTWISE_GEGL_GIMP=ON)
    cmake --preset "$1" "${required[@]}" && cmake --build --preset "$1" -j "$jobs"
}

run_ctest() {
    if [ "$1" = native ]; then
        ctest --preset native -j "$jobs"
    else
        scripts/wine-ctest.sh "$1" -j "$jobs"
    fi
}

# A run that ends without ctest's summary never got to the tests (Wine or the
# virtual display failed to start, or test discovery under Wine did): its
# output is kept apart and the run is made once more, after Wine's server for
# the prefix has gone. Failed tests are never run again.
run_tests() {
    local preset=$1 log="$logs/$1.txt" status
    run_ctest "$preset" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    if ! grep -qE 'tests passed|No tests were found' "$log"; then
        mv "$log" "$logs/$preset-first.txt"
        echo "test $preset: no test summary (exit $status); its last lines:"
        tail -n 30 "$logs/$preset-first.txt"
        [ "$preset" = native ] || WINEPREFIX="$PWD/build/$preset/wineprefix" wineserver -k 2>/dev/null
        echo "test $preset: once more"
        run_ctest "$preset" 2>&1 | tee "$log"
        status=${PIPESTATUS[0]}
    fi
    return "$status"
}

# Belt and braces beside the golden-file test: the builds must agree with each other.
compare_checksums() {
    build/native/tests/render_checksums >"$logs/sums-native.txt" || return 1
    local preset
    for preset in win32 win64; do
        echo "$preset against native:"
        scripts/wine-run.sh "build/$preset/wineprefix" "build/$preset/tests/render_checksums.exe" \
            --check "$logs/sums-native.txt" || return 1
    done
}

# The packages as a user gets them (scripts/package.sh): the .deb unpacked
# into a folder of its own, its programs run there on the system's libraries
# and its man page rendered; the zip unpacked, its dotwise.exe run under Wine
# with the plug-in beside it, giving the native build's bytes.
check_packages() {
    scripts/package.sh >"$logs/package.txt" 2>&1 || { cat "$logs/package.txt"; return 1; }
    local deb zip root="$logs/deb-root" unzipped="$logs/zip" work="$logs/package-run"
    deb=$(echo out/packages/dotwise_*.deb) zip=$(echo out/packages/dotwise-*-windows.zip)
    mkdir -p "$root" "$unzipped" "$work" || return 1
    dpkg -x "$deb" "$root" || return 1
    apt-get install -s -q "./$deb" >"$logs/apt.txt" 2>&1 || { cat "$logs/apt.txt"; return 1; }
    local version
    version=$("$root/usr/bin/dotwise" --version) || return 1
    [ "$version" = "dotwise $(dpkg-deb -f "$deb" Version)" ] || { echo "version: $version"; return 1; }
    "$root/usr/bin/dotwise-testchart" "$work/chart.pam" &&
        "$root/usr/bin/dotwise" --quiet --lines 20 "$work/chart.pam" "$work/native.pam" || return 1
    [ -f "$root/usr/share/bash-completion/completions/dotwise" ] || { echo "no bash completion"; return 1; }
    local warnings
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/dotwise.1" 2>&1 >/dev/null) &&
        [ -z "$warnings" ] || { echo "man page: $warnings"; return 1; }
    # The GEGL operation from the package's folder gives dotwise's pixels; the
    # GIMP plug-in is where GIMP looks.
    local gegl_plugins gimp_plugin
    gegl_plugins=$(pkg-config --variable=pluginsdir gegl-0.4)
    gimp_plugin=$(pkg-config --variable=gimplibdir gimp-2.0)/plug-ins/dotwise-halftone/dotwise-halftone
    [ -f "$root$gegl_plugins/dotwise-halftone.so" ] || { echo "no GEGL module in the package"; return 1; }
    [ -x "$root$gimp_plugin" ] || { echo "no GIMP plug-in in the package"; return 1; }
    "$root/usr/bin/dotwise-testchart" "$work/chart.png" 400 300 || return 1
    GEGL_PATH="$root$gegl_plugins:$gegl_plugins" gegl "$work/chart.png" -o "$work/gegl.png" -- \
        dotwise:halftone lines=20 resolution=150 2>/dev/null || { echo "gegl failed"; return 1; }
    "$root/usr/bin/dotwise" --quiet --lines 20 --resolution 150 "$work/chart.png" "$work/native.png" &&
        build/native/tests/frontends/frontend_images same "$work/native.png" "$work/gegl.png" || return 1

    (cd "$unzipped" && cmake -E tar xf "$OLDPWD/$zip") || return 1
    local folder="$unzipped/$(basename "$zip" .zip)"
    local listing
    listing=$(cd "$folder" && ls | tr '\n' ' ')
    [ "$listing" = "Dotwise-x64.8bf Dotwise.8bf README.md dotwise.exe " ] || { echo "zip holds: $listing"; return 1; }
    file "$folder/Dotwise.8bf" | grep -q 'PE32 executable (DLL).*Intel 80386' || { echo "Dotwise.8bf is no 32-bit DLL"; return 1; }
    scripts/wine-run.sh build/win64/wineprefix "$folder/dotwise.exe" --quiet --lines 20 \
        "$work/chart.pam" "$work/windows.pam" || return 1
    cmp "$work/native.pam" "$work/windows.pam" || return 1
    echo "installed: $version; $(basename "$deb") (its GEGL operation too) and $(basename "$zip") give the same bytes"
}

start=$SECONDS
phase "install dependencies" bash scripts/install-deps.sh || exit 1

built=()
for preset in "${presets[@]}"; do
    phase "build $preset" configure_and_build "$preset" && built+=("$preset")
done
for preset in "${built[@]}"; do
    phase "test $preset" run_tests "$preset"
done
if [ ${#failed[@]} -eq 0 ]; then
    phase "compare checksums" compare_checksums
    phase "packages" check_packages
fi
# A short smoke run of every fuzzing harness (all at once); any finding fails.
phase "fuzz smoke" scripts/fuzz.sh "${DOTWISE_FUZZ_SMOKE_SECONDS:-20}"

printf '\n=== Summary\n'
for preset in "${built[@]}"; do
    if [ -f "$logs/$preset.txt" ]; then
        printf '%s: ' "$preset"
        grep -E 'tests passed|No tests were found' "$logs/$preset.txt" || {
            echo "no test summary; the run's last lines:"
            tail -n 15 "$logs/$preset.txt"
        }
        [ -f "$logs/$preset-first.txt" ] && echo "  ($preset: the first run had no summary and was made again)"
        sed -n '/The following tests FAILED/,$p' "$logs/$preset.txt"
    fi
done
printf '%s\n' "${timings[@]}"
printf '%-22s %5ds\n' "total" $((SECONDS - start))

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All builds and tests passed."
