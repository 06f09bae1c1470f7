#!/usr/bin/env bash
# Installs the Debian packages Brindle builds, tests and runs with. Safe to run again: it only installs what is missing.
#   bash scripts/install-deps.sh [all]   everything: tests, fuzzing, Windows cross-builds, the window (default; CI)
#   bash scripts/install-deps.sh demo    what scripts/demo.sh needs to build brindle-cli and brindle-admin and
#                                        run the stand-ins; add "gui" for the window, "https" for its --https
set -euo pipefail

# What the demo builds and runs with.
DEMO=(
    build-essential cmake ninja-build pkg-config python3
    libxml2-dev libzip-dev zlib1g-dev libssl-dev libpcre2-dev libsqlcipher-dev libpcsclite-dev
    libcurl4-openssl-dev libxxhash-dev nlohmann-json3-dev libxlsxwriter-dev
    pcscd vsmartcard-vpcd
)
GUI=(qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev fonts-wqy-zenhei
    fonts-arphic-uming fonts-arphic-ukai)
HTTPS=(openssl)

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang-format git
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev python3
    # libraries
    libxml2-dev libzip-dev zlib1g-dev libssl-dev libpcre2-dev libsqlcipher-dev libpcsclite-dev
    libcurl4-openssl-dev libcurl4-doc
    # the downloader's tests and benchmark: a byte-range server, peers to compare with, and /usr/bin/time
    nginx aria2 time
    # the hash that checks stored download pieces (header only)
    libxxhash-dev
    # JSON: the table form of brindle-admin vtd and the shipped templates, the emulator's logs in tests (header only)
    nlohmann-json3-dev
    # the card reader stand: PC/SC daemon and its virtual reader driver (the virtual card plugs in there)
    pcscd vsmartcard-vpcd
    # Windows cross-builds of the shared libraries
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
    clang libclang-rt-14-dev llvm-14
    # the window: Qt 6 Widgets with its Chinese translations, CJK fonts of the Song, Kai and sans styles,
    # and an X server with a key and mouse driver for the checks in a real window
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
    fonts-wqy-zenhei fonts-arphic-uming fonts-arphic-ukai xvfb xauth xdotool
    # lists exported to workbooks, and what the tests read exported workbooks and printed PDFs back with
    libxlsxwriter-dev python3-openpyxl poppler-utils
    # peers used by the interoperability tests
    zip unzip openssl
    # the Debian package (man pages, icons) and its test: a clean root, lintian and the entry checkers
    help2man librsvg2-bin dpkg-dev debootstrap lintian desktop-file-utils appstream
)

if [ $# -gt 0 ] && [ "$1" != all ]; then
    PACKAGES=()
    for group in "$@"; do
        case "$group" in
        demo) PACKAGES+=("${DEMO[@]}") ;;
        gui) PACKAGES+=("${GUI[@]}") ;;
        https) PACKAGES+=("${HTTPS[@]}") ;;
        *) echo "usage: bash scripts/install-deps.sh [all | demo [gui] [https]]" >&2; exit 2 ;;
        esac
    done
fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
