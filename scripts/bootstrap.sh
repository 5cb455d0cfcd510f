#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, and nothing else.
# Idempotent and quiet when everything is present:
#   - the Debian packages listed in scripts/packages/*.txt (and, with
#     KORVO_FUZZ=1, scripts/packages/optional/fuzz.txt);
#   - then every scripts/bootstrap.d/*.sh step (pinned, hash-checked inputs).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

lists=("$here"/packages/*.txt)
# The fuzzing toolchain is wanted only for fuzz builds.
[[ "${KORVO_FUZZ:-0}" == "1" ]] && lists+=("$here"/packages/optional/fuzz.txt)

wanted=()
for list in "${lists[@]}"; do
  while read -r pkg _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    wanted+=("$pkg")
  done < "$list"
done

missing=()
for pkg in "${wanted[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)"
  [[ "$status" == "installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=()
  [[ "$(id -u)" -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for step in "$here"/bootstrap.d/*.sh; do
  [[ -e "$step" ]] || continue
  bash "$step"
done
