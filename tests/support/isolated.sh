#!/usr/bin/env bash
# isolated.sh <command...>: runs one test in a home, data and runtime folders and a session bus
# of its own, removed afterwards, so that tests running side by side never meet in each other's
# settings, outbox, single-instance channel or bus names. A test that asks for no bus
# (DBUS_SESSION_BUS_ADDRESS pointing nowhere) keeps none.
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [[ "${DBUS_SESSION_BUS_ADDRESS:-}" == unix:path=/nonexistent/* ]]; then
    "$@"
else
    dbus-run-session -- "$@"
fi
