#!/usr/bin/env bash
# The app in a Wayland session of GNOME's own compositor, mutter, run headless with a virtual
# monitor in a D-Bus session of its own. With XWayland, a session that asks Qt for Wayland
# (QT_QPA_PLATFORM=wayland, as sway's and Hyprland's do) still gets the notch on XWayland, at
# the top centre, where real drags from an X11 program are saved. Without XWayland the app
# starts without the notch and says so in one log line.
# The pointer moves through mutter's remote desktop interface, as a user's would: the compositor
# gives the keyboard to the window it saw clicked, and XWayland's pointer follows mutter's.
# Native Wayland programs (Qt's and GTK's Wayland platforms) drag onto the same notch: mutter
# hands their drags to XWayland windows, and the notch answers as for X11 sources.
#   notch-under-mutter.sh <stowy> <stowy-devserver> <dragsource> <publishable key> <remotedesktop>
#       [<gtk_dragsource>]
set -euo pipefail
app=$1 devserver=$2 dragsource=$3 key=$4 remotedesktop=$5 gtk_dragsource=${6:-}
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
            STOWY_VERDICT="$scratch/$part.verdict" timeout 150 \
            dbus-run-session -- mutter "${options[@]}" -- bash "$0" "$@" \
            >"$scratch/$part.log" 2>&1 || true
        if ! grep -q "^PASS" "$scratch/$part.verdict" 2>/dev/null; then
            echo "FAIL in the part $part; what it wrote, and mutter's messages:"
            cat "$scratch/$part.verdict" 2>/dev/null
            echo "--- its last steps:"
            tail -15 "$scratch/$part.verdict.trace" 2>/dev/null
            echo "--- mutter:"
            grep -v "^dbus-daemon" "$scratch/$part.log" | tail -40
            exit 1
        fi
        cat "$scratch/$part.verdict"
    done
    exit 0
fi

# Inside mutter, which set WAYLAND_DISPLAY (and, with XWayland, DISPLAY and XAUTHORITY).
exec >"$STOWY_VERDICT" 2>&1
# Each step to a trace of its own, whose end the outer part shows when this part fails or hangs.
exec 9>"$STOWY_VERDICT.trace"
BASH_XTRACEFD=9
set -x
# The session's own bus, for the test's pointer (the app gets no bus).
mutter_bus=$DBUS_SESSION_BUS_ADDRESS
source "$here/../support/app-session.sh"

# The pointer, through mutter; it starts in the top left corner.
remote_desktop_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.gnome.Mutter.RemoteDesktop 2>/dev/null \
        | grep -q "boolean true"
}
await remote_desktop_up || fail "mutter offers no remote desktop"
mkfifo "$app_session_scratch/rd.in" "$app_session_scratch/rd.out"
DBUS_SESSION_BUS_ADDRESS=$mutter_bus "$remotedesktop" \
    <"$app_session_scratch/rd.in" >"$app_session_scratch/rd.out" &
remote_desktop_pid=$!
# Opened for reading and writing, which never waits for the other end.
exec 7<>"$app_session_scratch/rd.in" 8<>"$app_session_scratch/rd.out"
# Ended first at the exit, so that it is not among the session's helpers waited for.
trap 'exec 7>&-; kill $remote_desktop_pid 2>/dev/null; app_session_cleanup' EXIT
read -r -t 30 ready <&8 || true
[[ $ready == ready ]] || fail "no remote desktop session in mutter"
rd() { local reply; echo "$*" >&7; read -r -t 30 reply <&8 || fail "the pointer did not $*"; }
rd move -10000 -10000
pointer_x=0 pointer_y=0
pointer_to() { rd move $(($1 - pointer_x)) $(($2 - pointer_y)); pointer_x=$1 pointer_y=$2; }
click_at() { pointer_to "$1" "$2"; rd press; rd release; }

if [[ $STOWY_IN_MUTTER == wayland-only ]]; then
    [[ -z "${DISPLAY:-}" ]] || fail "mutter without XWayland set DISPLAY"
    export HOME="$app_session_scratch/home" XDG_CONFIG_HOME="$app_session_scratch/config"
    export XDG_DATA_HOME="$app_session_scratch/data"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
    mkdir -p "$HOME"
    QT_QPA_PLATFORM=wayland "$app" >"$app_session_scratch/app.log" 2>&1 &
    app_pid=$!
    app_says_why() {
        grep -q "^stowy: the notch is not shown: it needs XWayland" "$app_session_scratch/app.log"
    }
    await app_says_why || fail "the app did not say why it shows no notch"
    # The tray and the windows go on: the app keeps running.
    sleep 2
    kill -0 "$app_pid" 2>/dev/null || fail "the app ended without the notch"
    [[ $(grep -c "the notch is not shown" "$app_session_scratch/app.log") -eq 1 ]] \
        || fail "the app said it more than once"
    echo "PASS: without XWayland the app runs without the notch and says so once"
    exit 0
fi

# The session asks Qt for Wayland. Its socket by full path: the app and the drag sources get a
# runtime folder of their own.
export QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
app_session_start "$app" "$devserver" "$key"
notch_window() { xdotool search --name "^stowy notch$" 2>/dev/null | head -1; }
notch_shown() { [[ -n "$(notch_window)" ]] && xwininfo -id "$(notch_window)" | grep -q IsViewable; }
await notch_shown || fail "no notch on XWayland"
# Where a window's contents lie on the screen: x, y and width. (xdotool counts mutter's frame
# twice.)
place_of() {
    eval "$(xwininfo -id "$1" | awk -F: '/Width/ { print "width=" $2 + 0 }
        /Absolute upper-left X/ { print "x=" $2 + 0 } /Absolute upper-left Y/ { print "y=" $2 + 0 }')"
}
place_of "$(notch_window)"
# At the top, centred on the 1512 x 982 monitor.
[[ $y -eq 0 && $((x + width / 2)) -eq 756 ]] || fail "the notch is at $x,$y ($width wide)"

# Signs in with the code of the e-mail the app asks for.
await app_session_sign_in_shown || fail "the sign-in window did not open"
notch_x=$x notch_y=$y
# Once mutter has placed it, a click into its e-mail field, 172 px below its top edge.
sleep 1
place_of "$(app_session_sign_in_window)"
click_at $((x + width / 2)) $((y + 172))
sleep 0.3
xdotool type --delay 20 ann@example.com
xdotool key Return
await app_session_code_sent ann@example.com || fail "no sign-in e-mail was sent"
sleep 0.5
xdotool type --delay 20 "$(app_session_latest_code ann@example.com)"
xdotool key Return
await app_session_sign_in_gone || fail "the sign-in window did not close after the code"

# A drag from a source program, pressed at from_x, from_y, dropped on the collapsed notch;
# whether the source heard that the drop was taken.
drag_onto_notch() {
    local from_x=$1 from_y=$2 dropped
    shift 2
    # The source itself is the coprocess (its function ends in exec, so that ending the coprocess
    # ends the program), without the remote desktop's pipes.
    coproc DRAG_SOURCE { "$@" 7>&- 8<&-; }
    drag_source_pid=$DRAG_SOURCE_PID
    read -r ready <&"${DRAG_SOURCE[0]}"
    [[ "$ready" == ready ]] || fail "the drag source did not start"
    sleep 0.5
    pointer_to "$from_x" "$from_y"
    rd press
    for step in $(seq 1 25); do
        pointer_to $((from_x + (756 - from_x) * step / 25)) $((from_y - (from_y - 14) * step / 25))
        sleep 0.04
    done
    # A rest and a few small moves over the notch: XDND answers round trips.
    sleep 0.5
    for nudge in 1 2 3 4; do
        pointer_to $((756 + nudge)) 14
        sleep 0.2
    done
    rd release
    read -r -t 20 dropped <&"${DRAG_SOURCE[0]}" || dropped="no answer"
    pointer_to 1000 900
    app_session_end_drag
    [[ "$dropped" == "dropped copy" ]]
}

# mutter 43's bridge between XWayland and Wayland drags now and then takes an X11 drop for
# itself (the notch expands, then gets nothing; the source hears "copy" or nothing at all):
# such a drag is made again.
drop_until_saved() {
    local count=$1
    shift
    for _ in 1 2 3; do
        drag_onto_notch 180 550 "$@" || true
        for _ in $(seq 50); do app_session_saved "$count" && return 0; sleep 0.2; done
        echo "note: drop $count did not arrive; dragging again"
    done
    fail "item $count was not saved"
}

# From an X11 program: a picture, then a link, which reaches the backend exactly as it was
# dragged.
convert -size 32x32 xc:teal "$app_session_scratch/Picture.png"
x11_source() { exec env QT_QPA_PLATFORM=xcb "$dragsource" 100 500 "$1"; }
drop_until_saved 1 x11_source "$app_session_scratch/Picture.png"
link='HTTPS://WWW.Example.COM/a%7eb?x=%7E'
drop_until_saved 2 x11_source "$link"
last_link() { app_session_dev items | jq -r '[.[] | select(.kind == "link")] | last | .url'; }
[[ "$(last_link)" == "$link" ]] || fail "the link was saved as $(last_link)"

# From Wayland programs that fill the screen: Qt's (whose Wayland platform sends the link as it
# parsed it), then GTK's.
qt_source() { exec env QT_QPA_PLATFORM=wayland "$dragsource" full full "$1"; }
drop_until_saved 3 qt_source "$app_session_scratch/Picture.png"
drop_until_saved 4 qt_source "$link"
[[ "$(last_link)" == "https://www.example.com/a~b?x=~" ]] || fail "the link was saved as $(last_link)"
if [[ -n "$gtk_dragsource" ]]; then
    gtk_source() { exec env GDK_BACKEND=wayland "$gtk_dragsource" --fullscreen "$1"; }
    drop_until_saved 5 gtk_source "$app_session_scratch/Picture.png"
    drop_until_saved 6 gtk_source "$link"
    [[ "$(last_link)" == "$link" ]] || fail "the link was saved as $(last_link)"
fi

echo "PASS: with QT_QPA_PLATFORM=wayland the notch is on XWayland at $notch_x,$notch_y and" \
    "takes real drops of X11 and Wayland programs through the compositor"
