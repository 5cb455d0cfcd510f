#pragma once

#include <QByteArray>
#include <QString>

// Salted, many-round digests and the identifier hashes built on them. Other
// devices of the account and the server compute the same values, so the
// constructions are fixed bit for bit.

enum DataHashMode : int {
    DataHashSha256 = 0, // 32 bytes
    DataHashSha512 = 1, // 64 bytes
};

// digest(B || B || ... || B) with `rounds` copies of B = data || salt (the
// salt only when not empty), in one running digest: not a digest iterated
// over its own output. Mode 1 is SHA-512, every other mode SHA-256. Rounds
// below 1 log a warning and give empty.
QByteArray getDataHashMode(const QByteArray &data, int rounds, const QByteArray &salt, int mode);
// getDataHashMode with SHA-256.
QByteArray getDataHash(const QByteArray &data, int rounds = 1, const QByteArray &salt = {});
// Lower-case hex of the SHA-256 getDataHashMode of the text's UTF-8; empty
// when the digest fails.
QString hashStringToHex(const QString &text, int rounds, const QByteArray &salt = {});

// The id hash of a user name or identifier: SHA-256 over 11759 copies of its
// UTF-8, 64 hex characters. It is the account's user identifier in hex.
QString computeIdHash(const QString &text);
// The hashed form of names and identifiers sent to the server: SHA-256 over
// 10 copies of UTF-8(text) || identifierSalt(), in hex.
QString computeSaltedIdHash(const QString &text);
// The fixed identifier salt of this deployment (31 ASCII characters, set at
// configure time with KORVO_ID_HASH_SALT; the same on every device and on the
// server).
QByteArray identifierSalt();
