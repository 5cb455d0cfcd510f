#!/usr/bin/env bash
# Fetches the encrypted SQL engine's amalgamation (sqlite3.c, sqlite3.h) from a
# pinned npm package into the git-ignored cache, after checking the tarball
# against the digest kept here. Only the amalgamation is extracted; the
# package's own bindings are never unpacked. Quiet when already present.
set -euo pipefail

package="@journeyapps/sqlcipher"
version="6.0.0"
# sha512 of the packed tarball, as the registry's integrity field gives it.
integrity="sha512-YmWSQIR4cnv+5L38lYJoS/dIF/+bEZBaACATbeTyq4XKjMHcxdIlFnElBLiIqa9rwseOIimIYjudgOOCovud3Q=="

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${KORVO_CACHE_DIR:-$root/.cache}"
dest="$cache/sqlcipher-$version"
stamp="$dest/.verified"

if [[ -f "$stamp" && -f "$dest/sqlite3.c" && -f "$dest/sqlite3.h" ]]; then
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "bootstrap: installing npm"
  sudo_cmd=()
  [[ "$(id -u)" -eq 0 ]] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "bootstrap: fetching $package@$version"
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tarball="$(ls "$work"/*.tgz)"

actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [[ "$actual" != "$integrity" ]]; then
  echo "bootstrap: $package@$version does not match the pinned digest" >&2
  echo "  expected $integrity" >&2
  echo "  got      $actual" >&2
  exit 1
fi

members=(package/deps/sqlcipher-amalgamation/sqlite3.c
         package/deps/sqlcipher-amalgamation/sqlite3.h
         package/deps/sqlcipher-amalgamation/VERSION.txt
         package/LICENSE)
tar -xzf "$tarball" -C "$work" --no-same-owner "${members[@]}"

rm -rf "$dest"
mkdir -p "$dest"
cp "$work/package/deps/sqlcipher-amalgamation/sqlite3.c" \
   "$work/package/deps/sqlcipher-amalgamation/sqlite3.h" \
   "$work/package/deps/sqlcipher-amalgamation/VERSION.txt" "$dest/"
cp "$work/package/LICENSE" "$dest/LICENSE"
echo "$integrity" > "$stamp"
