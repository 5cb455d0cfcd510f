#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "crypto_buffer.h"

// The byte-array face of the crypto library: conversions between Qt byte
// arrays and the library's buffers, random bytes, 33-byte cipher keys and
// encryption under such a key.
//
// Keys travel serialised ([cipher id][32 key bytes]); encrypted data travels
// as a serialised cipher result ([cipher id][IV][tag][cipher text]). Failure
// is an empty result (or a null buffer); nothing here throws, logs or keeps
// state, and every function may be called from any thread.

// Why cipherKeyDecrypt gave no plaintext. The values are stable: callers log
// them by name through unwrapErrorName.
enum class UnwrapError : int {
    None = 0,              // decrypted
    NoInput = 1,           // the data or the key is empty
    KeyMalformed = 2,      // the key bytes are not a serialised cipher key
    KeyCipherMismatch = 3, // the key's cipher id is not the expected one
    DataMalformed = 4,     // the data bytes are not a serialised cipher result
    AuthFailed = 5,        // wrong key, altered data, unauthenticated or mixed ciphers
};

// --- conversions -----------------------------------------------------------

// A new buffer holding a copy of the bytes; null for an empty array (a buffer
// cannot be empty) or one too long for a buffer. The caller owns it.
crypto_buffer *byteArrayToBuffer(const QByteArray &bytes);
// A new buffer holding the text's UTF-8; null for an empty text.
crypto_buffer *stringToBuffer(const QString &text);
// The text's UTF-8 decoded as standard Base64 (characters outside the
// alphabet are skipped); null when nothing decodes.
crypto_buffer *base64StringToBuffer(const QString &text);
// A copy of the buffer's bytes (empty for null); with freeBuffer set the
// buffer is destroyed afterwards, its bytes zeroed first.
QByteArray bufferToByteArray(crypto_buffer *buffer, bool freeBuffer = false);
// The buffer's bytes read as UTF-8; empty for null; freeBuffer as above.
QString bufferToString(crypto_buffer *buffer, bool freeBuffer = false);
// Lower-case hex, two characters a byte, no separators.
QString bytesToHexString(const QByteArray &bytes);
// Lower-case hex of the buffer; empty for null. The buffer is not freed.
QString bufferToHexString(const crypto_buffer *buffer);
// Lower-case hex of `length` bytes at `bytes`; empty for null or 0.
QString hexStringFromBytes(const uint8_t *bytes, uint32_t length);

// --- random bytes and cipher keys ------------------------------------------

// `count` bytes from the crypto engine; empty for count <= 0 or on failure.
QByteArray cryptoRandomBytes(int count);
// A fresh AES-256-GCM key, serialised: 33 bytes starting with 0x00.
QByteArray generateCipherKey();
// The serialised AES-256-GCM key made of exactly 32 raw key bytes; empty for
// any other length.
QByteArray rawKeyToCipherKey(const QByteArray &rawKey);

// --- encryption under a serialised cipher key --------------------------------

// The serialised AES-256-GCM result of `data` under `key` with a fresh
// 12-byte IV (29 bytes longer than data); empty when either input is empty,
// the key does not parse or is not an AES-256-GCM key, or encryption fails.
QByteArray cipherKeyEncrypt(const QByteArray &data, const QByteArray &key);

// The plaintext of a serialised cipher result, or empty. The checks run in
// the order of the UnwrapError values and the first failing one is written
// to *error when given. With authenticatedOnly set a result of an
// unauthenticated cipher is refused (AuthFailed).
QByteArray cipherKeyDecrypt(const QByteArray &data, const QByteArray &key, int expectedCipherId,
                            bool authenticatedOnly, UnwrapError *error = nullptr);

// cipherKeyDecrypt for AES-256-GCM keys, authenticated results only: the
// form used for wrapped keys, cached keys, stored fields and request bodies.
QByteArray cipherKeyDecryptData(const QByteArray &data, const QByteArray &key,
                                UnwrapError *error = nullptr);

// "none", "no_input", "key_malformed", "key_cipher_mismatch",
// "data_malformed", "auth_failed"; "unknown" for any other code.
QString unwrapErrorName(int code);
QString unwrapErrorName(UnwrapError error);
