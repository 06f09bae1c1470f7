#!/usr/bin/env bash
# The test command: installs what is missing, builds with the sanitizers and runs the tests.
#
#   bash scripts/test.sh                 everything: the whole build, every test, the Windows DLLs, the Debian
#                                        package on a clean root (as root), the fuzz run (CI)
#   bash scripts/test.sh -R PATTERN …    only what the matching tests need is built, only they run; the arguments
#                                        go to ctest. BRINDLE_FUZZ=1 / BRINDLE_WINDOWS=1 / BRINDLE_PACKAGE=1 add
#                                        those steps on request.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR="${BRINDLE_BUILD_DIR:-build}"
JOBS="${BRINDLE_JOBS:-$(nproc)}"

FILTER=""
prev=""
for arg in "$@"; do
    case "$prev" in -R | --tests-regex) FILTER="$arg" ;; esac
    prev="$arg"
done
FULL=0
[ $# -eq 0 ] && FULL=1

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=ON -DBRINDLE_BUILD_TESTS=ON >/dev/null

TARGETS=()
if [ -n "$FILTER" ]; then
    mapfile -t TARGETS < <(python3 scripts/test-targets.py "$FILTER")
fi
if [ -n "$FILTER" ] && [ "${TARGETS[0]:-}" != ALL ]; then
    if [ ${#TARGETS[@]} -eq 0 ]; then
        echo "test.sh: no test matches \"$FILTER\"" >&2
        exit 1
    fi
    echo "test.sh: building ${TARGETS[*]}"
    cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}"
else
    cmake --build "$BUILD_DIR" -j "$JOBS"
fi

if [ "$FULL" = 1 ] || [ "${BRINDLE_WINDOWS:-0}" = 1 ]; then
    # Quillon.dll for 32-bit and 64-bit Windows (mingw-w64), export names checked; the DLL only, no tests.
    bash quillon/build-windows.sh
    # Marrowgate.dll and marrowgate-host.exe likewise.
    bash marrowgate/build-windows.sh
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"

if [ "$FULL" = 1 ] || [ "${BRINDLE_PACKAGE:-0}" = 1 ]; then
    # The package built from a Release build, installed with apt on a clean Debian 12 root and run there.
    if [ "$(id -u)" -eq 0 ]; then
        bash scripts/package-test.sh
    else
        echo "test.sh: the package test needs root (debootstrap, chroot); left out" >&2
    fi
fi

if [ "$FULL" = 1 ] || [ "${BRINDLE_FUZZ:-0}" = 1 ]; then
    # A short run of every fuzz target (clang, its own build folder); the long runs are fuzz/run.sh SECONDS.
    BRINDLE_FUZZ_JOBS="$JOBS" bash fuzz/run.sh "${BRINDLE_FUZZ_SECONDS:-30}"
fi
