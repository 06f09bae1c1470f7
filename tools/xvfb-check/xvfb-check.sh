#!/usr/bin/env bash
# The real-window check: starts its own Xvfb on a free display, runs the numeric-edit form on the xcb
# platform, types "a1b2c3" and Enter with xdotool through the X server, and expects the form to report
# "123". Everything it starts it stops again, on every way out.
set -euo pipefail
program="$1"
started=$(date +%s%N)
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
# A signal ends the script through its exit, so the cleanup runs then too.
trap 'exit 1' INT TERM HUP PIPE
fail() {
    echo "xvfb-check: $*" >&2
    for f in xvfb.log app.err app.out; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; tail -n 30 "$work/$f" >&2; }
    done
    exit 1
}
elapsed() { echo "$(( ($(date +%s%N) - started) / 1000000 )) ms"; }

# Xvfb picks a free display and writes its number to the descriptor once it accepts connections.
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
window=$(timeout 8 xdotool search --sync --onlyvisible --name '^brindle-xvfb-check$' | head -n1) ||
    fail "the window did not come up"
echo "xvfb-check: window $window on $DISPLAY after $(elapsed)"
# No window manager here: the input focus is given to the window directly.
xdotool windowfocus --sync "$window"
xdotool type --delay 40 'a1b2c3'
xdotool key Return
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$app_pid" 2>/dev/null && fail "the form did not close after Enter"
status=0
wait "$app_pid" || status=$?
app_pid=""
output=$(cat "$work/app.out")
echo "xvfb-check: the program reported \"$output\" (exit $status) after $(elapsed)"
[ "$status" -eq 0 ] || fail "the program ended with $status"
[ "$output" = "edtNumber=123" ] || fail "expected edtNumber=123"
