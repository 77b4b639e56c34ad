#!/bin/sh
# with-keyring.sh <command...>: runs the command in a private D-Bus session with an unlocked
# gnome-keyring serving the Secret Service, in a scratch home that is removed afterwards.
set -eu
if [ -z "${STOWY_PRIVATE_BUS:-}" ]; then
    STOWY_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
scratch=$(mktemp -d)
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A throw-away password creates and unlocks a fresh login keyring without a prompt; tests that
# lock the keyring unlock it again with it.
export STOWY_TEST_KEYRING_PASSWORD=scratch-keyring
printf '%s' "$STOWY_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
trap 'kill $keyring 2>/dev/null; wait $keyring 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
        | grep -q 'boolean true' && break
    sleep 0.05
done
"$@"
