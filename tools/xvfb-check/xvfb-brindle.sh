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
check=xvfb-brindle
logs="xvfb.log init.out app.err app.out log.out"
. "$(dirname "$0")/xvfb-common.sh"

# The launcher names the program beside brindle-admin unless told otherwise.
[ "$(cd "$(dirname "$admin")" && pwd -P)" = "$(cd "$(dirname "$program")" && pwd -P)" ] ||
    fail "Brindle is not beside brindle-admin"
unset BRINDLE_PROGRAM
"$admin" init "$work/base" --taxpayer "$taxpayer" --enterprise 测试企业 --tax-dept 13701000000 \
    >"$work/init.out" 2>&1 || fail "brindle-admin init failed"
grep -q "^default_program='$(cd "$(dirname "$program")" && pwd -P)/Brindle'\$" "$work/base/Brindle.sh" ||
    fail "the launcher does not start Brindle: $(grep default_program "$work/base/Brindle.sh")"

start_xvfb 1024x768x24
mkdir -p "$work/run" "$work/config"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"

QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME="" "$work/base/Brindle.sh" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name "\[税控IC卡、税控盘\]\[$taxpayer\]" | head -n1) ||
    fail "the main window did not come up"
echo "xvfb-brindle: main window $window \"$(xdotool getwindowname "$window")\" on $DISPLAY after $(elapsed)"
# The first start of the installation opens the configuration wizard; Esc closes it.
wizard=$(timeout 10 xdotool search --sync --onlyvisible --name '^系统配置向导$' | head -n1) ||
    fail "the configuration wizard did not come up on the first start"
xdotool windowfocus --sync "$wizard"
xdotool key Escape
sleep 0.5
close_through_menu "$window"

# The log, newest first: brindle-cli's own sign-in, then the window's sign-out and sign-in.
"$cli" "$taxpayer" admin "$work/base/Brindle.sh" log >"$work/log.out" 2>&1 || fail "brindle-cli log failed"
contents=$(awk -F'\t' 'NR > 2 { print $4 }' "$work/log.out" | head -n 3 | paste -sd' ')
echo "xvfb-brindle: operation log (newest first): $contents"
[ "$contents" = "登录系统 退出系统 登录系统" ] || fail "expected the program's 登录系统 and 退出系统"
