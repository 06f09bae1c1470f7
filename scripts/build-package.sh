#!/usr/bin/env bash
# Builds the Debian package brindle_<version>_<arch>.deb from a Release build in build-pkg/ (or $BRINDLE_PKG_BUILD)
# and prints its path on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BRINDLE_PKG_BUILD:-$root/build-pkg}

bash scripts/install-deps.sh

# Debian's hardening flags, as a package build of the distribution would use them; no debug information, the
# package ships stripped programs.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBRINDLE_BUILD_TESTS=OFF -DBRINDLE_SANITIZE=OFF -DBRINDLE_MANPAGES=ON -DBRINDLE_ICONS=ON \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "${launcher[@]}" >/dev/null
ninja -C "$build" -j"${BRINDLE_JOBS:-2}" brindle-package-files
# A package from this build only: the last run's file goes first.
rm -f "$build"/brindle_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/brindle_*.deb)
echo "$deb"
