#!/usr/bin/env bash
# bench/upload/run.sh [runs]: uploads files of 45 MB and 500 MB to a loopback sink through the
# app's backend client (stowy-upload-bench: "client" streams the file as the app does,
# "in-memory" reads it whole first, for comparison) and through `curl -F`, on two paths side by
# side: plain HTTP/1.1 to the sink, and HTTPS with HTTP/2 through nginx in front of it
# (scripts/tls-proxy; curl --http2). Reports for each the wall time, the upload time, its ratio
# to curl's on the same path, and the peak anonymous memory (RssAnon sampled from /proc every
# 5 ms).
# Goal: the client's anonymous memory stays within 16 MB of its idle value whatever the file
# size, and its time within 1.5x of curl's. Builds a release tree in build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
build_dir="$root/build/bench"

# The project's compiler (see scripts/build): GCC 12 miscompiles its coroutines.
export CC="${CC:-clang-16}" CXX="${CXX:-clang++-16}"
if [[ ! -f "$build_dir/build.ninja" ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build_dir" -j2 --target stowy-upload-bench stowy-upload-sink >/dev/null
bench="$build_dir/bin/stowy-upload-bench"
sink="$build_dir/bin/stowy-upload-sink"
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }

work=$(mktemp -d)
sink_pid=""
proxy_pid=""
# The sink ends on SIGTERM with 143: that is no failure of the run.
cleanup() {
    for pid in "$proxy_pid" "$sink_pid"; do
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

printf '%-6s %-10s %-9s %4s %8s %10s %8s %14s %14s\n' size path tool run "wall ms" "upload ms" \
    "x curl" "peak anon KiB" "idle anon KiB"
for size in 45 500; do
    file="$work/upload-$size.mp4"
    head -c "${size}M" /dev/urandom >"$file"
    for run in $(seq "$runs"); do
        for path in http/1.1 https/h2; do
            base=$plain curl_options=()
            [[ $path == https/h2 ]] && base=$tls curl_options=(--http2 --cacert "$STOWY_DEVELOPMENT_CA_FILE")
            # curl first: the clients' ratios are to its time on the same path and file.
            read -r wall peak < <(run_sampled "$work/curl.out" curl -sS -o /dev/null \
                "${curl_options[@]}" -w 'time_total=%{time_total}\n' -H 'x-upsert: false' \
                -H 'Cache-Control: max-age=3600' -F cacheControl=3600 -F "=@$file;type=video/mp4" \
                "$base/storage/v1/object/uploads/bench/upload.mp4")
            curl_ms=$(ms "$(sed -n 's/^time_total=//p' "$work/curl.out")")
            printf '%-6s %-10s %-9s %4s %8s %10s %8s %14s %14s\n' "${size}MB" "$path" curl "$run" \
                "$wall" "$curl_ms" "1.00" "$peak" "-"
            for mode in client in-memory; do
                args=("$base" "$file")
                [[ $mode == in-memory ]] && args+=(memory)
                read -r wall peak < <(run_sampled "$work/client.out" "$bench" "${args[@]}")
                upload=$(ms "$(sed -n 's/^upload_seconds=//p' "$work/client.out")")
                idle=$(sed -n 's/^idle_rss_anon_kib=//p' "$work/client.out")
                printf '%-6s %-10s %-9s %4s %8s %10s %8s %14s %14s\n' "${size}MB" "$path" "$mode" \
                    "$run" "$wall" "$upload" \
                    "$(awk -v a="$upload" -v b="$curl_ms" 'BEGIN { printf "%.2f", a / b }')" \
                    "$peak" "$idle"
            done
        done
    done
    rm -f "$file"
done
echo "sink received (method, target, body bytes):"
grep -v '^port=' "$work/sink.log" | sort | uniq -c
