#!/usr/bin/env bash
# The whole app as a user runs it, on a virtual display against stowy-devserver: signs in with
# the e-mailed code, drags a file and then a link onto the notch, and quits from the notch's
# menu. It must save both and end with exit status 0, with nothing left unfreed (the sanitizer
# build reports leaks on standard error and fails the exit status).
#   quits-cleanly.sh <stowy> <stowy-devserver> <dragsource> <publishable key>
set -euo pipefail
app=$1 devserver=$2 dragsource=$3 key=$4
[[ -n "${DISPLAY:-}" ]] || { echo "no display"; exit 1; }
# libxkbcommon-x11 hands strndup a length beyond its string, which strict string checks take for
# an overflow; everything else stays as strict as the other tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0" QT_QPA_PLATFORM=xcb

scratch=$(mktemp -d)
devserver_pid="" app_pid=""
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null
    [[ -n "$devserver_pid" ]] && kill "$devserver_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- the app's output:"
    cat "$scratch/app.log" 2>/dev/null
    echo "--- the requests stowy-devserver answered:"
    grep -v "^    " "$scratch/devserver.log" 2>/dev/null
    exit 1
}
# Runs the command until it succeeds, for up to 30 s (give it a function where it must look
# afresh each time).
await() { for _ in $(seq 150); do "$@" && return 0; sleep 0.2; done; return 1; }

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/run" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

"$devserver" --seed --log-requests --port 0 --data "$scratch/devserver" --publishable-key "$key" \
    --port-file "$scratch/port" >"$scratch/devserver.log" 2>&1 &
devserver_pid=$!
await test -s "$scratch/port" || fail "stowy-devserver did not start"
url="http://127.0.0.1:$(cat "$scratch/port")"

# The app reads its backend from the resource folder beside it: a copy of it gets its own.
mkdir -p "$scratch/app/bin" "$scratch/app/share/stowy"
cp "$app" "$scratch/app/bin/stowy"
cat >"$scratch/app/share/stowy/Secrets.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>SUPABASE_URL</key><string>$url</string>
<key>SUPABASE_ANON_KEY</key><string>$key</string>
</dict></plist>
PLIST

QT_QPA_PLATFORM=xcb "$scratch/app/bin/stowy" >"$scratch/app.log" 2>&1 &
app_pid=$!

email=ann@example.com
sign_in_window() { xdotool search --onlyvisible --name "^Sign in to stowy$" 2>/dev/null | head -1; }
sign_in_shown() { [[ -n "$(sign_in_window)" ]]; }
sign_in_gone() { [[ -z "$(sign_in_window)" ]]; }
await sign_in_shown || fail "the sign-in window did not open"
# A click into the e-mail field (172 px below the window's top edge) gives the window the
# keyboard; no window manager runs here to do it.
eval "$(xdotool getwindowgeometry --shell "$(sign_in_window)")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 172)) click 1
sleep 0.3
xdotool type --delay 20 "$email"
xdotool key Return
latest_code() { curl -sf "$url/dev/mail" | jq -r --arg email "$email" \
    '[.[] | select(.email == $email)] | last | .code // empty'; }
code_sent() { [[ -n "$(latest_code)" ]]; }
await code_sent || fail "no sign-in e-mail was sent"
# The code field has the keyboard once the e-mail is sent.
sleep 0.5
xdotool type --delay 20 "$(latest_code)"
xdotool key Return
await sign_in_gone || fail "the sign-in window did not close after the code"

read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, size, "x"); print size[1], size[2] }')
notch_x=$((width / 2))
saved_items() { [[ "$(curl -sf "$url/dev/items" | jq length)" == "$1" ]]; }
# A drag from another program onto the notch, with slow moves: XDND answers round trips.
drag_onto_notch() {
    coproc SOURCE { "$dragsource" 100 500 "$1"; }
    read -r ready <&"${SOURCE[0]}"
    [[ "$ready" == ready ]] || fail "the drag source did not start"
    sleep 0.5
    xdotool mousemove 180 550 mousedown 1
    for step in $(seq 1 25); do
        xdotool mousemove $((180 + (notch_x - 180) * step / 25)) $((550 - 535 * step / 25))
        sleep 0.04
    done
    sleep 0.3
    xdotool mousemove $((notch_x + 1)) 14
    sleep 0.3
    xdotool mouseup 1
    read -r dropped <&"${SOURCE[0]}"
    [[ "$dropped" == "dropped copy" ]] || fail "the notch did not take the drop of $1 ($dropped)"
    xdotool mousemove $((notch_x + 300)) $((height - 50))
}
# The drag source stays until its drop is saved: the notch reads the data from it.
end_drag_source() { kill "$SOURCE_PID" 2>/dev/null; wait "$SOURCE_PID" 2>/dev/null || true; }
convert -size 32x32 xc:teal "$scratch/Picture.png"
drag_onto_notch "$scratch/Picture.png"
await saved_items 1 || fail "the dropped picture was not saved"
end_drag_source
drag_onto_notch "https://example.com/article?utm_source=feed"
await saved_items 2 || fail "the dropped link was not saved"
end_drag_source

# Quit from the notch's menu (a right-click on it), as on a desktop without a tray.
sleep 3
xdotool mousemove "$notch_x" 5
sleep 0.5
xdotool click 3
sleep 1
xdotool key ctrl+q
status=0
for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit"
wait "$app_pid" || status=$?
app_pid=""
[[ $status -eq 0 ]] || fail "the app ended with status $status"
grep -q "LeakSanitizer" "$scratch/app.log" && fail "memory was left unfreed at the quit"
echo "PASS: signed in, saved a picture and a link, quit with status 0"
