#!/usr/bin/env bash
# The main job, end to end: a regular declaration, the result query and the clear-card unlock with
# brindle-cli against the bundled stand-ins — the tax platform emulator, the virtual tax IC card in
# pcscd's virtual reader and the virtual tax disk behind Quillon's emulator transport. Installs what is
# missing (only what the demo needs), builds the programs (Release, own build folder), makes an
# installation and stops everything it started when it ends. With --gui it opens the real window
# (Brindle, through the installation's launcher) on the same stand-ins instead, for a person to click
# through; the stand-ins stop when the window is closed. With --https the emulator serves HTTPS with a
# certificate of a test authority made for the run, which the programs trust through SSL_CERT_FILE as a
# user would trust their own. With --keep the installation and the stand-ins stay up in
# $BRINDLE_DEMO_BUILD_DIR/try for commands by hand (the demo prints them); --stop ends them.
#
#   bash scripts/demo.sh [--gui] [--https] [--keep]    BRINDLE_DEMO_BUILD_DIR (default build-demo), BRINDLE_JOBS
#   bash scripts/demo.sh --stop
# BRINDLE_DEMO_PROGRAMS=DIR runs brindle-cli and brindle-admin of DIR as they are: nothing is installed or built
# (the demo's own test uses it with the programs of the test build).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
GUI=0
HTTPS=0
KEEP=0
STOP=0
for arg in "$@"; do
    case "$arg" in
    --gui) GUI=1 ;;
    --https) HTTPS=1 ;;
    --keep) KEEP=1 ;;
    --stop) STOP=1 ;;
    *) echo "usage: bash scripts/demo.sh [--gui] [--https] [--keep] | --stop" >&2; exit 2 ;;
    esac
done
BUILD_DIR="${BRINDLE_DEMO_BUILD_DIR:-build-demo}"
JOBS="${BRINDLE_JOBS:-$(nproc)}"
case "$BUILD_DIR" in
/*) KEPT="$BUILD_DIR/try" ;;
*) KEPT="$ROOT/$BUILD_DIR/try" ;;
esac

# Ends what a kept demo started: the processes listed in its pids file, by their ids — each only while
# its command line still names the kept folder, so an id taken over by another program is left alone.
ours() { tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -qF "$KEPT/"; }
stop_kept() {
    [ -f "$KEPT/pids" ] || return 0
    local pid i
    while read -r pid; do
        if ours "$pid"; then kill "$pid" 2>/dev/null || true; fi
    done <"$KEPT/pids"
    for ((i = 0; i < 50; i++)); do
        local alive=0
        while read -r pid; do
            ours "$pid" && alive=1
        done <"$KEPT/pids"
        [ "$alive" = 0 ] && break
        sleep 0.1
    done
    rm -rf "$KEPT"
}

if [ "$STOP" = 1 ]; then
    if [ ! -f "$KEPT/pids" ]; then
        echo "demo: no kept demo in $BUILD_DIR/try"
        exit 0
    fi
    stop_kept
    echo "demo: stopped the emulator, the virtual card with its pcscd and the virtual disk; removed $BUILD_DIR/try"
    exit 0
fi
if [ "$GUI" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: --gui needs a display (DISPLAY or WAYLAND_DISPLAY)" >&2
    exit 2
fi

say() { printf '\n== %s\n' "$*"; }

if [ -z "${BRINDLE_DEMO_PROGRAMS:-}" ]; then
    DEP_GROUPS=(demo)
    [ "$GUI" = 1 ] && DEP_GROUPS+=(gui)
    [ "$HTTPS" = 1 ] && DEP_GROUPS+=(https)
    say "安装依赖 (scripts/install-deps.sh ${DEP_GROUPS[*]})"
    bash scripts/install-deps.sh "${DEP_GROUPS[@]}"

    TARGETS=(brindle-cli brindle-admin)
    [ "$GUI" = 1 ] && TARGETS+=(Brindle)
    BUILD_LOG="$(mktemp /tmp/brindle-demo-build-XXXXXX.log)"
    build_failed() {
        tail -n 40 "$BUILD_LOG"
        echo "demo: the build failed (log: $BUILD_LOG)" >&2
        exit 1
    }
    # A compiler cache, when the machine has one, makes a second clone's build quick.
    LAUNCHER=()
    if command -v ccache >/dev/null; then
        LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
        export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
    fi
    say "配置 (cmake, Release, $BUILD_DIR)"
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_SANITIZE=OFF -DBRINDLE_BUILD_TESTS=OFF \
        -DBRINDLE_BUILD_BENCH=OFF -DBRINDLE_GUI="$([ "$GUI" = 1 ] && echo ON || echo OFF)" "${LAUNCHER[@]}" \
        >"$BUILD_LOG" 2>&1 || build_failed
    say "构建 ${TARGETS[*]} ($JOBS 个并行任务; 每完成十分之一报告一次)"
    # Ninja numbers its steps [done/total]: one line per tenth, so a long build is never silent.
    build_with_progress() {
        cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}" 2>&1 | tee -a "$BUILD_LOG" | {
            local line step total tenth last=-1
            while IFS= read -r line; do
                [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]] || continue
                [[ ${BASH_REMATCH[3]} == Re-checking* ]] && continue
                step=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
                tenth=$((step * 10 / total))
                if [ "$tenth" -gt "$last" ]; then
                    last=$tenth
                    printf '  %3d%%  %s/%s  %s\n' $((step * 100 / total)) "$step" "$total" "${BASH_REMATCH[3]}"
                fi
            done
        }
        return "${PIPESTATUS[0]}"
    }
    build_with_progress || build_failed
    rm -f "$BUILD_LOG"
fi
APP="${BRINDLE_DEMO_PROGRAMS:-$ROOT/$BUILD_DIR/Main/app}"
ADMIN="$APP/brindle-admin"
CLI="$APP/brindle-cli"
# The program reads the tax disk's verification value from the ini file beside it (the demo's own
# build folder): the values the virtual disk expects.
for program in brindle-cli Brindle; do
    printf '[Disk]\nVerifyParam4=11223344\nVerifyParam2=5566\n' >"$APP/$program.ini"
done

# ---- the stand-ins; everything started is stopped again on exit, unless --keep succeeds ----
if [ "$KEEP" = 1 ]; then
    stop_kept
    WORK="$KEPT"
    mkdir -p "$WORK"
else
    WORK="$(mktemp -d /tmp/brindle-demo-XXXXXX)"
fi
PIDS=()
DONE=0
cleanup() {
    if [ "$KEEP" = 1 ] && [ "$DONE" = 1 ]; then
        return
    fi
    local pid
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# A stand-in in its own session, so a kept one outlives the terminal the demo ran in.
start() {
    setsid "$@" &
    PIDS+=($!)
    echo $! >>"$WORK/pids"
}

# Waits up to $2 tenths of a second for the command in $1 to succeed.
wait_for() {
    local i
    for ((i = 0; i < $2; i++)); do
        if eval "$1"; then return 0; fi
        sleep 0.1
    done
    return 1
}

TAXPAYER=370101000000001
CARD=12345678901234
DISK=661234567890
# The shared default scenario as it is: the server knows the initial network password that init
# installs (the demo changes it first, as a user must), and card scripts the virtual card answers.
SCENARIO="$ROOT/tools/scenarios/default.json"

say "启动税务平台模拟服务器"
TLS=()
SCHEME=""
if [ "$HTTPS" = 1 ]; then
    sh tools/testservers/make-test-certs.sh "$WORK/certs"
    TLS=(--tls "$WORK/certs/server.pem" "$WORK/certs/server.key")
    export SSL_CERT_FILE="$WORK/certs/ca.pem" CURL_CA_BUNDLE="$WORK/certs/ca.pem"
    SCHEME="https://"
fi
# A kept emulator stays a working day; the demo's own run needs minutes.
MAX_SECONDS=1800
[ "$KEEP" = 1 ] && MAX_SECONDS=43200
start python3 tools/platform-emulator/emulator.py --scenario "$SCENARIO" --port 0 "${TLS[@]}" \
    --port-file "$WORK/emulator.port" --log "$WORK/requests.jsonl" --max-seconds "$MAX_SECONDS" \
    >"$WORK/emulator.log" 2>&1
wait_for '[ -s "$WORK/emulator.port" ]' 100 || { cat "$WORK/emulator.log"; echo "demo: the emulator did not start" >&2; exit 1; }
SERVER="${SCHEME}127.0.0.1:$(cat "$WORK/emulator.port")"
echo "税务平台模拟服务器: $SERVER"

say "启动读卡器服务 (pcscd) 与虚拟税控IC卡"
# pcscd's client socket is machine-wide: take turns with the test stands, and refuse a running daemon.
# The stand-ins inherit the lock, so a kept demo holds the stand until it is stopped.
exec 9>/tmp/brindle-pcscd-stand.lock
flock -w 600 9 || { echo "demo: the card reader stand stays busy" >&2; exit 1; }
if [ -s /run/pcscd/pcscd.pid ] && kill -0 "$(cat /run/pcscd/pcscd.pid)" 2>/dev/null; then
    echo "demo: another pcscd (pid $(cat /run/pcscd/pcscd.pid)) is running; stop it first" >&2
    exit 1
fi
VPCD_PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$WORK/reader.conf.d"
printf 'FRIENDLYNAME "Virtual PCD"\nDEVICENAME   /dev/null:0x%X\nLIBPATH      /usr/lib/pcsc/drivers/serial/libifdvpcd.so\nCHANNELID    0x%X\n' \
    "$VPCD_PORT" "$VPCD_PORT" >"$WORK/reader.conf.d/vpcd"
start pcscd -f -c "$WORK/reader.conf.d" >"$WORK/pcscd.log" 2>&1
start python3 tools/virtual-card/virtual_card.py --scenario "$SCENARIO" --port "$VPCD_PORT" \
    --control "$WORK/card.sock" >"$WORK/card.log" 2>&1
# The card is in the reader once PC/SC can connect to it.
card_present() {
    python3 - <<'EOF' 2>/dev/null
import ctypes, sys
pcsc = ctypes.CDLL("libpcsclite.so.1")
ctx, card, proto = ctypes.c_long(), ctypes.c_long(), ctypes.c_ulong()
if pcsc.SCardEstablishContext(ctypes.c_ulong(2), None, None, ctypes.byref(ctx)) != 0:
    sys.exit(1)
rc = pcsc.SCardConnect(ctx, b"Virtual PCD 00 00", ctypes.c_ulong(2), ctypes.c_ulong(3), ctypes.byref(card),
                       ctypes.byref(proto))
if rc == 0:
    pcsc.SCardDisconnect(card, ctypes.c_ulong(0))
pcsc.SCardReleaseContext(ctx)
sys.exit(0 if rc == 0 else 1)
EOF
}
wait_for card_present 150 || { cat "$WORK/pcscd.log" "$WORK/card.log"; echo "demo: the virtual card is not in the reader" >&2; exit 1; }
echo "虚拟税控IC卡: $CARD (读卡器 Virtual PCD 00 00)"

say "启动虚拟报税盘"
start python3 tools/virtual-disk/virtual_disk.py --socket "$WORK/disk.sock" --scenario "$SCENARIO" \
    >"$WORK/disk.log" 2>&1
wait_for '[ -S "$WORK/disk.sock" ]' 100 || { cat "$WORK/disk.log"; echo "demo: the virtual disk did not start" >&2; exit 1; }
export QUILLON_EMULATOR_SOCKET="$WORK/disk.sock"
echo "虚拟报税盘: $DISK"

# ---- the installation ----
BASE="$WORK/base"
say "创建安装 (brindle-admin init, brindle-admin cards)"
BRINDLE_PROGRAM="$APP/Brindle" "$ADMIN" init "$BASE" --taxpayer "$TAXPAYER" --enterprise 演示企业 \
    --tax-dept 13701000000 --server "$SERVER" >/dev/null
echo "安装目录: $BASE"
"$ADMIN" cards "$BASE" --taxpayer "$TAXPAYER" --single "$CARD" "$DISK" 前台 >/dev/null
mkdir -p "$WORK/run"
chmod 700 "$WORK/run"
# Boxes (stderr) and dialogs (stdout) in the order a user meets them.
cli() { XDG_RUNTIME_DIR="$WORK/run" stdbuf -oL -eL "$CLI" "$TAXPAYER" admin "$BASE/Brindle.sh" "$@" 2>&1; }
cli cards

say "修改初始网络抄报密码 (brindle-cli change-password)"
# The passwords go in on standard input (current, then new), never as arguments.
printf '123456\ndemo2026\n' | cli change-password

# What a kept demo leaves for commands by hand: the programs of this build on the PATH and the
# stand-ins' addresses.
write_env() {
    {
        echo "# Made by scripts/demo.sh --keep: the kept demo for this shell; bash scripts/demo.sh --stop ends it."
        echo "export PATH=\"$APP:\$PATH\""
        echo "export QUILLON_EMULATOR_SOCKET=\"$WORK/disk.sock\""
        echo "export BRINDLE_DEMO_BASE=\"$BASE\""
        if [ "$HTTPS" = 1 ]; then
            echo "export SSL_CERT_FILE=\"$WORK/certs/ca.pem\" CURL_CA_BUNDLE=\"$WORK/certs/ca.pem\""
        fi
    } >"$WORK/env.sh"
}

if [ "$GUI" = 1 ]; then
    say "打开主窗口 (Brindle): 税控IC卡 $CARD, 报税盘 $DISK, 服务器 $SERVER; 关闭窗口即结束演示"
    XDG_RUNTIME_DIR="$WORK/run" BRINDLE_PROGRAM="$APP/Brindle" "$BASE/Brindle.sh" || true
else
    say "下载通知 (brindle-cli download-notices)"
    cli download-notices

    say "常规报税 (brindle-cli --yes declare)"
    cli --yes declare
    # The acceptance number the server gave the declaration: the answer to its last upload.
    ACCEPT="$(python3 - "$WORK/requests.jsonl" <<'EOF'
import json, re, sys
number = ""
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    if r.get("name") == "UploadData.do":
        m = re.search(r"<SLXH>([^<]*)</SLXH>", (r.get("answer") or {}).get("body") or "")
        number = m.group(1) if m else number
print(number)
EOF
)"
    [ -n "$ACCEPT" ] || { echo "demo: the emulator's log holds no acceptance number for the declaration" >&2; exit 1; }

    say "报税结果查询 (brindle-cli query-result)"
    cli query-result

    say "清卡解锁 (brindle-cli --yes unlock)"
    cli --yes unlock

    say "演示完成"
    echo "  常规报税: 三步 BS201-BS203 已上传, 受理序号 $ACCEPT"
    echo "  报税结果: 已取回并保存 (brindle-cli history 可查看)"
    echo "  清卡解锁: 三步 QK201-QK203 已完成, 报税记录已标记解锁"
fi

if [ "$KEEP" = 1 ]; then
    write_env
    DONE=1
    say "模拟环境保持运行 ($BUILD_DIR/try)"
    cat <<EOF
  服务器 $SERVER, 虚拟税控IC卡 $CARD, 虚拟报税盘 $DISK, 安装目录 $BASE
  网络抄报密码已改为 demo2026. 在本仓库目录中试用 (README "Trying it"):

    . $BUILD_DIR/try/env.sh
    brindle-cli $TAXPAYER admin "\$BRINDLE_DEMO_BASE/Brindle.sh" info
    brindle-cli $TAXPAYER admin "\$BRINDLE_DEMO_BASE/Brindle.sh" history
    brindle-cli $TAXPAYER admin "\$BRINDLE_DEMO_BASE/Brindle.sh" --yes declare
    brindle-cli $TAXPAYER admin "\$BRINDLE_DEMO_BASE/Brindle.sh" query-result
    brindle-cli $TAXPAYER admin "\$BRINDLE_DEMO_BASE/Brindle.sh" --yes unlock
    brindle-cli $TAXPAYER admin "\$BRINDLE_DEMO_BASE/Brindle.sh" log

  结束: bash scripts/demo.sh --stop
EOF
fi
