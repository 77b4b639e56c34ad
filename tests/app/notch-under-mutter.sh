#!/usr/bin/env bash
# The app in a Wayland session of GNOME's own compositor, mutter, run headless with a virtual
# monitor in a D-Bus session of its own. With XWayland, a session that asks Qt for Wayland
# (QT_QPA_PLATFORM=wayland, as sway's and Hyprland's do) still gets the notch on XWayland, at
# the top centre, where a real drag from an X11 program is saved. Without XWayland the app
# starts without the notch and says so in one log line.
#   notch-under-mutter.sh <stowy> <stowy-devserver> <dragsource> <publishable key>
set -euo pipefail
app=$1 devserver=$2 dragsource=$3 key=$4
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z "${STOWY_IN_MUTTER:-}" ]]; then
    for program in mutter:mutter Xwayland:xwayland xdotool:xdotool xwininfo:x11-utils; do
        command -v "${program%%:*}" >/dev/null \
            || { echo "SKIP: ${program%%:*} is missing (Debian package ${program#*:})"; exit 77; }
    done
    compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null \
        || { echo "SKIP: Qt's Wayland platform is missing (Debian package qt6-wayland)"; exit 77; }
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    mkdir -m 700 "$scratch/run"
    # One compositor per part: with XWayland, then without. Each part writes its verdict.
    for part in xwayland wayland-only; do
        options=(--headless --wayland --virtual-monitor 1512x982
                 --wayland-display "stowy-test-$$-$part")
        [[ $part == wayland-only ]] && options+=(--no-x11)
        XDG_RUNTIME_DIR="$scratch/run" HOME="$scratch" STOWY_IN_MUTTER=$part \
            STOWY_VERDICT="$scratch/$part.verdict" timeout 240 \
            dbus-run-session -- mutter "${options[@]}" -- bash "$0" "$@" \
            >"$scratch/$part.log" 2>&1 || true
        if ! grep -q "^PASS" "$scratch/$part.verdict" 2>/dev/null; then
            echo "FAIL in the part $part; what it wrote, and mutter's messages:"
            cat "$scratch/$part.verdict" 2>/dev/null
            grep -v "^dbus-daemon" "$scratch/$part.log" | tail -40
            exit 1
        fi
        cat "$scratch/$part.verdict"
    done
    exit 0
fi

# Inside mutter, which set WAYLAND_DISPLAY (and, with XWayland, DISPLAY and XAUTHORITY).
exec >"$STOWY_VERDICT" 2>&1
source "$here/../support/app-session.sh"

if [[ $STOWY_IN_MUTTER == wayland-only ]]; then
    [[ -z "${DISPLAY:-}" ]] || fail "mutter without XWayland set DISPLAY"
    export HOME="$app_session_scratch/home" XDG_CONFIG_HOME="$app_session_scratch/config"
    export XDG_DATA_HOME="$app_session_scratch/data" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
    mkdir -p "$HOME"
    QT_QPA_PLATFORM=wayland "$app" >"$app_session_scratch/app.log" 2>&1 &
    app_pid=$!
    app_says_why() { grep -q "^stowy: the notch is not shown: it needs XWayland" "$app_session_scratch/app.log"; }
    await app_says_why || fail "the app did not say why it shows no notch"
    # The tray and the windows go on: the app keeps running.
    sleep 2
    kill -0 "$app_pid" 2>/dev/null || fail "the app ended without the notch"
    [[ $(grep -c "the notch is not shown" "$app_session_scratch/app.log") -eq 1 ]] \
        || fail "the app said it more than once"
    echo "PASS: without XWayland the app runs without the notch and says so once"
    exit 0
fi

# The session asks Qt for Wayland; the drag source is an X11 program.
export QT_QPA_PLATFORM=wayland
app_session_start "$app" "$devserver" "$key"
notch_window() { xdotool search --name "^stowy notch$" 2>/dev/null | head -1; }
notch_shown() { [[ -n "$(notch_window)" ]] && xwininfo -id "$(notch_window)" | grep -q IsViewable; }
await notch_shown || fail "no notch on XWayland"
eval "$(xwininfo -id "$(notch_window)" | awk -F: '
    /Absolute upper-left X/ { print "x=" $2 } /Absolute upper-left Y/ { print "y=" $2 }
    /Width/ { print "width=" $2 }')"
# At the top, centred on the 1512 x 982 monitor.
[[ $y -eq 0 && $((x + width / 2)) -eq 756 ]] || fail "the notch is at $x,$y ($width wide)"

app_session_sign_in ann@example.com
convert -size 32x32 xc:teal "$app_session_scratch/Picture.png"
cat >"$app_session_scratch/xdragsource" <<SCRIPT
#!/bin/sh
QT_QPA_PLATFORM=xcb exec "$dragsource" "\$@"
SCRIPT
chmod +x "$app_session_scratch/xdragsource"
app_session_drag "$app_session_scratch/xdragsource" "$app_session_scratch/Picture.png"
app_session_await_saved 1
app_session_end_drag
# A link reaches the backend exactly as it was dragged.
link='HTTPS://WWW.Example.COM/a%7eb?x=%7E'
app_session_drag "$app_session_scratch/xdragsource" "$link"
app_session_await_saved 2
app_session_end_drag
saved=$(curl -sf "$url/dev/items" | jq -r '[.[] | select(.kind == "link")] | last | .url')
[[ "$saved" == "$link" ]] || fail "the link was saved as $saved"
echo "PASS: with QT_QPA_PLATFORM=wayland the notch is on XWayland at $x,$y and takes drops"
