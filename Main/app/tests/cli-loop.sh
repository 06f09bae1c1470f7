#!/bin/bash
# An accountant's script over the taxpayers of one installation: lists them with brindle-admin taxpayers
# --json, runs "brindle-cli … --json status" and "history --json" for each, and tells success from each
# kind of failure by the exit code alone. Every run must print one JSON object whose "exit" is the code.
#
#   cli-loop.sh BRINDLE_CLI BRINDLE_ADMIN SOURCE_DIR
#
# Taxpayer 1 is the emulator's own (all succeeds); the emulator does not know taxpayer 2 (the server
# refuses: 3) whose user has no rights (history: 7); taxpayer 3's server is not there (network: 4). Then
# taxpayer 3's database is broken (local data: 6).
set -u
CLI=$1
ADMIN=$2
SOURCE=$3
PY=/usr/bin/python3
WORK=$(mktemp -d /tmp/brindle-cli-loop.XXXXXX)
EMULATOR_PID=
cleanup() {
    [ -n "$EMULATOR_PID" ] && kill "$EMULATOR_PID" 2>/dev/null && wait "$EMULATOR_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "cli-loop: $*" >&2
    exit 1
}

T1=370101000000001 T2=370101000000002 T3=370101000000003
cat >"$WORK/scenario.json" <<EOF
{"taxpayer": "$T1", "platform": {"password": "123456", "taxDeptCode": "13701000000",
 "status": {"busy": 0, "waitTime": 5}}}
EOF
$PY "$SOURCE/tools/platform-emulator/emulator.py" --scenario "$WORK/scenario.json" --port-file "$WORK/port" \
    --max-seconds 300 >"$WORK/emulator.log" 2>&1 &
EMULATOR_PID=$!
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.1; done
[ -s "$WORK/port" ] || fail "the emulator did not start: $(cat "$WORK/emulator.log")"
SERVER=127.0.0.1:$(cat "$WORK/port")
# A port of the client's range where nobody listens.
NOBODY=$($PY -c '
import random, socket
for port in random.sample(range(2000, 10000), 200):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    s.close()
    print(port)
    break')

BASE=$WORK/base
for entry in "$T1 $SERVER" "$T2 $SERVER" "$T3 127.0.0.1:$NOBODY"; do
    set -- $entry
    "$ADMIN" init "$BASE" --taxpayer "$1" --enterprise "企业$1" --tax-dept 13701000000 --server "$2" \
        >/dev/null || fail "init $1"
done

# The JSON object of a run: one object, "exit" the exit code, "ok" true only for 0.
check_json() { # FILE CODE
    $PY -c '
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    o = json.load(f)
assert isinstance(o, dict), o
assert o["exit"] == int(sys.argv[2]) and o["ok"] == (sys.argv[2] == "0"), o
assert o["program"] == "brindle-cli" and isinstance(o["messages"], list), o
if o["ok"] and o["command"] == "status":
    assert isinstance(o["data"]["busy"], bool), o
if o["ok"] and o["command"] == "history":
    assert isinstance(o["data"]["rows"], list), o
' "$1" "$2" || fail "not the expected JSON: $(cat "$1")"
}

"$ADMIN" taxpayers "$BASE" --json >"$WORK/taxpayers.json" || fail "taxpayers"
mapfile -t IDS < <($PY -c '
import json, sys
for row in json.load(open(sys.argv[1], encoding="utf-8"))["data"]["rows"]:
    print(row["taxpayerID"])' "$WORK/taxpayers.json")
[ "${IDS[*]}" = "$T1 $T2 $T3" ] || fail "taxpayers: ${IDS[*]}"

# What a script decides from the code alone.
verdict() {
    case $1 in
    0) echo ok ;;
    3) echo refused-by-server ;;
    4) echo no-network ;;
    5) echo device ;;
    6) echo local-data ;;
    7) echo no-right ;;
    8) echo busy ;;
    *) echo "other($1)" ;;
    esac
}

run_loop() {
    RESULT=
    for id in "${IDS[@]}"; do
        user=admin
        [ "$id" = "$T2" ] && user=nobody
        for command in status history; do
            XDG_RUNTIME_DIR=$WORK "$CLI" "$id" "$user" "$BASE/Brindle.sh" --json $command \
                >"$WORK/out.json" 2>"$WORK/err.txt" </dev/null
            code=$?
            check_json "$WORK/out.json" "$code"
            RESULT="$RESULT $id:$command=$(verdict $code)"
        done
    done
    echo "$RESULT"
}

got=$(run_loop)
want=" $T1:status=ok $T1:history=ok $T2:status=refused-by-server $T2:history=no-right"
want="$want $T3:status=no-network $T3:history=ok"
[ "$got" = "$want" ] || fail "got:$got
want:$want"

echo "not a database" >"$BASE/dat/$T3/Brindle.mdb"
got=$(run_loop)
want=" $T1:status=ok $T1:history=ok $T2:status=refused-by-server $T2:history=no-right"
want="$want $T3:status=local-data $T3:history=local-data"
[ "$got" = "$want" ] || fail "got:$got
want:$want"
echo "cli-loop: ok"
