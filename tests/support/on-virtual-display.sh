#!/usr/bin/env bash
# Runs a command on a virtual X display of its own and ends the display with it:
#   on-virtual-display.sh [-s "<Xvfb options>"] command [arguments...]
# Xvfb picks a free display number itself (-displayfd) and reports it once it takes
# connections, so runs side by side, or right after one whose display is still shutting down,
# never race for a number the way guessing from lock files does.
set -euo pipefail
server_options="-screen 0 1280x1024x24"
if [[ "${1:-}" == -s ]]; then
    server_options=$2
    shift 2
fi

scratch=$(mktemp -d)
server_pid=""
end_display() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap end_display EXIT

# No reset when the last client leaves: a test's probes come and go before the app connects, and
# a server in the middle of its reset turns connections away (and drops its resources).
# shellcheck disable=SC2086 # the options are words for Xvfb
Xvfb -displayfd 3 -nolisten tcp -noreset $server_options 3>"$scratch/display" 2>"$scratch/server.log" &
server_pid=$!
for _ in $(seq 100); do
    [[ -s "$scratch/display" ]] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$scratch/server.log" >&2
        exit 1
    fi
    sleep 0.1
done
[[ -s "$scratch/display" ]] || { echo "Xvfb did not report its display" >&2; exit 1; }

# No authority file: the server takes connections from this machine only (-nolisten tcp).
unset XAUTHORITY
export DISPLAY=":$(head -1 "$scratch/display")"
status=0
"$@" || status=$?
# A command that failed on a display whose server ended early says so, with what the server said.
if ((status != 0)) && ! kill -0 "$server_pid" 2>/dev/null; then
    server_status=0
    wait "$server_pid" || server_status=$?
    server_pid=""
    echo "on-virtual-display: Xvfb ended before the command did (status $server_status):" >&2
    cat "$scratch/server.log" >&2
fi
exit "$status"
