#!/usr/bin/env bash
# Brindle's start-up to its first painted main window, beside a bare Qt main window, in one run: the
# whole process, started alternately, on the offscreen platform and (when Xvfb is there) on a real X
# server. Brindle starts through the launcher of an installation made by brindle-admin init (both
# databases, the settings files, the start-up check, the main window with its menu, tool bars and rights)
# and ends right after the first paint (BRINDLE_QUIT_AFTER_PAINT=1).
# usage: bench/startup_bench.sh [RUNS]   (default 15; builds in build-bench/, Release)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
runs="${1:-15}"
cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BUILD_BENCH=ON \
    -DBRINDLE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j2 --target Brindle brindle-admin bare_window >/dev/null
admin="$root/build-bench/Main/app/brindle-admin"
bare="$root/build-bench/bench/bare_window"

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE
mkdir -p "$work/run" "$work/config"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORMTHEME=""
taxpayer=370101000000001
unset BRINDLE_PROGRAM
"$admin" init "$work/base" --taxpayer "$taxpayer" --enterprise 测试企业 --tax-dept 13701000000 >/dev/null

# One timed start in milliseconds; the program must end by itself with 0.
timed() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "startup_bench: $* failed" >&2; exit 1; }
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

measure() {
    local platform="$1" brindle=() peer=()
    # The first start (first-start wizard timer, cold caches) is not measured.
    QT_QPA_PLATFORM="$platform" BRINDLE_QUIT_AFTER_PAINT=1 "$work/base/Brindle.sh" >/dev/null 2>&1 || true
    for _ in $(seq "$runs"); do
        brindle+=("$(QT_QPA_PLATFORM="$platform" BRINDLE_QUIT_AFTER_PAINT=1 timed "$work/base/Brindle.sh")")
        peer+=("$(QT_QPA_PLATFORM="$platform" timed "$bare")")
    done
    local mb mp
    mb=$(median "${brindle[@]}")
    mp=$(median "${peer[@]}")
    printf '%-9s Brindle %s ms, bare Qt window %s ms (medians of %d), ratio %.2f\n' "$platform" "$mb" "$mp" \
        "$runs" "$(awk "BEGIN { print $mb / $mp }")"
    printf '          Brindle runs: %s\n          bare runs:    %s\n' "${brindle[*]}" "${peer[*]}"
}

measure offscreen
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 200); do grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break; sleep 0.05; done
    export DISPLAY=":$(head -n1 "$work/display")"
    unset XAUTHORITY WAYLAND_DISPLAY
    measure xcb
fi
