# Helpers for driving the whole app as a user does, on the current X display, against a
# stowy-devserver of its own. Sourced by the end-to-end test and the idle bench:
#   source app-session.sh
#   app_session_start <stowy> <stowy-devserver> <publishable key>
#   app_session_sign_in ann@example.com
#   app_session_drag <dragsource> <file or URL>; app_session_await_saved 1; app_session_end_drag
#   app_session_quit      # from the notch's menu; sets app_status
# With APP_SESSION_LINK="<stowy-throttle-proxy> <kbit/s> <round trip ms>" the app reaches its
# devserver through that slow link.
# Everything lives in a scratch folder removed at exit. A step that does not happen ends the
# script through fail(), which shows what the app and the devserver said.

# libxkbcommon-x11 hands strndup a length beyond its string, which strict string checks take for
# an overflow.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0" QT_QPA_PLATFORM=xcb

app_session_scratch=$(mktemp -d)
app_pid="" devserver_pid="" drag_source_pid="" link_pid="" url="" app_status=""

app_session_cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null
    [[ -n "$link_pid" ]] && kill "$link_pid" 2>/dev/null
    [[ -n "$drag_source_pid" ]] && kill "$drag_source_pid" 2>/dev/null
    [[ -n "$devserver_pid" ]] && kill "$devserver_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$app_session_scratch"
}
trap app_session_cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- the app's output:"
    cat "$app_session_scratch/app.log" 2>/dev/null
    echo "--- the requests stowy-devserver answered:"
    grep -v "^    " "$app_session_scratch/devserver.log" 2>/dev/null
    exit 1
}

# Runs the command until it succeeds, for up to 30 s (give it a function where it must look
# afresh each time).
await() { await_for 150 "$@"; }
# The same for up to the given number of tries, 0.2 s apart.
await_for() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.2; done
    return 1
}

# A first-time user's home. Secrets stay in memory (no session bus), unless the script runs with
# a secret service of its own (tests/support/with-keyring.sh), which the app then uses.
app_session_start() {
    local app=$1 devserver=$2 key=$3 scratch=$app_session_scratch
    [[ -n "${DISPLAY:-}" ]] || fail "no display"
    export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
    export XDG_RUNTIME_DIR="$scratch/run"
    [[ -n "${STOWY_PRIVATE_BUS:-}" ]] || export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"

    # shellcheck disable=SC2086 # extra options are words for the devserver
    "$devserver" --seed --log-requests --port 0 --data "$scratch/devserver" \
        --publishable-key "$key" --port-file "$scratch/port" ${app_session_devserver_options:-} \
        >"$scratch/devserver.log" 2>&1 &
    devserver_pid=$!
    await test -s "$scratch/port" || fail "stowy-devserver did not start"
    url="http://127.0.0.1:$(cat "$scratch/port")"
    if [[ -n "${APP_SESSION_LINK:-}" ]]; then
        local throttle kbit round_trip
        read -r throttle kbit round_trip <<<"$APP_SESSION_LINK"
        "$throttle" "$(cat "$scratch/port")" "$kbit" "$round_trip" >"$scratch/link.log" 2>&1 &
        link_pid=$!
        await grep -q '^port=' "$scratch/link.log" || fail "the slow link did not start"
        url="http://127.0.0.1:$(sed -n 's/^port=//p' "$scratch/link.log")"
    fi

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
    # A script may prepare the home against the running devserver before the app starts.
    if declare -F app_session_before_launch >/dev/null; then app_session_before_launch; fi
    app_session_launch
    read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ {
        split($2, size, "x"); print size[1], size[2] }')
    notch_x=$((screen_width / 2))
}

app_session_launch() {
    "$app_session_scratch/app/bin/stowy" "$@" >>"$app_session_scratch/app.log" 2>&1 &
    app_pid=$!
}

app_session_sign_in_window() {
    xdotool search --onlyvisible --name "^Sign in to stowy$" 2>/dev/null | head -1
}
app_session_sign_in_shown() { [[ -n "$(app_session_sign_in_window)" ]]; }
# Its geometry is the same twice, half a second apart.
app_session_sign_in_settled() {
    local window before
    window=$(app_session_sign_in_window)
    before=$(xdotool getwindowgeometry "$window" 2>/dev/null)
    sleep 0.5
    [[ -n "$before" && "$before" == "$(xdotool getwindowgeometry "$window" 2>/dev/null)" ]]
}
app_session_sign_in_gone() { [[ -z "$(app_session_sign_in_window)" ]]; }
# GET /dev/<what> (mail, items): the devserver's helpers for scripts, which take the run's secret
# from its data folder (in a header read from a pipe, so that no process list shows it).
app_session_dev() {
    curl -sf -H @<(printf 'X-Stowy-Dev-Secret: %s\n' "$(cat "$app_session_scratch/devserver/dev-secret")") \
        "$url/dev/$1"
}
app_session_latest_code() {
    app_session_dev mail | jq -r --arg email "$1" \
        '[.[] | select(.email == $email)] | last | .code // empty'
}
app_session_code_sent() { [[ -n "$(app_session_latest_code "$1")" ]]; }

# A click at x, y through the X server; a script whose compositor moves the pointer itself
# (XWayland's follows the compositor's) defines its own after sourcing this.
app_session_click() { xdotool mousemove "$1" "$2" click 1; }

# Types the address into the open sign-in window and waits for the e-mail the app asks for.
app_session_request_code() {
    local email=$1
    await app_session_sign_in_shown || fail "the sign-in window did not open"
    # The window settles its size and place over its first frames, slowly on a loaded machine.
    await app_session_sign_in_settled || fail "the sign-in window did not settle"
    # A click into the e-mail field (172 px below the window's top edge) gives the window the
    # keyboard, where no window manager does. Keys typed before the field takes them are lost:
    # another try types the whole address again.
    local attempt
    for attempt in 1 2 3; do
        eval "$(xdotool getwindowgeometry --shell "$(app_session_sign_in_window)")"
        app_session_click $((X + WIDTH / 2)) $((Y + 172))
        sleep 0.5
        xdotool key ctrl+a
        xdotool type --delay 20 "$email"
        xdotool key Return
        await_for 75 app_session_code_sent "$email" && break
        [[ $attempt == 3 ]] && fail "no sign-in e-mail was sent"
    done
}

# Signs in with the code of the e-mail the app asks for.
app_session_sign_in() {
    local email=$1 attempt
    app_session_request_code "$email"
    # The code field has the keyboard once the e-mail is sent.
    for attempt in 1 2; do
        sleep 0.5
        xdotool key ctrl+a
        xdotool type --delay 20 "$(app_session_latest_code "$email")"
        xdotool key Return
        await_for 75 app_session_sign_in_gone && break
        [[ $attempt == 2 ]] && fail "the sign-in window did not close after the code"
    done
    app_session_rest_pointer
}

app_session_rest_pointer() { xdotool mousemove $((notch_x + 300)) $((screen_height - 50)); }

# A drag from another program onto the notch, with slow moves: XDND answers round trips. The
# drag source stays until app_session_end_drag: the notch reads the data from it after the drop.
# With a point, the drag goes on from the notch to it once the card is open (a zone chip) and
# drops there; a script's app_session_before_drop, if defined, runs just before the drop.
app_session_drag() {
    app_session_drag_over "$@"
    app_session_drop "$2"
}

# The first half of a drag: over the notch, which opens its card (or on to the given point), with
# the button still down.
app_session_drag_over() {
    local dragsource=$1 what=$2 to_x=${3:-} to_y=${4:-} ready
    coproc DRAG_SOURCE { "$dragsource" 100 500 "$what"; }
    drag_source_pid=$DRAG_SOURCE_PID
    read -r ready <&"${DRAG_SOURCE[0]}"
    [[ "$ready" == ready ]] || fail "the drag source did not start"
    sleep 0.5
    xdotool mousemove 180 550 mousedown 1
    for step in $(seq 1 25); do
        xdotool mousemove $((180 + (notch_x - 180) * step / 25)) $((550 - 535 * step / 25))
        sleep 0.04
    done
    sleep 0.3
    if [[ -n "$to_x" ]]; then
        sleep 0.7
        for step in $(seq 1 10); do
            xdotool mousemove $((notch_x + (to_x - notch_x) * step / 10)) \
                $((15 + (to_y - 15) * step / 10))
            sleep 0.05
        done
        sleep 0.5
        xdotool mousemove $((to_x + 1)) "$to_y"
    else
        xdotool mousemove $((notch_x + 1)) 14
    fi
    sleep 0.3
}

# The second half: the drop, which the drag source must see taken.
app_session_drop() {
    local what=$1 dropped
    if declare -F app_session_before_drop >/dev/null; then app_session_before_drop; fi
    xdotool mouseup 1
    read -r dropped <&"${DRAG_SOURCE[0]}"
    [[ "$dropped" == "dropped copy" ]] || fail "the notch did not take the drop of $what ($dropped)"
    app_session_rest_pointer
}

app_session_end_drag() {
    kill "$drag_source_pid" 2>/dev/null
    wait "$drag_source_pid" 2>/dev/null || true
    drag_source_pid=""
}

# The items the devserver holds, as JSON: every script reads them through this one door.
app_session_items() { app_session_dev items; }
app_session_saved() { [[ "$(app_session_items | jq length)" == "$1" ]]; }
app_session_await_saved() { await app_session_saved "$1" || fail "item $1 was not saved"; }

# Quits from the notch's menu (a right-click on it), as on a desktop without a tray, and waits
# for the app to end; its exit status goes to app_status.
app_session_quit() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    for _ in 1 2 3; do
        "$root/scripts/quit-from-notch-menu" "$app_pid" "$notch_x" 5
        for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break 2; sleep 0.2; done
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit"
    app_status=0
    wait "$app_pid" || app_status=$?
    app_pid=""
}

# Quits from the notch's menu and starts the app again in the same home, with the arguments
# given (--autostart: as at the next login).
app_session_restart() {
    app_session_quit
    app_session_launch "$@"
}

app_session_log() { cat "$app_session_scratch/app.log"; }
