#!/usr/bin/env bash
# Builds the non-production client, starts the local test network for it and
# runs the client against that server. Arguments go to the client.
# The server runs on a data folder of its own (<build>/run/testnet) and the
# client on a data location of its own (<build>/run/data); the server is
# stopped when the client ends, on Ctrl-C and when the start fails.
#   KORVO_BUILD_DIR      build folder (default build)
#   KORVO_RUN_DIR        folder of the server's data and the client's data
#                        location (default <build>/run)
#   KORVO_RUN_NO_BUILD=1 use the program already built
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
build_dir="${KORVO_BUILD_DIR:-build}"
[[ "$build_dir" = /* ]] || build_dir="$PWD/$build_dir"
program="$build_dir/clients/enterprise-app/korvo-enterprise"

if [[ "${KORVO_RUN_NO_BUILD:-}" != 1 ]]; then
  ./scripts/bootstrap.sh
  # Let ccache reuse objects between clones in other folders (CI uses a fresh one).
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  # The program entry of a non-production environment accepts baseURL.
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_BUILD_ENVIRONMENT=0 >/dev/null
  cmake --build "$build_dir" -j "$(nproc)" --target korvo-enterprise testnet_keys
fi
[[ -x "$program" ]] || { echo "run: $program is not built" >&2; exit 1; }

run_dir="${KORVO_RUN_DIR:-$build_dir/run}"
export KORVO_BUILD_DIR="$build_dir" KORVO_TESTNET_DATA="$run_dir/testnet"
mkdir -p "$run_dir/data"

stop_server() {
  tests/testnet/stop.sh || echo "run: the test network did not stop, see $KORVO_TESTNET_DATA" >&2
}
# Set before the start, so a start that fails half way stops what it began.
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

url="$(tests/testnet/start.sh)"
echo "run: test network at $url" >&2
# The client adds the API path ("/117/src") to its base URL itself.
origin="$(sed -E 's#^([a-z]+://[^/]+).*#\1#' <<<"$url")"
status=0
"$program" -baseURL "$origin" -datalocation "$run_dir/data" "$@" || status=$?
exit "$status"
