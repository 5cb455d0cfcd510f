#pragma once

#include <QByteArray>

#include "formats/DeviceLinkCipher.h"

// A stand-in for the link's key exchange: what one side seals for a peer key
// opens only on the side owning that key, given the sealer's key.
class FakeLinkCipher : public DeviceLinkCipher
{
public:
    explicit FakeLinkCipher(const QByteArray &name) : m_public("pub:" + name) {}

    QByteArray publicKey() const override { return m_public; }

    QByteArray encrypt(const QByteArray &plain, const QByteArray &peer) override
    {
        if (failEncrypt)
            return {};
        return "sealed(" + m_public + ">" + peer + "):" + plain.toHex();
    }

    bool decrypt(const QByteArray &sealed, const QByteArray &peer, QByteArray *plain) override
    {
        ++decryptCalls;
        const QByteArray prefix = "sealed(" + peer + ">" + m_public + "):";
        if (!sealed.startsWith(prefix))
            return false;
        *plain = QByteArray::fromHex(sealed.mid(prefix.size()));
        return true;
    }

    bool failEncrypt = false;
    int decryptCalls = 0;

private:
    QByteArray m_public;
};
