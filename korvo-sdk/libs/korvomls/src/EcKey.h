#pragma once

#include <QByteArray>

#include <memory>

struct ec_key;

namespace KorvoMlsSdk::detail {

// A P-521 key pair (or public key) of the crypto library, decoded once and
// kept decoded so that signing, verifying and ECDH do not parse it again.
class EcKey
{
public:
    static std::unique_ptr<EcKey> generate();
    static std::unique_ptr<EcKey> fromPrivate(const QByteArray &der);
    static std::unique_ptr<EcKey> fromPublic(const QByteArray &publicBytes);
    ~EcKey();
    EcKey(const EcKey &) = delete;
    EcKey &operator=(const EcKey &) = delete;

    QByteArray publicBytes() const;
    QByteArray privateBytes() const; // empty for a public key

    // 143-byte signature field over data (SHA-512); empty on failure.
    QByteArray sign(const QByteArray &data) const;
    bool verify(const QByteArray &data, const QByteArray &signature) const;
    // The 66-byte shared x coordinate with peer; empty on failure.
    QByteArray sharedSecret(const EcKey &peer) const;

private:
    explicit EcKey(ec_key *key);
    ec_key *m_key;
};

} // namespace KorvoMlsSdk::detail
