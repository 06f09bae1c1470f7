#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the layout the package and the programs rely on:
#   check-install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/brindle-install-check.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for program in Brindle brindle-cli brindle-admin brindle-login; do
    if [ -e "$build/Main/app/$program" ] || [ -e "$build/Main/login/$program" ]; then
        [ -x "$prefix/bin/$program" ] || fail "$program is not installed in bin/"
    fi
done
# The libraries by their SONAME, with the link the loader follows; the development link only for Marrowgate.
for lib in Quillon QEL_CardReader Marrowgate; do
    real=$(find "$prefix" -name "lib$lib.so.1.*" -type f | head -n 1)
    if [ -z "$real" ]; then
        fail "lib$lib.so.1.* is not installed"
        continue
    fi
    dir=$(dirname "$real")
    soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib has the SONAME \"$soname\""
    [ -L "$dir/lib$lib.so.1" ] || fail "no lib$lib.so.1 link beside $real"
done
[ -L "$(dirname "$(find "$prefix" -name 'libMarrowgate.so.1' | head -n 1)")/libMarrowgate.so" ] ||
    fail "no libMarrowgate.so for the host programs"
# Installed files never point into the build tree.
while IFS= read -r file; do
    if readelf -d "$file" 2>/dev/null | grep -qE 'RPATH|RUNPATH'; then
        fail "$(basename "$file") carries $(readelf -d "$file" | grep -E 'RPATH|RUNPATH' | sed 's/.*: //')"
    fi
done < <(find "$prefix/bin" "$prefix"/lib* -type f)

# The manual where the programs look for it: beside bin/, under share/brindle/.
[ -f "$prefix/bin/../share/brindle/manual/index.html" ] || fail "the manual is not in share/brindle/manual/"
desktop=$(find "$prefix/share/applications" -name '*.desktop' | head -n 1)
if [ -z "$desktop" ]; then
    fail "no desktop entry"
elif command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
fi
metainfo=$(find "$prefix/share/metainfo" -name '*.xml' | head -n 1)
if [ -z "$metainfo" ]; then
    fail "no metainfo"
elif command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" >/dev/null || fail "the metainfo is not valid"
fi
icon=$(sed -n 's/^Icon=//p' "${desktop:-/dev/null}")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon \"$icon\""
for size in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
    if grep -q '^BRINDLE_ICONS:BOOL=ON' "$build/CMakeCache.txt"; then
        [ -f "$png" ] || fail "no ${size}x${size} icon"
        width=$(od -An -tu1 -j16 -N4 "$png" 2>/dev/null | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
        [ "$width" = "$size" ] ||
            fail "the ${size}x${size} icon is not a ${size}-pixel PNG"
    fi
done
[ -f "$prefix/share/doc/brindle/copyright" ] || fail "no copyright file"

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) in the installed layout"
    exit 1
fi
echo "installed layout ok"
