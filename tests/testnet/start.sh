#!/usr/bin/env bash
# Starts the local test network server in the background and prints its base URL.
#   tests/testnet/start.sh [--port N] [--tls]
# Its keys are kept in $KORVO_TESTNET_KEYS (default <build>/testnet/keys, made when
# missing) and its state in $KORVO_TESTNET_DATA (default <build>/testnet/data), where
# <build> is $KORVO_BUILD_DIR or build/. Stop it with tests/testnet/stop.sh (SIGTERM);
# the data folder is kept.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${KORVO_BUILD_DIR:-build}"
[[ "$build" = /* ]] || build="$root/$build"
keys="${KORVO_TESTNET_KEYS:-$build/testnet/keys}"
data="${KORVO_TESTNET_DATA:-$build/testnet/data}"

if ! /usr/bin/python3 -c 'import websockets, cryptography, google.protobuf' 2>/dev/null \
   || ! command -v protoc >/dev/null; then
  "$root/scripts/bootstrap.sh" >&2
fi

mkdir -p "$data"
pid_file="$data/server.pid"
if [[ -f "$pid_file" ]] && kill -0 "$(cat "$pid_file")" 2>/dev/null && [[ -f "$data/url" ]]; then
  cat "$data/url"
  exit 0
fi
rm -f "$data/url"
nohup /usr/bin/python3 "$here/server.py" --data "$data" --keys "$keys" \
  --url-file "$data/url" "$@" </dev/null >/dev/null 2>>"$data/server.log" &
pid=$!
echo "$pid" >"$pid_file"
for _ in $(seq 600); do
  if [[ -f "$data/url" ]]; then
    cat "$data/url"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "testnet: server did not start, see $data/server.log" >&2
    tail -n 20 "$data/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "testnet: server did not report its URL in time" >&2
exit 1
