#!/usr/bin/env bash
# The app in a Wayland session of a compositor with a layer shell, with XWayland: sway (wlroots,
# headless) or KWin (virtual). The notch is drawn on XWayland, and a native layer surface of the
# app over it takes the drags of Wayland programs, which sway hands to XWayland windows only
# while one of them has the keyboard, and KWin only to windows it manages. Real drags from Qt's
# and GTK's Wayland platforms, of a picture and of a link, onto the notch and onto a pinned
# project's chip, after the sign-in window (the last focused X11 window) has gone: each saved
# once and filed as aimed, and each source told that the drop finished. Then one from an X11
# program, which reaches the panel on XWayland.
#   notch-native-wayland.sh sway|kwin <stowy> <stowy-devserver> <dragsource> <gtk_dragsource> \
#       <key> <virtualpointer> <kwinscreenshot>
set -euo pipefail
compositor=$1 app=$2 devserver=$3 dragsource=$4 gtk_dragsource=$5 key=$6 virtualpointer=$7
kwinscreenshot=$8
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z "${STOWY_IN_SESSION:-}" ]]; then
    for program in xdotool:xdotool jq:jq sqlite3:sqlite3; do
        command -v "${program%%:*}" >/dev/null \
            || { echo "SKIP: ${program%%:*} is missing (Debian package ${program#*:})"; exit 77; }
    done
    compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null \
        || { echo "SKIP: Qt's Wayland platform is missing (Debian package qt6-wayland)"; exit 77; }
    STOWY_IN_SESSION=1 exec "$here/../support/in-$compositor.sh" bash "$0" "$@"
fi

# The compositor's own bus, where KWin takes screenshots: the app gets none.
session_bus=${DBUS_SESSION_BUS_ADDRESS:-}
source "$here/../support/app-session.sh"
trap 'exec 7>&- 8<&-; app_session_cleanup' EXIT

# The pointer, through the compositor's virtual pointer protocol.
mkfifo "$app_session_scratch/vp.in" "$app_session_scratch/vp.out"
"$virtualpointer" "${STOWY_WAYLAND_SIZE%x*}" "${STOWY_WAYLAND_SIZE#*x}" \
    <"$app_session_scratch/vp.in" >"$app_session_scratch/vp.out" &
exec 7<>"$app_session_scratch/vp.in" 8<>"$app_session_scratch/vp.out"
read -r -t 30 ready <&8 || true
[[ $ready == ready ]] || fail "no virtual pointer in $compositor"
vp() { local reply; echo "$*" >&7; read -r -t 30 reply <&8 || fail "the pointer did not $*"; }
pointer_to() { vp move "$1" "$2"; }

# A project of the demo user without sub-projects (only those take drops), pinned before the app
# starts: its chip is in the notch.
app_session_before_launch() {
    local database
    database=$(find "$app_session_scratch/devserver" -name '*.db' -o -name '*.sqlite' | head -1)
    [[ -n "$database" ]] || fail "no devserver database"
    pinned_id=$(sqlite3 "$database" "SELECT id FROM projects WHERE title = 'Reading list'")
    [[ -n "$pinned_id" ]] || fail "no seeded project"
    mkdir -p "$XDG_CONFIG_HOME/stowy"
    printf '[General]\nnotchEnabled=true\n\n[pinnedProjectIds]\n1\\id=%s\nsize=1\n' "$pinned_id" \
        >"$XDG_CONFIG_HOME/stowy/stowy.ini"
}
app_session_start "$app" "$devserver" "$key"
notch_window() { xdotool search --name "^stowy notch$" 2>/dev/null | head -1; }
notch_shown() { [[ -n "$(notch_window)" ]]; }
await notch_shown || fail "no notch on XWayland"

# Signs in as the demo user, clicking through the compositor's pointer, typing through XWayland.
app_session_click() { pointer_to "$1" "$2"; vp press; vp release; }
app_session_sign_in demo@example.com
pointer_to 700 900

# A drag from a Wayland program that fills the screen, pressed low on it, onto the notch at
# the top centre, then to x, y; whether the source heard that the drop was taken.
drag_to() {
    local x=$1 y=$2 dropped
    shift 2
    coproc DRAG_SOURCE { "$@" 7>&- 8<&-; }
    drag_source_pid=$DRAG_SOURCE_PID
    read -r -t 30 ready <&"${DRAG_SOURCE[0]}" || true
    [[ "$ready" == ready ]] || fail "the drag source did not start"
    sleep 0.5
    pointer_to 700 800
    vp press
    for step in $(seq 1 20); do
        pointer_to $((700 + (notch_x - 700) * step / 20)) $((800 - 790 * step / 20))
        sleep 0.03
    done
    # The card opens under the drag.
    sleep 0.6
    for step in $(seq 1 10); do
        pointer_to $((notch_x + (x - notch_x) * step / 10)) $((10 + (y - 10) * step / 10))
        sleep 0.03
    done
    sleep 0.3
    screenshot "$compositor-drag-$n_drag"
    n_drag=$((n_drag + 1))
    vp release
    read -r -t 20 dropped <&"${DRAG_SOURCE[0]}" || dropped="no answer"
    pointer_to 700 900
    [[ "$dropped" == "dropped copy" ]] || { echo "note: the source heard $dropped after a drop of $*"; return 1; }
}

# Drops the source's data at x, y as item n. On a loaded machine a source's window may not be
# up when the pointer presses: a drag that never started (nothing saved, the source heard no
# drop) is made again; one that was saved is not. The source stays until the item is saved: an
# X11 target reads the data after the source has heard of the drop.
drop_item() {
    local n=$1
    shift
    for _ in 1 2 3; do
        if drag_to "$@"; then
            await app_session_saved "$n" || true
            app_session_end_drag
            return 0
        fi
        app_session_end_drag
        sleep 1
        app_session_saved $((n - 1)) || fail "drop $n was not taken but saved"
    done
    fail "drop $n did not reach the notch"
}

# With STOWY_SCREENSHOTS set (a folder), the screen around the notch at a few steps, as the
# compositor lets a program read it: grim with sway, KWin's own screenshot interface with KWin.
screenshot() {
    [[ -n "${STOWY_SCREENSHOTS:-}" ]] || return 0
    local x=$((notch_x - 260)) file="$STOWY_SCREENSHOTS/$1.png"
    case $compositor in
    sway) grim -g "$x,0 520x260" "$file" || true ;;
    kwin) DBUS_SESSION_BUS_ADDRESS=$session_bus "$kwinscreenshot" "$x" 0 520 260 "$file" || true ;;
    esac
}

n_drag=1
items() { app_session_dev items; }
# Item number n (from 1) is a picture or a link (as dragged), filed into the projects given.
saved_as() {
    local n=$1 kind=$2 projects=$3
    [[ "$(items | jq -r --argjson n "$n" '.[$n - 1] | "\(.kind) \(.projects | join(","))"')" \
        == "$kind $projects" ]]
}
check_saved() {
    local n=$1 kind=$2 projects=${3:-}
    await app_session_saved "$n" || fail "drop $n was not saved (or saved twice)"
    sleep 0.5
    app_session_saved "$n" || fail "drop $n was saved more than once"
    saved_as "$n" "$kind" "$projects" \
        || fail "drop $n was saved as $(items | jq -c --argjson n "$n" '.[$n - 1] | [.kind, .projects]')"
}

convert -size 32x32 xc:teal "$app_session_scratch/Picture.png"
link='HTTPS://WWW.Example.COM/a%7eb?x=%7E'
qt_source() { exec env QT_QPA_PLATFORM=wayland "$dragsource" full full "$1"; }
gtk_source() { exec env GDK_BACKEND=wayland "$gtk_dragsource" --fullscreen "$1"; }
# The pinned project's chip: the second of the card's row, after the All zone's, which is
# centred on the card.
chip_x=$((notch_x + 33)) chip_y=80

drop_item 1 "$notch_x" 60 qt_source "$app_session_scratch/Picture.png"
check_saved 1 image
# Qt's Wayland platform sends the link as it parsed it; GTK sends it as given, and it is saved
# exactly so.
drop_item 2 "$notch_x" 60 qt_source "$link"
check_saved 2 link
saved_url() { items | jq -r --argjson n "$1" '.[$n - 1].url'; }
[[ "$(saved_url 2)" == "https://www.example.com/a~b?x=~" ]] || fail "the link was saved as $(saved_url 2)"
drop_item 3 "$notch_x" 60 gtk_source "$app_session_scratch/Picture.png"
check_saved 3 image
drop_item 4 "$notch_x" 60 gtk_source "$link"
check_saved 4 link
[[ "$(saved_url 4)" == "$link" ]] || fail "the link was saved as $(saved_url 4)"
drop_item 5 "$chip_x" "$chip_y" qt_source "$app_session_scratch/Picture.png"
check_saved 5 image "$pinned_id"
drop_item 6 "$chip_x" "$chip_y" gtk_source "$link"
check_saved 6 link "$pinned_id"

# A drag of an X11 program stays among XWayland's windows: the panel takes it itself, the surface
# over it letting it through while it is under way.
x11_source() { exec env QT_QPA_PLATFORM=xcb "$dragsource" full full "$1"; }
drop_item 7 "$notch_x" 60 x11_source "$app_session_scratch/Picture.png"
check_saved 7 image

grep -q "cannot reach the notch" "$app_session_scratch/app.log" \
    && fail "the app said that Wayland drags cannot reach the notch"
echo "PASS: in $compositor, native Wayland drags from Qt and GTK reach the notch and a pinned chip, and X11 drags the notch"
