#!/usr/bin/env bash
# Stops the server that tests/testnet/start.sh started (SIGTERM); its data folder stays.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${KORVO_BUILD_DIR:-build}"
[[ "$build" = /* ]] || build="$root/$build"
data="${KORVO_TESTNET_DATA:-$build/testnet/data}"
pid_file="$data/server.pid"
[[ -f "$pid_file" ]] || { echo "testnet: not running" >&2; exit 0; }
pid="$(cat "$pid_file")"
rm -f "$pid_file"
kill -TERM "$pid" 2>/dev/null || { echo "testnet: not running" >&2; exit 0; }
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || { echo "testnet: stopped" >&2; exit 0; }
  sleep 0.1
done
echo "testnet: server $pid did not stop on SIGTERM" >&2
exit 1
