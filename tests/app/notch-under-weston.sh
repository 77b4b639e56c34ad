#!/usr/bin/env bash
# The app in a Wayland session of weston (headless, with XWayland), which offers no layer shell
# and hands no drags of Wayland programs to XWayland windows: the notch is shown on XWayland for
# X11 programs, and the app says once in its log that Wayland programs' drags cannot reach it.
#   notch-under-weston.sh <stowy> <stowy-devserver> <publishable key>
set -euo pipefail
app=$1 devserver=$2 key=$3
here=$(cd "$(dirname "$0")" && pwd)
for program in weston:weston Xwayland:xwayland xdotool:xdotool; do
    command -v "${program%%:*}" >/dev/null \
        || { echo "SKIP: ${program%%:*} is missing (Debian package ${program#*:})"; exit 77; }
done

weston_scratch=$(mktemp -d)
mkdir -m 700 "$weston_scratch/run"
# The XWayland that weston starts lets every local program connect.
printf '#!/bin/sh\nexec Xwayland -ac "$@"\n' >"$weston_scratch/xwayland"
chmod +x "$weston_scratch/xwayland"
printf '[core]\nxwayland=true\n[xwayland]\npath=%s\n' "$weston_scratch/xwayland" \
    >"$weston_scratch/weston.ini"
if [[ ! -d /tmp/.X11-unix ]]; then
    mkdir -p /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix
fi
XDG_RUNTIME_DIR="$weston_scratch/run" weston --config="$weston_scratch/weston.ini" \
    --backend=headless-backend.so --socket=stowy-test --width=1512 --height=982 \
    >"$weston_scratch/weston.log" 2>&1 &
weston_pid=$!

source "$here/../support/app-session.sh"
# weston first: the session's cleanup waits for every program the script started.
trap 'kill $weston_pid 2>/dev/null; app_session_cleanup; rm -rf "$weston_scratch"' EXIT
weston_display() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$weston_scratch/weston.log"; }
weston_up() { [[ -n "$(weston_display)" ]]; }
await weston_up || fail "weston started no XWayland: $(tail -5 "$weston_scratch/weston.log")"
export DISPLAY=$(weston_display) WAYLAND_DISPLAY="$weston_scratch/run/stowy-test"

app_session_start "$app" "$devserver" "$key"
notch_shown() { [[ -n "$(xdotool search --name "^stowy notch$" 2>/dev/null)" ]]; }
await notch_shown || fail "no notch on XWayland"
says_why() { grep -q "^stowy: drags from Wayland programs cannot reach the notch" "$app_session_scratch/app.log"; }
await says_why || fail "the app did not say that Wayland drags cannot reach the notch"
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the app ended"
[[ $(grep -c "cannot reach the notch" "$app_session_scratch/app.log") -eq 1 ]] \
    || fail "the app said it more than once"
echo "PASS: under weston the notch is on XWayland and the app says once that Wayland drags cannot reach it"
