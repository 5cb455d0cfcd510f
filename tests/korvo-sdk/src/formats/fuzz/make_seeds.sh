#!/usr/bin/env bash
# Writes the message-body fuzzer's seed corpus: one encoded body per content
# kind the readers branch on. Run again after the record format changes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../../../.." && pwd)"
out="$here/corpus/fuzz_MessageBody"
mkdir -p "$out"

seed() {
  protoc --proto_path="$root/proto" --encode=MessageBody "$root/proto/MessageBody.proto" >"$out/$1"
}

seed text_mentions <<'T'
senderUserName: "alice" text { text: "hi @bob see https://example.org" mentionList { startIndex: 3 endIndex: 7 userid: "b0b" } markdownVersion: 1 } sentTimestamp: 1700000000
T
seed text_buttons <<'T'
text { text: "pick" buttons { button { urlButton { text: "open" url: "https://example.org/a" } preferred: true } button { msgButton { text: "yes" message: "yes" } } } }
T
seed reaction <<'T'
reactionMessage { messageID: "m-1" identifier: "+1" added: true } reactions { identifier: "+1" userIDs: "aa" userIDs: "bbbb" }
T
seed edit_reply <<'T'
edit { messageID: "m-1" } inReplyTo: "m-0" editTimestamp: 1700000001 isContentEdited: true
T
seed location <<'T'
location { latitude: 52.52 longitude: 13.405 shareExpiration: 600 }
T
seed control_update <<'T'
control { update { justCreated: true activeMembers { idhash: "aa" name: "alice" master: true } addedMembers: "bbbb" deletedMembers: "cc" settings { ttl: 86400 bor: 0 title: "Room" desc: "d" } changes: TITLE roomVersion: 2 generation: 3 fileVaultInfo { guid: "g" domain: "d" action { action: 1 target: 1 fileGuid: "f" name: "n" path: "/p" impactedFile: "x" } } } }
T
seed control_delete <<'T'
control { deleteMsgRequest { msgID: "m-1" isRecallMsg: true chatId: "c" } }
T
seed control_recovery <<'T'
control { recoveryRequest { refid: "r" } }
T
seed upload_errors <<'T'
text { text: "x" } uploadErrors { sourceDevice: 4 errorCode: SERVER_ERROR errorDetail: "d" users { idHash: "aa" appIdHashes: "bb" errorCode: USER_SUSPENDED } }
T
seed decryption_error <<'T'
decryptionError { sourceDevice: 1 messageType: 2 hasKey: false keyEccid: 7 appid: "app" }
T
seed read_receipt <<'T'
readReceiptStatusMessage { read_receipt_status: DELIVERED message_timestamp_secs: 1700000000 read_receipt_timestamp: 1700000002 }
T
seed key_verify <<'T'
keyVerify { key: "\001\002" accept: true reply: false }
T
printf 'wrote %s seeds to %s\n' "$(ls "$out" | wc -l)" "$out"
