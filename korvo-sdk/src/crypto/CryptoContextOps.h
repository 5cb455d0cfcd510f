#pragma once

#include <QByteArray>
#include <QString>

#include "crypto_buffer.h"
#include "ec_key.h"

class CryptoInterfaceContext;

// Encryption with the storage keys of a crypto context, the secure alias,
// fingerprints, raw ES512 signatures and file digests. Every function that
// takes a context answers a null one (the session is closing) with empty.

// AES-256-GCM under the local storage key (data kept on this device), as a
// serialised cipher result; empty for empty input or on failure.
QByteArray ctxEncryptLocalData(const CryptoInterfaceContext *context, const QByteArray &data);
QByteArray ctxEncryptLocalString(const CryptoInterfaceContext *context, const QString &text);
// The same under the remote storage key (data kept on the server).
QByteArray ctxEncryptRemoteData(const CryptoInterfaceContext *context, const QByteArray &data);
QByteArray ctxEncryptRemoteString(const CryptoInterfaceContext *context, const QString &text);
// The plaintext of such a result; authenticated results only.
QByteArray ctxDecryptLocalData(const QByteArray &sealed, const CryptoInterfaceContext *context);
QString ctxDecryptLocalString(const QByteArray &sealed, const CryptoInterfaceContext *context);
QByteArray ctxDecryptRemoteData(const CryptoInterfaceContext *context, const QByteArray &sealed);

// The secure alias: HMAC-SHA-256 of the text's UTF-8 keyed with the local
// storage key, 64 lower-case hex characters. Only meaningful on this device.
QString ctxLocalHmacHex(const CryptoInterfaceContext *context, const QString &text);

// The bilateral fingerprint of two users (identifier as hex, serialised
// public key); the order of the users does not matter. Empty when an
// identifier is not hex or a key does not import.
QByteArray computeFingerprint(const QString &identifierA, const QByteArray &publicKeyA,
                              const QString &identifierB, const QByteArray &publicKeyB);

// Raw P-521 ECDSA over SHA-512 (r || s, 132 bytes), as ES512 web signatures
// use it; empty for empty data or a key without its private part.
QByteArray signData(const QByteArray &data, const ec_key *key);
// signData with the context's node identity key.
QByteArray ctxSignData(const QByteArray &data, const CryptoInterfaceContext *context);
// True when `rawSignature` (132 bytes) verifies over data under the
// serialised public key.
bool verifySignature(const QByteArray &data, const QByteArray &rawSignature,
                     const QByteArray &publicKey);

// A new buffer with the lower-case hex digest of the whole file (mode 0
// SHA-256, mode 1 SHA-512); null for another mode or an unreadable file. The
// caller owns the buffer.
crypto_buffer *fileDigestHex(const QString &path, int mode);
