#include "onboarding/KorvoRegistrationDevice.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "onboarding/KorvoRegistrationContext.h"
#include "onboarding/KorvoRegistrationECKey.h"

KorvoRegistrationDevice::KorvoRegistrationDevice(KorvoRegistrationContext *source,
                                                 const QString &text)
    : context(source), description(text)
{
    if (source == nullptr)
        return;
    srvCommID = bytesToHexString(source->serverCommunicationId());
    msgProtoID = bytesToHexString(source->messageProtocolId());
    appID = source->appId();
    pubSigningKey = QString::fromLatin1(source->nodeSigningPublicKey().toBase64());
    signature = QString::fromLatin1(source->nodeSignature().toBase64());
    refreshKey = QString::fromLatin1(source->refreshKey().toBase64());
}

bool KorvoRegistrationDevice::writeJson(QJsonObject &parent, const QString &key) const
{
    const CryptoInterfaceContext *crypto = context ? context->cryptoContext() : nullptr;
    QJsonObject object;
    object.insert(QStringLiteral("srvCommID"), srvCommID);
    object.insert(QStringLiteral("msgProtoID"), msgProtoID);
    object.insert(QStringLiteral("appID"), appID);
    object.insert(QStringLiteral("pubSigningKey"), pubSigningKey);
    object.insert(QStringLiteral("signature"), signature);
    object.insert(QStringLiteral("refreshKey"), refreshKey);
    object.insert(QStringLiteral("privateDescription"),
                  QString::fromLatin1(ctxEncryptRemoteString(crypto, description).toBase64()));
    object.insert(QStringLiteral("descriptionIdentifier"), computeSaltedIdHash(description));
    object.insert(QStringLiteral("type"), QStringLiteral("Windows"));
    object.insert(QStringLiteral("platform"), 4);
    if (initialFallbackKey != nullptr)
        initialFallbackKey->writeJson(object, QStringLiteral("initialFallbackKey"));
    parent.insert(key, object);
    return true;
}
