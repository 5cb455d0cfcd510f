#pragma once

#include <QByteArray>
#include <QString>

// Raw AES-256 in CFB1 mode (1-bit cipher feedback) with the 16-byte IV in
// front: the format older than cipher results, still used by the sync mask
// and by key files kept in the older form. There is no integrity check: a
// wrong key gives bytes of the right length, not an error. Only the first 32
// bytes of a key are used; shorter keys are refused. Nothing here logs.

// IV || cipher text (as long as data) with a fresh random IV; empty for
// empty data, a key shorter than 32 bytes or a failure.
QByteArray legacyEncryptAesCfb1(const QByteArray &data, const QByteArray &key);
// The plaintext of IV || cipher text; empty for a blob shorter than 17 bytes,
// a key shorter than 32 bytes or a failure.
QByteArray legacyDecryptAesCfb1(const QByteArray &blob, const QByteArray &key);
// Base64 (with padding) of legacyEncryptAesCfb1(Latin-1 of text || 32 random
// bytes); empty on failure.
QString legacyEncryptTextBase64(const QString &text, const QByteArray &key);

// The cipher itself with a given 16-byte IV: the cipher text (encrypt) or
// plaintext (decrypt) of data, as long as data; empty on bad arguments.
QByteArray legacyAesCfb1WithIv(const QByteArray &data, const QByteArray &key,
                               const QByteArray &iv, bool encrypt);
