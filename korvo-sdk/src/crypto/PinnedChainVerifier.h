#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

// Certificate pinning decided on a verified chain. The peer's certificates
// are only candidates for path building: the chain is built and verified
// with the pinned certificates as the only trust anchors (a pinned
// intermediate or self-signed leaf may end the path), so a pinned
// certificate that a peer merely appends behind its own leaf proves nothing.
class PinnedChainVerifier
{
public:
    // True when a path from the peer's leaf to a pinned certificate verifies
    // (signatures, validity dates, server purpose and, when given, the host
    // name or IP address) and a certificate of that path carries a pinned
    // public key. `error` receives the verifier's reason on failure.
    static bool verify(const QList<QSslCertificate> &peerChain,
                       const QList<QSslCertificate> &pinned, const QString &hostName,
                       QString *error = nullptr);

    // Same algorithm, type and key data (compared as SubjectPublicKeyInfo).
    static bool samePublicKey(const QSslCertificate &a, const QSslCertificate &b);
};
