#pragma once

#include <QByteArray>

// AES-256-GCM without associated data, for short secret texts kept in
// settings files. A sealed value is laid out as
// [12-byte IV][cipher text][16-byte tag]; values stored in that layout must
// stay readable, so it never changes.
class SecretTextCipher
{
public:
    static constexpr int KeyBytes = 32;
    static constexpr int IvBytes = 12;
    static constexpr int TagBytes = 16;

    // A fresh random key; empty when the crypto engine fails.
    static QByteArray newKey();

    // IV, cipher text and tag of `plain` under `key` with a fresh random IV;
    // empty on a bad key or failure.
    static QByteArray seal(const QByteArray &key, const QByteArray &plain);
    // Cipher text followed by the tag, under the given IV; empty on a bad key
    // or IV or on failure. Only for known answers: never reuse an IV.
    static QByteArray sealWithIv(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
    // The plain text of a value seal() made; *ok tells whether it
    // authenticated. Empty (and *ok false) on a bad key, a value too short to
    // hold IV and tag, or a tag that does not match.
    static QByteArray open(const QByteArray &key, const QByteArray &sealed, bool *ok);
};
