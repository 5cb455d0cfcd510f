#!/usr/bin/env bash
# Runs a test program against a private Secret Service: a session bus of its
# own with an unlocked keyring in a throw-away home. Exits 77 (skipped) with
# the reason when no Secret Service can be started.
set -u

skip() {
  echo "SKIP: no Secret Service: $*"
  exit 77
}

if [[ "${1:-}" != "--inside" ]]; then
  command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"
  command -v gnome-keyring-daemon >/dev/null || skip "gnome-keyring-daemon is not installed"
  command -v secret-tool >/dev/null || skip "secret-tool is not installed"
  exec dbus-run-session -- bash "$0" --inside "$@"
fi
shift

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

printf 'test-keyring-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 \
  || skip "gnome-keyring-daemon did not start"
probe="probe-$$"
printf '%s' "$probe" | timeout 10 secret-tool store --label=probe korvo-test probe >/dev/null 2>&1 \
  || skip "storing a probe secret failed"
[[ "$(timeout 10 secret-tool lookup korvo-test probe 2>/dev/null)" == "$probe" ]] \
  || skip "the probe secret could not be read back"
timeout 10 secret-tool clear korvo-test probe >/dev/null 2>&1

export KORVO_SECRET_SERVICE=1
"$@"
