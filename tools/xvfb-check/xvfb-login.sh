#!/usr/bin/env bash
# brindle-login under a real X server: the first start shows the page that creates an installation; the
# taxpayer identifier is typed and "创建(&S)" (Alt+S) pressed; after the box the sign-in page has the
# preset administrator filled in, Enter signs in and the main program (a stand-in that records its
# arguments) starts with the taxpayer, the user and the base folder's launcher. Running that launcher, as
# re-login does, brings the sign-in window back; Esc closes it. Everything it starts it stops again.
#
#   xvfb-login.sh BRINDLE_LOGIN
set -euo pipefail
login="$1"
taxpayer=370101000000001
check=xvfb-login
logs="xvfb.log login.err login.out"
. "$(dirname "$0")/xvfb-common.sh"

start_xvfb 1024x768x24
mkdir -p "$work/run" "$work/bin"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" HOME="$work"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/started"\n' "$work" >"$work/bin/Brindle"
chmod 755 "$work/bin/Brindle"
export BRINDLE_PROGRAM="$work/bin/Brindle"
base="$work/data/brindle"

QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME="" "$login" >>"$work/login.out" 2>>"$work/login.err" &
app_pid=$!
window=$(find_window '^远程抄报税系统$' 20)
[ -n "$window" ] || fail "the sign-in window did not come up"
echo "$check: the window came up on the create page after $(elapsed)"
xdotool windowfocus --sync "$window"
xdotool type --delay 30 "$taxpayer"
xdotool key alt+s
box=$(find_window '^提示$' 20)
[ -n "$box" ] || fail "no box after 创建"
[ -f "$base/dat/Master.mdb" ] && [ -f "$base/dat/$taxpayer/Brindle.mdb" ] || fail "no installation in $base"
echo "$check: the installation was made in the XDG data folder after $(elapsed)"
xdotool windowfocus --sync "$box"
xdotool key Return
sleep 0.5
xdotool windowfocus --sync "$window"
# The preset administrator's password is empty: Enter in the password signs in.
xdotool key Return
wait_app_end 10 "brindle-login did not end"
[ "$status" -eq 0 ] || fail "brindle-login ended with $status after signing in"
for _ in $(seq 100); do [ -s "$work/started" ] && break; sleep 0.05; done
expected=$(printf '%s\nadmin\n%s/brindle-login.sh' "$taxpayer" "$base")
[ "$(cat "$work/started" 2>/dev/null)" = "$expected" ] ||
    fail "the main program got \"$(cat "$work/started" 2>/dev/null)\" instead of \"$expected\""
echo "$check: signed in, the main program started with the taxpayer, admin and the launcher after $(elapsed)"

# Re-login opens the launcher: the sign-in window comes back for the same base folder.
(cd / && "$base/brindle-login.sh") >>"$work/login.out" 2>>"$work/login.err" &
app_pid=$!
window=$(find_window '^远程抄报税系统$' 20)
[ -n "$window" ] || fail "the launcher did not bring the sign-in window back"
xdotool windowfocus --sync "$window"
xdotool key Escape
wait_app_end 10 "brindle-login did not end"
[ "$status" -eq 1 ] || fail "Esc ended brindle-login with $status, not 1"
echo "$check: the launcher brought the sign-in back, Esc closed it, after $(elapsed)"
