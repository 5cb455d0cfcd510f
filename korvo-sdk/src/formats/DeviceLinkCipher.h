#pragma once

#include <QByteArray>

// One side of the encrypted link between a signed-in device and a newly
// linked one: a key pair made for the link, and encryption towards the other
// device's public key (P-521 key exchange, AES-256-GCM, HKDF-SHA-512 with the
// account's user id as info). The key exchange of the crypto library stands
// behind it; tests use a stand-in.
class DeviceLinkCipher
{
public:
    virtual ~DeviceLinkCipher() = default;

    // The serialised public key of this side's link key pair.
    virtual QByteArray publicKey() const = 0;

    // A serialised cipher result of |plain| for |peerPublicKey|; empty on failure.
    virtual QByteArray encrypt(const QByteArray &plain, const QByteArray &peerPublicKey) = 0;

    // Opens a serialised cipher result that |peerPublicKey| made for this side.
    virtual bool decrypt(const QByteArray &cipherResult, const QByteArray &peerPublicKey,
                         QByteArray *plain) = 0;
};
