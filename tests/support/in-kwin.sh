#!/usr/bin/env bash
# Runs a command in a Wayland session of KWin of its own (KDE Plasma's compositor), on its
# virtual backend, with XWayland, and ends the session with it:
#   in-kwin.sh [-s WIDTHxHEIGHT] command [arguments...]
# The command gets WAYLAND_DISPLAY (a full path) and DISPLAY (and XAUTHORITY) from KWin, and STOWY_WAYLAND_SIZE
# the output's size. KWin's binary carries file capabilities that exec refuses in containers; a
# plain copy (named as KWin expects: its own Qt platform plugin checks) runs. Its fake input
# protocol moves the pointer (tests/support's virtualpointer), and its screenshot interface on the
# session bus reads the screen (tests/support's kwinscreenshot), once permission checks are off.
# Exits 77 (skipped) when KWin or XWayland is missing.
set -euo pipefail
size=1512x982
if [[ "${1:-}" == -s ]]; then
    size=$2
    shift 2
fi
for program in kwin_wayland:kwin-wayland Xwayland:xwayland dbus-run-session:dbus; do
    command -v "${program%%:*}" >/dev/null \
        || { echo "SKIP: ${program%%:*} is missing (Debian package ${program#*:})"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/home"
mkdir -m 700 "$scratch/run"
cp "$(command -v kwin_wayland)" "$scratch/bin/kwin_wayland"
if [[ ! -d /tmp/.X11-unix ]]; then
    mkdir -p /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix
fi
# The command, run by KWin once its session is up; its status goes to a file.
{
    printf 'export STOWY_WAYLAND_SIZE=%q\n' "$size"
    # A full path: the command may give its programs a runtime folder of their own.
    printf 'export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"\n'
    printf '%q ' "$@"
    printf '>%q 2>&1\necho $? > %q\n' "$scratch/output" "$scratch/status"
} >"$scratch/session"
status=0
XDG_RUNTIME_DIR="$scratch/run" HOME="$scratch/home" KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
    QT_QPA_PLATFORM= dbus-run-session -- "$scratch/bin/kwin_wayland" --virtual --xwayland \
    --width "${size%x*}" --height "${size#*x}" --socket "stowy-test-$$" \
    --exit-with-session "bash $scratch/session" >"$scratch/kwin.log" 2>&1 || true
cat "$scratch/output" 2>/dev/null || true
[[ -s "$scratch/status" ]] || { echo "KWin ended before the command did:" >&2; tail -30 "$scratch/kwin.log" >&2; exit 1; }
exit "$(cat "$scratch/status")"
