#!/usr/bin/env bash
# The real-window check: starts its own Xvfb on a free display, runs the numeric-edit form on the xcb
# platform, types "a1b2c3" and Enter with xdotool through the X server, and expects the form to report
# "123". Everything it starts it stops again, on every way out.
set -euo pipefail
program="$1"
check=xvfb-check
logs="xvfb.log app.err app.out"
. "$(dirname "$0")/xvfb-common.sh"

start_xvfb 800x600x24

QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME="" "$program" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
window=$(timeout 8 xdotool search --sync --onlyvisible --name '^brindle-xvfb-check$' | head -n1) ||
    fail "the window did not come up"
echo "xvfb-check: window $window on $DISPLAY after $(elapsed)"
# No window manager here: the input focus is given to the window directly.
xdotool windowfocus --sync "$window"
xdotool type --delay 40 'a1b2c3'
xdotool key Return
wait_app_end 5 "the form did not close after Enter"
output=$(cat "$work/app.out")
echo "xvfb-check: the program reported \"$output\" (exit $status) after $(elapsed)"
[ "$status" -eq 0 ] || fail "the program ended with $status"
[ "$output" = "edtNumber=123" ] || fail "expected edtNumber=123"
