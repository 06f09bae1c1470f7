#!/usr/bin/env bash
# TdsDownloader (two threads) beside curl -o and aria2c -x2 -s2 -k1M (so that it splits even the smaller
# file into two connections) in one run, each under /usr/bin/time -v:
#  1. 256 MiB served by nginx on loopback without a limit: best of three wall times, throughput, peak RSS
#     and the ratios to curl;
#  2. a 32 MiB file with each connection limited to 2 MiB/s, twice: by nginx's limit_rate (which is per
#     request and lets the first second's worth of every request go at once, so a client making more
#     requests gets more of those), and strictly per connection (nginx behind bench/pace_proxy.py);
#  3. resume: runs cancelled at about 20, 50 and 80 % (the progress moves in steps, so the missing
#     fraction that resulted is printed), each followed by the run that fetches the rest,
#     against the full download (the aim: at most the missing fraction x 1.2 of it, plus 20 ms). Both
#     are the time of the download itself, as the program spends it (the benchmark program times its
#     Execute); the wall time of the process, which adds its start (some 10 ms of loading libraries),
#     is printed beside it.
# usage: bench/downloader_bench.sh [PATH_TO_downloader_bench]   (default: builds it in build-bench/, Release)
# LIMITED_MIB and RATE_KIB change the limited case (32 and 2048).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
bench="$(bench_program downloader_bench "${1:-}")"
for tool in nginx curl aria2c /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)"; exit 1; }
done
work="$(mktemp -d)"
nginx_pid=""
proxy_pid=""
cleanup() {
    [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
size=$((256 * 1024 * 1024))
mkdir -p "$work/files" "$work/nginx/temp" "$work/out"
head -c "$size" /dev/urandom >"$work/files/big.bin"
limited_size=$((${LIMITED_MIB:-32} * 1024 * 1024))
rate=$((${RATE_KIB:-2048} * 1024))
head -c "$limited_size" "$work/files/big.bin" >"$work/files/mid.bin"
declare -A md5
md5[big.bin]="$(md5sum "$work/files/big.bin" | cut -d' ' -f1)"
md5[mid.bin]="$(md5sum "$work/files/mid.bin" | cut -d' ' -f1)"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port="$(free_port)"
proxy_port="$(free_port)"
n="$work/nginx"
cat >"$n/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; user root;
pid $n/nginx.pid; error_log $n/error.log warn;
events { worker_connections 64; }
http {
  access_log off; sendfile on; keepalive_timeout 60; keepalive_requests 100000;
  client_body_temp_path $n/temp/body; proxy_temp_path $n/temp/proxy; fastcgi_temp_path $n/temp/fcgi;
  uwsgi_temp_path $n/temp/uwsgi; scgi_temp_path $n/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    location /files/ { alias $work/files/; }
    location /limited/ { alias $work/files/; limit_rate $rate; }
  }
}
CONF
nginx -p "$n/" -c "$n/nginx.conf" -e "$n/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.05
done
python3 "$here/pace_proxy.py" "$proxy_port" "$port" "$rate" &
proxy_pid=$!
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$proxy_port/" && break
    sleep 0.05
done
url="http://127.0.0.1:$port/files/big.bin"

# measure COMMAND...: runs it under /usr/bin/time -v; sets wall (seconds, from the clock around it: finer
# than what time prints) and rss (KiB).
measure() {
    local t0 t1
    t0="$(now)"
    /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; exit 1; }
    t1="$(now)"
    wall="$(calc "$t1 - $t0")"
    rss="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")"
}
check() { [ "$(md5sum "$1" | cut -d' ' -f1)" = "${md5[$(basename "$1")]}" ] || { echo "$2: wrong file"; exit 1; }; }

declare -A best peak
inproc="" # the downloader's best time of its own, without the process start
# run_tool NAME URL BYTES RUNS: best wall time and largest peak RSS of RUNS downloads of URL.
run_tool() {
    local name="$1" u="$2" bytes="$3" runs="$4" file
    file="$(basename "$u")"
    best[$name]=""
    peak[$name]=0
    for _ in $(seq "$runs"); do
        rm -rf "$work/out" && mkdir -p "$work/out"
        case "$name" in
        downloader) measure "$bench" fetch "$u" "$work/out/" 2 ;;
        curl) measure curl -s -o "$work/out/$file" "$u" ;;
        aria2c) measure aria2c -q -x2 -s2 -k1M --allow-overwrite=true --auto-file-renaming=false -d "$work/out" -o "$file" "$u" ;;
        esac
        check "$work/out/$file" "$name"
        if [ "$name" = downloader ] && [ "$u" = "$url" ]; then
            own="$(field seconds <"$work/out.txt")"
            if [ -z "$inproc" ] || awk "BEGIN { exit !($own < $inproc) }"; then inproc="$own"; fi
        fi
        if [ -z "${best[$name]}" ] || awk "BEGIN { exit !($wall < ${best[$name]}) }"; then best[$name]="$wall"; fi
        [ "$rss" -gt "${peak[$name]}" ] && peak[$name]="$rss"
    done
    printf '%-11s wall %6.2f s  %7.1f MiB/s  peak RSS %6.1f MiB\n' "$name" "${best[$name]}" \
        "$(calc "$bytes / 1048576 / ${best[$name]}")" "$(calc "${peak[$name]} / 1024")"
}
ratios() {
    printf '%s: downloader/curl = %.2f   downloader/aria2c = %.2f\n' "$1" \
        "$(calc "${best[curl]} / ${best[downloader]}")" "$(calc "${best[aria2c]} / ${best[downloader]}")"
}

echo "256 MiB over loopback (best of three; peak RSS the largest of the three)"
for tool in downloader curl aria2c; do run_tool "$tool" "$url" "$size" 3; done
ratios "throughput"
full="$inproc" full_wall="${best[downloader]}"

for how in limit_rate paced; do
    if [ "$how" = limit_rate ]; then
        u="http://127.0.0.1:$port/limited/mid.bin"
        echo "$((limited_size / 1048576)) MiB, nginx limit_rate $((rate / 1024)) KiB/s (per request, its first second at once)"
    else
        u="http://127.0.0.1:$proxy_port/files/mid.bin"
        echo "$((limited_size / 1048576)) MiB, each connection paced to $((rate / 1024)) KiB/s (no allowance)"
    fi
    for tool in downloader curl aria2c; do run_tool "$tool" "$u" "$limited_size" 1; done
    ratios "limited ($how)"
done

# Resume: cancel a run at about 20, 50 and 80 %, then time the run that fetches the rest. The full
# download's time is the best of the three above.
echo "resume against the full download (${full} s of its own, ${full_wall} s wall)"
for stop in 20 50 80; do
    # Best of two, as the full download is a best of three.
    best_wall="" best_missing="" best_own=""
    for _ in 1 2; do
        rm -rf "$work/out" && mkdir -p "$work/out"
        "$bench" partial "$url" "$work/out/" 2 "$stop" >/dev/null
        # On disk first, as an interrupted run's bytes are when a resume comes later: the resume's own
        # sync then waits only for what it fetched.
        sync
        [ -f "$work/out/Download.xml" ] || continue # the run was already complete when it was cancelled
        stored="$(grep -o 'FinishedSize="[0-9]*"' "$work/out/Download.xml" | grep -o '[0-9]*' | awk '{ s += $1 } END { print s }')"
        missing="$(calc "($size - $stored) / $size")"
        measure "$bench" fetch "$url" "$work/out/" 2
        check "$work/out/big.bin" "resume"
        own="$(field seconds <"$work/out.txt")"
        if [ -z "$best_own" ] || awk "BEGIN { exit !($own < $best_own) }"; then
            best_own="$own" best_wall="$wall" best_missing="$missing" best_rss="$rss"
        fi
    done
    [ -n "$best_own" ] || continue
    bound="$(calc "$best_missing * 1.2 * $full + 0.02")"
    printf 'resume: %4.1f%% missing, %.3f s = %.2f of the full download (aim <= %.3f s: %s), wall %.3f s, peak RSS %.1f MiB\n' \
        "$(calc "$best_missing * 100")" "$best_own" "$(calc "$best_own / $full")" "$bound" \
        "$(awk "BEGIN { print ($best_own <= $bound) ? \"met\" : \"missed\" }")" "$best_wall" \
        "$(calc "$best_rss / 1024")"
done
