#!/usr/bin/env bash
# Renders every form of the program into docs/screenshots/*.png (offscreen, the program's fonts), so a
# person can look at each one. Builds what it needs in build/ (or $BRINDLE_BUILD_DIR) first.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BRINDLE_BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$BUILD_DIR" --target brindle-screenshots >/dev/null
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tools/screenshots/brindle-screenshots" docs/screenshots "$@"
