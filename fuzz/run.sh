#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS each (default 60) on the seed corpus and what earlier runs found.
#   bash fuzz/run.sh [SECONDS] [TARGET...]
# Builds with clang into build-fuzz (AddressSanitizer + UBSan). Corpora grow in build-fuzz/corpus/<target>;
# a crashing input is kept in build-fuzz/artifacts/ and the script ends with status 1. BRINDLE_FUZZ_JOBS
# targets run side by side (default 1). One summary line per target: runs, seconds, runs per second.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH="${1:-60}"
shift || true
BUILD_DIR="${BRINDLE_FUZZ_BUILD_DIR:-build-fuzz}"
JOBS="${BRINDLE_FUZZ_JOBS:-1}"

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_FUZZ=ON \
    -DBRINDLE_BUILD_TESTS=OFF -DBRINDLE_GUI=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" >/dev/null

TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
    mapfile -t TARGETS < <(find "$BUILD_DIR/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sort)
fi

CORPUS="$BUILD_DIR/corpus"
ARTIFACTS="$BUILD_DIR/artifacts"
LOGS="$BUILD_DIR/fuzz-logs"
SEEDS="$BUILD_DIR/seeds"
mkdir -p "$CORPUS" "$ARTIFACTS" "$LOGS"
rm -rf "$SEEDS"
python3 fuzz/seeds.py "$SEEDS"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
    local target="$1"
    mkdir -p "$CORPUS/$target" "$SEEDS/$target"
    local log="$LOGS/$target.log"
    local status=0
    # -rss_limit_mb: a parser must not need more than this for a small input.
    "$BUILD_DIR/fuzz/$target" "$CORPUS/$target" "$SEEDS/$target" -max_total_time="$SECONDS_EACH" \
        -rss_limit_mb=2048 -timeout=10 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$ARTIFACTS/$target-" >"$log" 2>&1 || status=$?
    local runs secs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    if [ "$status" -ne 0 ]; then
        echo "$target: FAILED (status $status), see $log"
        grep -m3 -E 'ERROR: |fuzz check failed|runtime error' "$log" || true
        return 1
    fi
    local rate=0
    [ -n "$secs" ] && [ "$secs" -gt 0 ] && rate=$((runs / secs))
    echo "$target: ${runs:-?} runs in ${secs:-?} s (${rate}/s), corpus $(find "$CORPUS/$target" -type f | wc -l) inputs"
}
export -f run_one
export BUILD_DIR CORPUS ARTIFACTS LOGS SEEDS SECONDS_EACH

failed=0
printf '%s\n' "${TARGETS[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {} || failed=1
exit "$failed"
