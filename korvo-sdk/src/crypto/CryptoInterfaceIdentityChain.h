#pragma once

#include <QString>

#include <memory>

#include "crypto/CryptoInterfaceECCKeyPair.h"
#include "identity.h"

// An identity chain (root = the user, node = this device) with views of its
// keys and identifiers.
class CryptoInterfaceIdentityChain
{
public:
    // Takes ownership of chain (may be null: the object stays empty).
    explicit CryptoInterfaceIdentityChain(identity_chain *chain);
    ~CryptoInterfaceIdentityChain();
    CryptoInterfaceIdentityChain(const CryptoInterfaceIdentityChain &) = delete;
    CryptoInterfaceIdentityChain &operator=(const CryptoInterfaceIdentityChain &) = delete;

    // The node's signing key; its signature view holds the node's signature.
    std::unique_ptr<CryptoInterfaceECCKeyPair> nodeKeyPair;
    std::unique_ptr<CryptoInterfaceECCKeyPair> rootKeyPair;
    QString rootIdentifier; // lower-case hex: the user identifier
    QString nodeIdentifier; // lower-case hex: the device's application identifier
    identity_chain *chain = nullptr;
};
