#!/usr/bin/env bash
# The data grid beside the in-memory copy of the same table (AssignDataSet), in one run per size.
# usage: bench/grid_bench.sh [PATH_TO_grid_bench]   (default: builds it in build-bench/, Release)
# Prints, per size, the best of three runs of each step and its ratio to the copy, then the scaling
# from 10,000 to 50,000 rows (linear work shows a time ratio close to 5).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
bench="$(bench_program grid_bench "${1:-}")"

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
min() { printf '%s\n' "$@" | sort -g | head -1; }

declare -A load screen sort copy
for rows in 10000 50000; do
    copies=() loads=() screens=() sorts=()
    for run in 1 2 3; do
        line="$(QT_QPA_PLATFORM=offscreen "$bench" "$rows" 2>/dev/null)"
        copies+=("$(echo "$line" | field copy)")
        loads+=("$(echo "$line" | field load)")
        screens+=("$(echo "$line" | field screen)")
        sorts+=("$(echo "$line" | field sort)")
    done
    copy[$rows]="$(min "${copies[@]}")" load[$rows]="$(min "${loads[@]}")"
    screen[$rows]="$(min "${screens[@]}")" sort[$rows]="$(min "${sorts[@]}")"
    printf '%6d rows x 6 columns: copy %.3f s, LoadFromTable %.3f s, loaded and painted %.3f s, sort by two fields %.3f s\n' \
        "$rows" "${copy[$rows]}" "${load[$rows]}" "${screen[$rows]}" "${sort[$rows]}"
    printf '        load/copy = %.2f   on screen/copy = %.2f   sort/copy = %.2f\n' \
        "$(calc "${load[$rows]} / ${copy[$rows]}")" "$(calc "${screen[$rows]} / ${copy[$rows]}")" \
        "$(calc "${sort[$rows]} / ${copy[$rows]}")"
done
printf 'scaling 10,000 -> 50,000 rows: copy x%.2f, load x%.2f, on screen x%.2f, sort x%.2f\n' \
    "$(calc "${copy[50000]} / ${copy[10000]}")" "$(calc "${load[50000]} / ${load[10000]}")" \
    "$(calc "${screen[50000]} / ${screen[10000]}")" "$(calc "${sort[50000]} / ${sort[10000]}")"
