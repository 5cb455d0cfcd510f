#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "ec_key.h"

// One P-521 key pair with ready-made byte views of it. Owns its ec_key; the
// views are filled when the key is attached and never change afterwards.
class CryptoInterfaceECCKeyPair
{
public:
    // Takes ownership of key (may be null: the object stays empty).
    explicit CryptoInterfaceECCKeyPair(ec_key *key);
    ~CryptoInterfaceECCKeyPair();
    CryptoInterfaceECCKeyPair(const CryptoInterfaceECCKeyPair &) = delete;
    CryptoInterfaceECCKeyPair &operator=(const CryptoInterfaceECCKeyPair &) = delete;

    quint32 identifier = 0;  // key id of a message key pair, else 0
    QByteArray signature;    // serialised signature over the public key, when signed
    QByteArray publicKey;    // serialised public key
    QByteArray privateKey;   // DER private key; empty for a public-only key
    ec_key *ecKey = nullptr; // the library structure
};
