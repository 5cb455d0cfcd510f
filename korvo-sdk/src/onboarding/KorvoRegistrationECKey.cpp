#include "onboarding/KorvoRegistrationECKey.h"

#include "onboarding/KorvoCoreRegistrationECKey.h"

KorvoRegistrationECKey::KorvoRegistrationECKey(const CryptoInterfaceECCKeyPair *pair)
{
    const KorvoCore::KorvoRegistrationECKey values(pair);
    eccid = values.eccid;
    eccpub = values.eccpub;
    eccsig = values.eccsig;
}

bool KorvoRegistrationECKey::writeJson(QJsonObject &parent, const QString &key) const
{
    KorvoCore::KorvoRegistrationECKey values(nullptr);
    values.eccid = eccid;
    values.eccpub = eccpub;
    values.eccsig = eccsig;
    QJsonObject object;
    values.writeJson(object);
    parent.insert(key, object);
    return true;
}
