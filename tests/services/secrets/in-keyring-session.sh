#!/bin/sh
# Runs a command on a D-Bus session of its own, with an unlocked GNOME
# keyring answering there as the Secret Service. The keyring's files go to a
# temporary home folder that is removed afterwards. Exits 77 (skipped) when
# the tools aren't installed.
set -u
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool isn't installed"; exit 77; }
done
home=$(mktemp -d /tmp/velmor-keyring-XXXXXX) || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME=$home XDG_DATA_HOME=$home/share XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run \
    dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' \
    keyring-session "$@"
