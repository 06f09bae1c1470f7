#!/usr/bin/env bash
# The grid's real-window check: starts its own Xvfb on a free display, shows a list with its check column
# on the xcb platform, clicks row 2's check cell with xdotool, moves down with the arrow key and checks
# row 3 with the space bar, closes with Escape, and expects the program to report rows 2 and 3 checked.
# Everything it starts it stops again, on every way out.
set -euo pipefail
program="$1"
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE
fail() {
    echo "xvfb-grid: $*" >&2
    for f in xvfb.log app.err app.out; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; tail -n 30 "$work/$f" >&2; }
    done
    exit 1
}

Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
    grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended"
    sleep 0.05
done
display=$(head -n1 "$work/display")
[ -n "$display" ] || fail "Xvfb gave no display within 10 s"
export DISPLAY=":$display"
unset XAUTHORITY WAYLAND_DISPLAY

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
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$app_pid" 2>/dev/null && fail "the form did not close after Escape"
status=0
wait "$app_pid" || status=$?
app_pid=""
checked=$(sed -n 's/^checked=//p' "$work/app.out")
echo "xvfb-grid: the program reported checked rows \"$checked\" (exit $status)"
[ "$status" -eq 0 ] || fail "the program ended with $status"
[ "$checked" = "2,3" ] || fail "expected rows 2,3 checked"
