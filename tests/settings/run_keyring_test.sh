#!/usr/bin/env bash
# Runs the secret-store tests against a real gnome-keyring on a private D-Bus
# session (unlocked from a test password), then with no session bus at all.
# Everything the daemons write goes to a temporary home.
set -euo pipefail
bin=$1

tmp=$(mktemp -d /tmp/qv-keyring-XXXXXX)  # short: the keyring's socket path must fit
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache
export XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

# The bus daemon complains that it may not raise its file limit; harmless.
dbus-run-session -- bash -c '
  printf "test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$0" --gtest_brief=1 --gtest_filter="KeyringTest.*"' "$bin" \
  2> >(grep -v "Failed to set fd limit" >&2)

DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus-here" "$bin" --gtest_brief=1 --gtest_filter='NoSecretService.*'
