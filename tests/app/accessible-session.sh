#!/usr/bin/env bash
# The app through the accessibility bus (AT-SPI), in a session of its own on a virtual display:
# signs in by the sign-in window's fields and buttons, found by role and name; pins a project in
# the settings window; finds the notch as a named drop target and its chips by name while a
# drag holds its card open; reads the notch's description through the save of the drop; hears
# the outcome announced once, presses "Undo" by its accessible action, and hears "Removed" once
# the drop is taken back.
#   accessible-session.sh <stowy> <stowy-devserver> <dragsource> <publishable key>
# Runs inside a private session bus (tests/support/with-keyring.sh) on an X display.
set -euo pipefail
app=$1 devserver=$2 dragsource=$3 key=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/app-session.sh"

# The session's accessibility bus, as a desktop session starts it; Qt's bridge uses it whether
# or not a screen reader runs.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$app_session_scratch/at-spi.log" 2>&1 &
bus_launcher_pid=$!
trap 'kill $bus_launcher_pid 2>/dev/null || true; app_session_cleanup' EXIT
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# With the system's Python, which has the AT-SPI bindings.
accessible() { /usr/bin/python3 "$here/accessible_session.py" "$@" || fail "accessible_session.py $*"; }

app_session_start "$app" "$devserver" "$key"
accessible sign-in demo@example.com "$url" "$app_session_scratch/devserver"
# Started again, the app opens its settings window (a second process hands over and ends).
running_app=$app_pid
app_session_launch
wait "$app_pid" || fail "the second start did not hand over"
app_pid=$running_app
accessible pin "Reading list"

convert -size 32x32 xc:teal "$app_session_scratch/Picture.png"
app_session_drag_over "$dragsource" "$app_session_scratch/Picture.png"
# The demo account calls its All zone "Everything".
accessible chips Everything "Reading list"
# Listening from before the drop: what the notch announces, and "Undo" pressed when told.
mkfifo "$app_session_scratch/announced" "$app_session_scratch/undo"
/usr/bin/python3 "$here/accessible_session.py" announced-undo "Saved to stowy" "Removed" \
    <"$app_session_scratch/undo" >"$app_session_scratch/announced" &
announced_pid=$!
exec {undo}>"$app_session_scratch/undo" {announced}<"$app_session_scratch/announced"
read -r listening <&"$announced"
[[ "$listening" == listening ]] || fail "the notch's announcements cannot be heard"
# Read from the drag on, through a pipe (the drag source holds the shell's one coprocess).
mkfifo "$app_session_scratch/phases"
/usr/bin/python3 "$here/accessible_session.py" phases "Drop to stowy" "Saving" "Saved to stowy" \
    >"$app_session_scratch/phases" &
phases_pid=$!
exec {phases}<"$app_session_scratch/phases"
read -r reading <&"$phases"
[[ "$reading" == reading ]] || fail "the notch's description cannot be read"
app_session_drop "$app_session_scratch/Picture.png"
# The pointer back on the card keeps the outcome, and its "Undo", shown.
xdotool mousemove "$notch_x" 100
wait "$phases_pid" || fail "the notch's description did not follow the save"
cat <&"$phases"
app_session_await_saved 1
app_session_end_drag
# Within the undo window: the phases end with the save.
echo undo >&"$undo"
wait "$announced_pid" || fail "the outcome was not announced once, or Undo did not take it back"
cat <&"$announced"
await app_session_saved 0 || fail "Undo pressed through the accessibility bus left the item"
echo "PASS: signed in, pinned, saved and undone through the accessibility bus"
