# Sourced by the real-window checks. Gives a private work folder, fail() that shows the check's logs,
# elapsed(), and start_xvfb, an Xvfb of the check's own on a free display; the program in app_pid and the
# X server are stopped and the folder removed on every way out.
# Set before sourcing: check (the name in messages) and logs (the work files fail() shows).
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
    echo "$check: $*" >&2
    for f in $logs; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; tail -n 30 "$work/$f" >&2; }
    done
    exit 1
}
elapsed() { echo "$(( ($(date +%s%N) - started) / 1000000 )) ms"; }

# start_xvfb WxHxD: Xvfb picks a free display and writes its number to the descriptor once it accepts
# connections; DISPLAY names it afterwards.
start_xvfb() {
    Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1" 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 200); do
        grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended"
        sleep 0.05
    done
    local display
    display=$(head -n1 "$work/display")
    [ -n "$display" ] || fail "Xvfb gave no display within 10 s"
    export DISPLAY=":$display"
    unset XAUTHORITY WAYLAND_DISPLAY
}

# wait_app_end SECONDS WHAT: waits for the program in app_pid to end, failing with WHAT when it has not
# within the seconds; its exit status in status.
wait_app_end() {
    for _ in $(seq $(($1 * 20))); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$app_pid" 2>/dev/null && fail "$2"
    status=0
    wait "$app_pid" || status=$?
    app_pid=""
}

# close_through_menu WINDOW: 退出系统 with the keyboard (Alt+F, X) as a person reaches it, the close question
# answered Yes with its letter; the program in app_pid must then end by itself, with 0.
close_through_menu() {
    xdotool windowfocus --sync "$1"
    xdotool key --delay 150 alt+f x
    local box
    box=$(timeout 10 xdotool search --sync --onlyvisible --name '^提示$' | head -n1) ||
        fail "the close question did not come up"
    echo "$check: the question \"$(xdotool getwindowname "$box")\" after $(elapsed)"
    xdotool windowfocus --sync "$box"
    xdotool key alt+y
    wait_app_end 10 "the program did not end after Yes"
    echo "$check: the program ended with $status after $(elapsed)"
    [ "$status" -eq 0 ] || fail "the program ended with $status"
}

# The window of a title, waited for; "" when none comes up within the seconds given.
find_window() { timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1 || true; }
