#!/usr/bin/env bash
# A picture opened with stowy, as "Open with" or a double-click does, on a virtual display
# against stowy-devserver: `stowy FILE` hands it to the running stowy, whose notch asks before
# saving and takes the keyboard meanwhile. Nothing is sent before the answer; Return saves it
# once, and Escape on a second question sends nothing. Then `stowy FILE` with no stowy running:
# the one it starts asks as well. Run with a secret service (tests/support/with-keyring.sh), so
# that the session outlives the first stowy.
#   open-with-question.sh <stowy> <stowy-devserver> <publishable key> [screenshot folder]
set -euo pipefail
app=$1 devserver=$2 key=$3 shots=${4:-}
source "$(dirname "$0")/../support/app-session.sh"
email=ann@example.com

app_session_start "$app" "$devserver" "$key"
app_session_sign_in "$email"
items_before=$(app_session_items | jq length)

# The window that has the keyboard, by its title ("stowy notch" for the notch).
focused() { xdotool getwindowfocus getwindowname 2>/dev/null || true; }
notch_has_keyboard() { [[ "$(focused)" == "stowy notch" ]]; }
notch_let_go() { ! notch_has_keyboard; }
titled() { app_session_items | jq --arg title "$1" '[.[] | select(.title == $title)] | length'; }

convert -size 64x64 xc:orange "$app_session_scratch/Holiday.png"
convert -size 64x64 xc:navy "$app_session_scratch/Private.png"

# As the desktop entry's %U passes it: a file URL; the start ends once it has handed it over.
"$app_session_scratch/app/bin/stowy" "file://$app_session_scratch/Holiday.png" \
    >>"$app_session_scratch/app.log" 2>&1 || fail "stowy FILE did not hand the file over"
await notch_has_keyboard || fail "the notch did not take the keyboard for its question"
sleep 1
[[ -n "$shots" ]] && import -window root -crop 760x260+$((notch_x - 380))+0 +repage \
    "$shots/open-with-question.png"
sleep 1
app_session_saved "$items_before" || fail "something was saved before the answer"
xdotool key Return
app_session_await_saved $((items_before + 1))
[[ "$(titled Holiday.png)" == 1 ]] || fail "Holiday.png was not saved once"
await notch_let_go || fail "the notch kept the keyboard after the answer"
sleep 4

"$app_session_scratch/app/bin/stowy" "$app_session_scratch/Private.png" \
    >>"$app_session_scratch/app.log" 2>&1 || fail "stowy FILE did not hand the file over"
await notch_has_keyboard || fail "the notch did not take the keyboard for the second question"
xdotool key Escape
await notch_let_go || fail "the notch kept the keyboard after Escape"
sleep 3
app_session_saved $((items_before + 1)) || fail "a file was sent after Escape"
[[ "$(titled Private.png)" == 0 ]] || fail "Private.png was saved"

# A file opened while no stowy runs: the stowy it starts asks too, once its session (kept in the
# secret service) is read.
convert -size 64x64 xc:olive "$app_session_scratch/Garden.png"
app_session_restart "$app_session_scratch/Garden.png"
await notch_has_keyboard || fail "the stowy started with a file did not ask"
sleep 1
app_session_saved $((items_before + 1)) || fail "something was saved before the answer"
xdotool key Return
app_session_await_saved $((items_before + 2))
[[ "$(titled Garden.png)" == 1 ]] || fail "Garden.png was not saved once"
echo "PASS: a file opened with stowy is saved only after Save; Escape sends nothing"
