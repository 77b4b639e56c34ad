#!/usr/bin/env bash
# bench/upload/run.sh [runs]: uploads files of 45 MB and 50 MB to a loopback sink through the
# app's backend client (stowy-upload-bench: "client" streams the file as the app does, which
# above 6 MiB is a resumable upload in 6 MiB pieces; "in-memory" reads it whole first, for
# comparison) and through curl's single request (`curl -F`), on three paths side by side: plain
# HTTP/1.1 to the sink, HTTPS with HTTP/2 through nginx in front of it (scripts/tls-proxy; curl
# --http2), and plain HTTP through a userspace throttling proxy at 20 Mbit/s and 40 ms round
# trip (stowy-throttle-proxy). Reports for each the wall time, the upload time, its ratio to
# curl's on the same path (on the throttled path also to the ideal: size over rate plus the
# round trips the protocol needs), the peak anonymous memory (RssAnon sampled from /proc every
# 5 ms), and the progress events with the longest gap between two.
# Goals: the client's anonymous memory stays within 10 MB of its idle value whatever the file
# size; its time within 1.3x of curl's on loopback and within 1.1x of the ideal when throttled;
# progress at least twice a second. Builds a release tree in build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
# STOWY_BENCH_BUILD_DIR names another build tree to take the programs from.
build_dir=${STOWY_BENCH_BUILD_DIR:-$root/build/bench}

# The project's compiler (see scripts/build): GCC 12 miscompiles its coroutines.
export CC="${CC:-clang-16}" CXX="${CXX:-clang++-16}"
if [[ ! -f "$build_dir/build.ninja" ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build_dir" -j2 --target stowy-upload-bench stowy-upload-sink \
    stowy-throttle-proxy >/dev/null
bench="$build_dir/bin/stowy-upload-bench"
sink="$build_dir/bin/stowy-upload-sink"
throttle="$build_dir/bin/stowy-throttle-proxy"
rate_kbit=20000
round_trip_ms=40
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }

work=$(mktemp -d)
sink_pid=""
proxy_pid=""
throttle_pid=""
# The sink ends on SIGTERM with 143: that is no failure of the run.
cleanup() {
    for pid in "$throttle_pid" "$proxy_pid" "$sink_pid"; do
        [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && { wait "$pid" 2>/dev/null || true; }
    done
    rm -rf "$work"
}
trap cleanup EXIT

"$sink" >"$work/sink.log" 2>&1 &
sink_pid=$!
for _ in $(seq 100); do
    grep -q '^port=' "$work/sink.log" 2>/dev/null && break
    sleep 0.05
done
port=$(sed -n 's/^port=//p' "$work/sink.log")
[[ -n "$port" ]] || { echo "the sink did not start" >&2; exit 1; }
plain="http://127.0.0.1:$port"

"$root/scripts/tls-proxy" "$port" "$work/tls" >"$work/proxy.log" 2>&1 &
proxy_pid=$!
for _ in $(seq 100); do
    [[ -s "$work/tls/port" ]] && break
    sleep 0.05
done
[[ -s "$work/tls/port" ]] || { cat "$work/proxy.log" >&2; echo "nginx did not start" >&2; exit 1; }
tls="https://127.0.0.1:$(cat "$work/tls/port")"

"$throttle" "$port" "$rate_kbit" "$round_trip_ms" >"$work/throttle.log" 2>&1 &
throttle_pid=$!
for _ in $(seq 100); do
    grep -q '^port=' "$work/throttle.log" 2>/dev/null && break
    sleep 0.05
done
throttled="http://127.0.0.1:$(sed -n 's/^port=//p' "$work/throttle.log")"
export STOWY_DEVELOPMENT_CA_FILE="$work/tls/ca.crt"

# peak_of <pid>: samples RssAnon (KiB) of pid until it exits; prints the peak.
peak_of() {
    local pid=$1 peak=0 key value _
    while [[ -r /proc/$pid/status ]]; do
        {
            while read -r key value _; do
                if [[ $key == RssAnon: ]]; then
                    ((value > peak)) && peak=$value
                    break
                fi
            done <"/proc/$pid/status"
        } 2>/dev/null || true # the process may end between the check and the read
        sleep 0.005
    done
    echo "$peak"
}

now_ns() { date +%s%N; }
ms() { awk -v seconds="$1" 'BEGIN { printf "%.0f", seconds * 1000 }'; }

# run_sampled <out file> <command...>: runs the command, prints "<wall seconds> <peak KiB>".
run_sampled() {
    local out=$1
    shift
    local start end peak
    start=$(now_ns)
    "$@" >"$out" 2>&1 &
    local pid=$!
    peak=$(peak_of "$pid")
    wait "$pid" || { cat "$out" >&2; return 1; }
    end=$(now_ns)
    echo "$(( (end - start) / 1000000 )) $peak"
}

# The throttled ideal in ms: the bits at the rate, and a round trip each for the two connections
# (the creation's and the pieces'), the creation and every 6 MiB piece.
ideal_ms() {
    awk -v bytes="$1" -v kbit="$rate_kbit" -v rtt="$round_trip_ms" 'BEGIN {
        pieces = int((bytes + 6291455) / 6291456)
        printf "%.0f", bytes * 8 / kbit + (pieces + 3) * rtt }'
}

format='%-6s %-10s %-9s %4s %8s %10s %8s %14s %14s %8s %8s %8s\n'
printf "$format" size path tool run "wall ms" "upload ms" "x curl" "peak anon KiB" \
    "idle anon KiB" "x ideal" events "gap ms"
for size in 45 50; do
    file="$work/upload-$size.mp4"
    head -c "${size}000000" /dev/urandom >"$file"
    ideal=$(ideal_ms "${size}000000")
    for run in $(seq "$runs"); do
        for path in http/1.1 https/h2 throttled; do
            base=$plain curl_options=()
            [[ $path == https/h2 ]] && base=$tls curl_options=(--http2 --cacert "$STOWY_DEVELOPMENT_CA_FILE")
            [[ $path == throttled ]] && base=$throttled
            # curl first: the clients' ratios are to its time on the same path and file.
            read -r wall peak < <(run_sampled "$work/curl.out" curl -sS -o /dev/null \
                "${curl_options[@]}" -w 'time_total=%{time_total}\n' -H 'x-upsert: false' \
                -H 'Cache-Control: max-age=3600' -F cacheControl=3600 -F "=@$file;type=video/mp4" \
                "$base/storage/v1/object/uploads/bench/upload.mp4")
            curl_ms=$(ms "$(sed -n 's/^time_total=//p' "$work/curl.out")")
            printf "$format" "${size}MB" "$path" curl "$run" "$wall" "$curl_ms" "1.00" "$peak" "-" \
                "$(awk -v a="$curl_ms" -v b="$ideal" 'BEGIN { printf "%.2f", a / b }')" - -
            modes=(client in-memory)
            [[ $path == throttled ]] && modes=(client)
            for mode in "${modes[@]}"; do
                args=("$base" "$file")
                [[ $mode == in-memory ]] && args+=(memory)
                read -r wall peak < <(run_sampled "$work/client.out" "$bench" "${args[@]}")
                upload=$(ms "$(sed -n 's/^upload_seconds=//p' "$work/client.out")")
                idle=$(sed -n 's/^idle_rss_anon_kib=//p' "$work/client.out")
                printf "$format" "${size}MB" "$path" "$mode" "$run" "$wall" "$upload" \
                    "$(awk -v a="$upload" -v b="$curl_ms" 'BEGIN { printf "%.2f", a / b }')" \
                    "$peak" "$idle" \
                    "$(awk -v a="$upload" -v b="$ideal" 'BEGIN { printf "%.2f", a / b }')" \
                    "$(sed -n 's/^progress_events=//p' "$work/client.out")" \
                    "$(sed -n 's/^progress_longest_gap_ms=//p' "$work/client.out")"
            done
        done
    done
    rm -f "$file"
done
echo "sink received (method, target, body bytes):"
grep -v '^port=' "$work/sink.log" | sort | uniq -c
