#pragma once

#include <QByteArray>

#include <memory>

#include "crypto/CryptoInterfaceECCKeyPair.h"
#include "crypto_ctx.h"

// The account's root keys with views of them. Starts empty.
class CryptoInterfaceRootKeys
{
public:
    CryptoInterfaceRootKeys() = default;
    ~CryptoInterfaceRootKeys();
    CryptoInterfaceRootKeys(const CryptoInterfaceRootKeys &) = delete;
    CryptoInterfaceRootKeys &operator=(const CryptoInterfaceRootKeys &) = delete;

    // Fills the object from freshly generated root keys.
    void generate();
    // Fresh storage roots around the given signing key pair, which becomes
    // the root keys' signature root; it needs its private part. Without one
    // the object stays empty.
    void generateWithSigningKey(const CryptoInterfaceECCKeyPair &signingKey);

    std::unique_ptr<CryptoInterfaceECCKeyPair> signatureRootKeyPair;
    QByteArray nodeStorageRoot;   // serialised cipher key
    QByteArray remoteStorageRoot; // serialised cipher key
    root_keys *rootKeys = nullptr;

private:
    void attach(root_keys *keys);
    void clear();
};
