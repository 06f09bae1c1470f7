#!/usr/bin/env bash
# The real program under a real X server: brindle-admin init makes an installation, whose launcher
# Brindle.sh starts Brindle (the program beside brindle-admin, by the launcher's default) on the xcb
# platform of an Xvfb of its own. The keyboard reaches the menu as a person's does (Alt+F, then X for
# 退出系统), the close question is answered Yes with its button's letter, the program must end by itself,
# and the operation log read back with brindle-cli shows the program's sign-in and sign-out. Everything
# it starts it stops again, on every way out.
#
#   xvfb-brindle.sh BRINDLE_ADMIN BRINDLE BRINDLE_CLI
set -euo pipefail
admin="$1"
program="$2"
cli="$3"
taxpayer=370101000000001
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
trap 'exit 1' INT TERM HUP PIPE
fail() {
    echo "xvfb-brindle: $*" >&2
    for f in xvfb.log init.out app.err app.out log.out; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; tail -n 30 "$work/$f" >&2; }
    done
    exit 1
}
elapsed() { echo "$(( ($(date +%s%N) - started) / 1000000 )) ms"; }

# The launcher names the program beside brindle-admin unless told otherwise.
[ "$(cd "$(dirname "$admin")" && pwd -P)" = "$(cd "$(dirname "$program")" && pwd -P)" ] ||
    fail "Brindle is not beside brindle-admin"
unset BRINDLE_PROGRAM
"$admin" init "$work/base" --taxpayer "$taxpayer" --enterprise 测试企业 --tax-dept 13701000000 \
    >"$work/init.out" 2>&1 || fail "brindle-admin init failed"
grep -q "^default_program='$(cd "$(dirname "$program")" && pwd -P)/Brindle'\$" "$work/base/Brindle.sh" ||
    fail "the launcher does not start Brindle: $(grep default_program "$work/base/Brindle.sh")"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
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
mkdir -p "$work/run" "$work/config"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"

QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME="" "$work/base/Brindle.sh" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name "\[税控IC卡、税控盘\]\[$taxpayer\]" | head -n1) ||
    fail "the main window did not come up"
echo "xvfb-brindle: main window $window \"$(xdotool getwindowname "$window")\" on $DISPLAY after $(elapsed)"
# Let the first-start timer pass before the keys.
sleep 1
xdotool windowfocus --sync "$window"
xdotool key --delay 150 alt+f x
box=$(timeout 10 xdotool search --sync --onlyvisible --name '^提示$' | head -n1) ||
    fail "the close question did not come up"
echo "xvfb-brindle: the question \"$(xdotool getwindowname "$box")\" after $(elapsed)"
xdotool windowfocus --sync "$box"
xdotool key alt+y
for _ in $(seq 200); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after Yes"
status=0
wait "$app_pid" || status=$?
app_pid=""
echo "xvfb-brindle: the program ended with $status after $(elapsed)"
[ "$status" -eq 0 ] || fail "the program ended with $status"

# The log, newest first: brindle-cli's own sign-in, then the window's sign-out and sign-in.
"$cli" "$taxpayer" admin "$work/base/Brindle.sh" log >"$work/log.out" 2>&1 || fail "brindle-cli log failed"
contents=$(awk -F'\t' 'NR > 2 { print $4 }' "$work/log.out" | head -n 3 | paste -sd' ')
echo "xvfb-brindle: operation log (newest first): $contents"
[ "$contents" = "登录系统 退出系统 登录系统" ] || fail "expected the program's 登录系统 and 退出系统"
