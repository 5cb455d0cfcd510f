#pragma once

// Attestation checks for tests: a token is "claims:" followed by the claims
// as JSON, and it verifies when it also contains "|good" and a key is given.

#include "userrequests/KorvoAttestationChecks.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

class FakeAttestationChecks : public KorvoCore::KorvoAttestationChecks
{
public:
    static QString token(const QJsonObject &claims, bool good)
    {
        return QStringLiteral("claims:") + QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact))
               + (good ? QStringLiteral("|good") : QString());
    }

    QVariantMap parseAttestationClaims(const QString &token) const override
    {
        if (!token.startsWith(QLatin1String("claims:")))
            return {};
        const QString json = token.mid(7).section(QLatin1Char('|'), 0, 0);
        return QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap();
    }
    bool hasRequiredAttestationClaims(const QVariantMap &claims) const override
    {
        return claims.contains(QStringLiteral("compliance_username_hash"))
               && claims.contains(QStringLiteral("network_id"))
               && claims.contains(QStringLiteral("compliance_public_key"));
    }
    bool verifyAttestationJwt(const QString &token, const QString &, const QString &,
                              const QByteArray &signingKey) const override
    {
        ++verifications;
        return token.endsWith(QLatin1String("|good")) && !signingKey.isEmpty();
    }

    mutable std::atomic<int> verifications{0};
};
