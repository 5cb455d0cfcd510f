#!/usr/bin/env bash
# Writes the stored-records fuzzer's seed corpus: each golden record its
# readers take, encoded, and device link messages around them (a backup
# sealed for the fuzzer's stand-in cipher, a key message, a verification).
# Run again after the record formats or the golden texts change.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../../../../.." && pwd)"
golden="$here/../data/golden"
out="$here/corpus/fuzz_store_records"
rm -rf "$out"
mkdir -p "$out"

encode() { # <type> <proto file>: text format on stdin, encoded bytes on stdout
  protoc --proto_path="$root/proto" --encode="$1" "$root/proto/$2"
}

seed_golden() { # <seed name> <type> <proto file> <golden name>
  encode "$2" "$3" <"$golden/$4.txtpb" >"$out/$1"
}

# Text-format bytes literal of a file, optionally behind a leading byte.
literal() { # <file> [<first byte>]
  /usr/bin/python3 - "$@" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
if len(sys.argv) > 2:
    data = bytes([int(sys.argv[2])]) + data
print('"' + "".join("\\%03o" % b for b in data) + '"')
PY
}

seed_golden device_backup DeviceBackup DeviceBackup.proto DeviceBackup
seed_golden convo_backup ConvoBackup ConvoBackup.proto ConvoBackup
seed_golden contact_backup ContactBackup ContactBackup.proto ContactBackup
seed_golden file_vault FileVault FileVault.proto FileVault
seed_golden link_images LinkImageData Link.proto LinkImageData
seed_golden chat_settings ChatSettings ChatSettings.proto ChatSettings
seed_golden private_settings ConvoPrivateProperties ConvoPrivateProperties.proto ConvoPrivateProperties
seed_golden link_verify DeviceToDevice DeviceToDevice.proto DeviceToDevice

# The backup as it travels: zlib-compressed, then sealed. The fuzzer's cipher
# opens a result whose first byte is odd to the bytes after it.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))' \
  <"$out/device_backup" >"$work/backup.z"
encode DeviceToDevice DeviceToDevice.proto >"$out/link_backup" <<T
messageBackup { pubkey: "pub" ciphertext: $(literal "$work/backup.z" 1) }
T
encode DeviceToDevice DeviceToDevice.proto >"$out/link_backup_sealed_wrongly" <<T
messageBackup { pubkey: "pub" ciphertext: $(literal "$work/backup.z" 2) }
T
printf '\001root keys' >"$work/keys"
encode DeviceToDevice DeviceToDevice.proto >"$out/link_keys" <<T
hasMore: true newDevice { pubkey: "pub" ciphertext: $(literal "$work/keys") }
T
# The same compressed backup alone reaches the plain inflate.
cp "$work/backup.z" "$out/backup_compressed"

printf 'wrote %s seeds to %s\n' "$(ls "$out" | wc -l)" "$out"
