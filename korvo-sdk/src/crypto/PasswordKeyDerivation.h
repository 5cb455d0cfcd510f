#pragma once

#include <QByteArray>
#include <QString>

// The password proof: a key derived from the user's password with the
// account's stored KDF parameters, salted further with a value the caller
// supplies (hex text). Sign-in sends it as its mask hash.
//
// `kdfParams` is a serialised KDF head ([id][salt], trailing bytes ignored);
// only the scrypt and bcrypt ids are accepted. The derivation salt becomes
// SHA-256(stored salt || extra bytes), cut to 16 bytes for scrypt; for bcrypt
// its first 16 bytes are written as the 22-character salt text in bcrypt's
// own base-64 alphabet. The input is UTF-8(password) || extra bytes.
// Result: 32 bytes for scrypt, the 60-character hash text for bcrypt; empty
// for an empty argument, an extra text without hex digits, unknown parameters
// or a failed derivation.
QByteArray deriveKeyFromPassword(const QString &password, const QString &extraHex,
                                 const QByteArray &kdfParams);

// The 22-character bcrypt salt text of 16 bytes (bcrypt's base-64: alphabet
// "./A-Za-z0-9", no padding); empty for any other length.
QByteArray bcryptSaltText(const QByteArray &sixteenBytes);
