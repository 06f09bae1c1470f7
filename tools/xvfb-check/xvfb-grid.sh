#!/usr/bin/env bash
# The grid's real-window check: starts its own Xvfb on a free display, shows a list with its check column
# on the xcb platform, clicks row 2's check cell with xdotool, moves down with the arrow key and checks
# row 3 with the space bar, closes with Escape, and expects the program to report rows 2 and 3 checked.
# Everything it starts it stops again, on every way out.
set -euo pipefail
program="$1"
check=xvfb-grid
logs="xvfb.log app.err app.out"
. "$(dirname "$0")/xvfb-common.sh"

start_xvfb 800x600x24

QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME="" "$program" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
window=$(timeout 8 xdotool search --sync --onlyvisible --name '^brindle-xvfb-grid$' | head -n1) ||
    fail "the window did not come up"
for _ in $(seq 100); do
    grep -q '^cell=' "$work/app.out" && break
    sleep 0.05
done
cell=$(sed -n 's/^cell=//p' "$work/app.out")
[ -n "$cell" ] || fail "the program gave no cell position"
xdotool windowfocus --sync "$window"
xdotool mousemove "${cell%,*}" "${cell#*,}" click 1
sleep 0.2
xdotool key Down
xdotool key space
xdotool key Escape
wait_app_end 5 "the form did not close after Escape"
checked=$(sed -n 's/^checked=//p' "$work/app.out")
echo "xvfb-grid: the program reported checked rows \"$checked\" (exit $status)"
[ "$status" -eq 0 ] || fail "the program ended with $status"
[ "$checked" = "2,3" ] || fail "expected rows 2,3 checked"
