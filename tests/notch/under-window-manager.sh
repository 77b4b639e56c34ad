#!/usr/bin/env bash
# under-window-manager.sh <command...>: runs the command on the current X display under a window
# manager, once the window manager has published the work area.
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
window_manager=$!
trap 'kill $window_manager 2>/dev/null || true' EXIT
# The window manager publishes the work area once it runs.
for _ in $(seq 50); do xprop -root _NET_WORKAREA | grep -q = && break; sleep 0.1; done
"$@"
