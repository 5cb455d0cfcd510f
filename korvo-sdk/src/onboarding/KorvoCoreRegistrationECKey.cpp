#include "onboarding/KorvoCoreRegistrationECKey.h"

#include "crypto/CryptoInterfaceECCKeyPair.h"

#include <QString>

namespace KorvoCore {

KorvoRegistrationECKey::KorvoRegistrationECKey(const CryptoInterfaceECCKeyPair *pair)
{
    if (pair == nullptr)
        return;
    eccid = qint64(pair->identifier);
    eccpub = pair->publicKey;
    eccsig = pair->signature;
}

void KorvoRegistrationECKey::writeJson(QJsonObject &object) const
{
    object.insert(QStringLiteral("eccid"), eccid);
    object.insert(QStringLiteral("eccpub"), QString::fromLatin1(eccpub.toBase64()));
    object.insert(QStringLiteral("eccsig"), QString::fromLatin1(eccsig.toBase64()));
}

} // namespace KorvoCore
