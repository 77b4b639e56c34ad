#!/bin/sh
# with-keyring.sh <command...>: runs the command in a private D-Bus session with an unlocked
# gnome-keyring serving the Secret Service, in a scratch home that is removed afterwards.
# The bus starts no services on demand: the Secret Service is the daemon started here, so a
# test that stops it (tests/support/Keyring.h) finds it gone until it starts another.
set -eu
if [ -z "${STOWY_PRIVATE_BUS:-}" ]; then
    config=$(mktemp)
    trap 'rm -f "$config"' EXIT
    cat > "$config" <<'CONFIG'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONFIG
    STOWY_PRIVATE_BUS=1 dbus-run-session --config-file="$config" -- "$0" "$@"
    exit $?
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
# The tests may have stopped it and started another, which ends with the bus.
trap 'kill $keyring 2>/dev/null || true; wait $keyring 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
        | grep -q 'boolean true' && break
    sleep 0.05
done
"$@"
