#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace KorvoCore {

// The compliance attestation operations user validation needs: reading a
// token's claims and checking its signature. Installed process-wide by the
// runtime once the attestation layer exists; with none installed a token
// has no claims and never verifies, so no data-retention bot is vouched for.
class KorvoAttestationChecks
{
public:
    virtual ~KorvoAttestationChecks() = default;

    // The claims of the token; empty when it does not parse.
    virtual QVariantMap parseAttestationClaims(const QString &token) const = 0;
    virtual bool hasRequiredAttestationClaims(const QVariantMap &claims) const = 0;
    // True when the token is signed with `signingKey` and names the network
    // and the user.
    virtual bool verifyAttestationJwt(const QString &token, const QString &networkId,
                                      const QString &userName, const QByteArray &signingKey) const = 0;

    static void setInstalled(const KorvoAttestationChecks *checks);
    static const KorvoAttestationChecks *installed();
};

} // namespace KorvoCore
