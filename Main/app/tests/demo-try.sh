#!/usr/bin/env bash
# The try-it road as a newcomer takes it: scripts/demo.sh --keep (with the programs of this build, nothing
# installed or built), then README's "Trying it" commands exactly as they stand, then --stop; checks the
# demo's summary and that the stop leaves none of the stand-ins running.
#   demo-try.sh BRINDLE_CLI BRINDLE_ADMIN SOURCE_DIR
set -euo pipefail
cli="$1" admin="$2" src="$3"
work="$(mktemp -d /tmp/brindle-demo-try-XXXXXX)"
demo_dir="$work/demo"
stop_demo() { BRINDLE_DEMO_BUILD_DIR="$demo_dir" bash "$src/scripts/demo.sh" --stop >/dev/null 2>&1 || true; }
trap 'stop_demo; rm -rf "$work"' EXIT
fail() {
    echo "demo-try: $*" >&2
    exit 1
}
# Copies: the demo writes the disk's verification ini beside the programs it runs.
mkdir -p "$work/app"
cp "$cli" "$admin" "$work/app/"

export BRINDLE_DEMO_PROGRAMS="$work/app" BRINDLE_DEMO_BUILD_DIR="$demo_dir"
# A lock folder of its own, so tests running beside it are not "another instance".
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The demo runs the programs under stdbuf, which preloads its library ahead of a sanitizer build's runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
bash "$src/scripts/demo.sh" --keep >"$work/demo.out" 2>&1 || { cat "$work/demo.out"; fail "demo.sh --keep failed"; }
grep -q '受理序号 SL[0-9]' "$work/demo.out" || { cat "$work/demo.out"; fail "no acceptance number in the summary"; }
grep -q '清卡解锁: ' "$work/demo.out" || { cat "$work/demo.out"; fail "no unlock in the summary"; }
[ -s "$demo_dir/try/env.sh" ] || fail "no env.sh kept"

# README's block, run as written from the repository folder; only the kept folder's place differs.
awk '/^## Trying it/{f=1} f && /^```$/{n++; next} f && n==1' "$src/README.md" >"$work/try.sh"
grep -q 'scripts/demo.sh --stop' "$work/try.sh" || fail "README's try-it block not found"
sed -i "s#build-demo/try/env.sh#$demo_dir/try/env.sh#" "$work/try.sh"
(cd "$src" && bash -e "$work/try.sh") >"$work/try.out" 2>&1 || { cat "$work/try.out"; fail "README's try-it commands failed"; }
for expected in 常规报税数据发送成功 清卡解锁成功 开始清卡解锁; do
    grep -q "$expected" "$work/try.out" || { cat "$work/try.out"; fail "\"$expected\" not seen in the try-it run"; }
done

# The block ends with --stop: nothing of the kept demo may still run.
[ ! -e "$demo_dir/try" ] || fail "--stop left $demo_dir/try"
if pgrep -f "$demo_dir/try" >/dev/null; then
    pgrep -af "$demo_dir/try" >&2
    fail "--stop left processes running"
fi
echo "demo-try: demo --keep, README's try-it commands and --stop passed"
