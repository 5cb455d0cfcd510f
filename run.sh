#!/usr/bin/env bash
# Installs what is missing, builds and starts the client. Arguments go to the client.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/bootstrap.sh
build_dir="${KORVO_BUILD_DIR:-build}"
# Let ccache reuse objects between clones in other folders (CI uses a fresh one).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target korvo-enterprise
exec "$build_dir/clients/enterprise-app/korvo-enterprise" "$@"
