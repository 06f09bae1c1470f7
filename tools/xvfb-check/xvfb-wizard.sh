#!/usr/bin/env bash
# The configuration wizard in the real program under a real X server: on the first start of a fresh
# installation (brindle-admin init) the main window opens the wizard by itself; "下一步" (Alt+N) opens the
# system settings, whose Esc leaves the wizard where it was; Esc closes the wizard; the program is closed
# through its menu. A second start of the same taxpayer database shows no wizard. Everything it starts it
# stops again, on every way out.
#
#   xvfb-wizard.sh BRINDLE_ADMIN BRINDLE
set -euo pipefail
admin="$1"
program="$2"
taxpayer=370101000000001
check=xvfb-wizard
logs="xvfb.log init.out app.err app.out"
. "$(dirname "$0")/xvfb-common.sh"
gone() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.05
    done
    return 1
}

[ "$(cd "$(dirname "$admin")" && pwd -P)" = "$(cd "$(dirname "$program")" && pwd -P)" ] ||
    fail "Brindle is not beside brindle-admin"
unset BRINDLE_PROGRAM
"$admin" init "$work/base" --taxpayer "$taxpayer" --enterprise 测试企业 --tax-dept 13701000000 \
    >"$work/init.out" 2>&1 || fail "brindle-admin init failed"

start_xvfb 1024x768x24
mkdir -p "$work/run" "$work/config"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" HOME="$work"

main_title="\[税控IC卡、税控盘\]\[$taxpayer\]"
start() {
    QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME="" "$work/base/Brindle.sh" >>"$work/app.out" 2>>"$work/app.err" &
    app_pid=$!
    window=$(find_window "$main_title" 20)
    [ -n "$window" ] || fail "the main window did not come up"
}

start
wizard=$(find_window '^系统配置向导$' 10)
[ -n "$wizard" ] || fail "the wizard did not open on the first start"
echo "xvfb-wizard: the wizard came up by itself after $(elapsed)"
xdotool windowfocus --sync "$wizard"
xdotool key alt+n
settings=$(find_window '^系统参数配置$' 10)
[ -n "$settings" ] || fail "下一步 did not open the system settings"
echo "xvfb-wizard: 下一步 opened \"$(xdotool getwindowname "$settings")\" after $(elapsed)"
xdotool windowfocus --sync "$settings"
xdotool key Escape
gone '^系统参数配置$' || fail "Esc did not close the system settings"
xdotool search --onlyvisible --name '^系统配置向导$' >/dev/null 2>&1 || fail "the wizard went with the settings"
xdotool windowfocus --sync "$wizard"
xdotool key Escape
gone '^系统配置向导$' || fail "Esc did not close the wizard"
echo "xvfb-wizard: Esc closed the settings, then the wizard, after $(elapsed)"
close_through_menu "$window"

start
# Well past the first-start timer of the window.
sleep 2
xdotool search --onlyvisible --name '^系统配置向导$' >/dev/null 2>&1 && fail "the wizard opened on the second start"
echo "xvfb-wizard: no wizard on the second start after $(elapsed)"
close_through_menu "$window"
