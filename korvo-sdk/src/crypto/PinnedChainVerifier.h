#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

struct x509_store_ctx_st;

// Certificate pinning decided on a verified chain and matched by public key.
// The peer's certificates are only candidates for path building: the path
// from the leaf must verify up to a certificate that carries a pinned key
// (a pinned certificate, or a presented one re-issued for a pinned key; a
// pinned intermediate or self-signed leaf may end the path), so a pinned
// certificate that a peer merely appends behind its own leaf proves nothing.
// The dates of a certificate carrying a pinned key are not checked.
class PinnedChainVerifier
{
public:
    // True when a path from the peer's leaf to a pinned key verifies
    // (signatures, the validity dates of the certificates below the pinned
    // key, server purpose and, when given, the host
    // name or IP address) and a certificate of that path carries a pinned
    // public key. `error` receives the verifier's reason on failure.
    static bool verify(const QList<QSslCertificate> &peerChain,
                       const QList<QSslCertificate> &pinned, const QString &hostName,
                       QString *error = nullptr);

    // Same algorithm, type and key data (compared as SubjectPublicKeyInfo).
    static bool samePublicKey(const QSslCertificate &a, const QSslCertificate &b);

private:
    static int ignorePinnedDates(int ok, x509_store_ctx_st *ctx);
};
