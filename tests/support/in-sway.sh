#!/usr/bin/env bash
# Runs a command in a Wayland session of sway of its own, headless, with XWayland, and ends the
# session with it:
#   in-sway.sh [-s WIDTHxHEIGHT] command [arguments...]
# The command gets WAYLAND_DISPLAY (a full path) and DISPLAY; STOWY_WAYLAND_SIZE holds the output's
# size, and SWAYSOCK sway's control socket. sway refuses to run as root, so it runs as the user
# nobody; XWayland, started by sway, lets every local program connect. A headless sway has no
# pointer of its own: tests/support's virtualpointer moves one.
# Exits 77 (skipped) when sway or XWayland is missing.
set -euo pipefail
size=1512x982
if [[ "${1:-}" == -s ]]; then
    size=$2
    shift 2
fi
for program in sway:sway Xwayland:xwayland setpriv:util-linux xhost:x11-xserver-utils; do
    command -v "${program%%:*}" >/dev/null \
        || { echo "SKIP: ${program%%:*} is missing (Debian package ${program#*:})"; exit 77; }
done

scratch=$(mktemp -d)
chmod 755 "$scratch"
sway_pid=""
end_session() {
    if [[ -n "$sway_pid" ]] && kill "$sway_pid" 2>/dev/null; then wait "$sway_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap end_session EXIT

as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# XWayland's socket folder, made by root as every X server expects it: one that sway's XWayland
# made as nobody would keep other servers (KWin's, mutter's) from starting.
if [[ ! -d /tmp/.X11-unix ]]; then
    mkdir -p /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix
fi
mkdir -m 700 "$scratch/run"
chown nobody:nogroup "$scratch/run"
# XWayland starts with sway; sway tells a program it starts where its session is.
cat >"$scratch/config" <<CONFIG
xwayland force
output HEADLESS-1 mode $size
exec echo "\$WAYLAND_DISPLAY \$DISPLAY \$SWAYSOCK" > $scratch/run/session
CONFIG
chmod 644 "$scratch/config"
# setpriv becomes sway, so the pid is sway's own and the session's end reaches it (through a
# shell function it would reach only the subshell, and sway would outlive the test).
XDG_RUNTIME_DIR="$scratch/run" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    "${as_nobody[@]}" sway -c "$scratch/config" >"$scratch/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 150); do
    [[ -s "$scratch/run/session" ]] && break
    if ! kill -0 "$sway_pid" 2>/dev/null; then
        echo "sway did not start:" >&2
        cat "$scratch/sway.log" >&2
        exit 1
    fi
    sleep 0.1
done
read -r wayland_display display swaysock <"$scratch/run/session"
[[ -n "$display" ]] || { echo "sway started no XWayland:" >&2; cat "$scratch/sway.log" >&2; exit 1; }
for _ in $(seq 100); do
    DISPLAY=$display "${as_nobody[@]}" xhost + >/dev/null 2>&1 && break
    sleep 0.1
done
export WAYLAND_DISPLAY="$scratch/run/$wayland_display" DISPLAY=$display SWAYSOCK=$swaysock
export STOWY_WAYLAND_SIZE=$size STOWY_SWAY_LOG="$scratch/sway.log"
status=0
"$@" || status=$?
exit $status
