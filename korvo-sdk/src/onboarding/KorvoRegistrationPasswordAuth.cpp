#include "onboarding/KorvoRegistrationPasswordAuth.h"

KorvoRegistrationPasswordAuth::KorvoRegistrationPasswordAuth(QObject *parent) : QObject(parent) {}

bool KorvoRegistrationPasswordAuth::writeJson(QJsonObject &parent, const QString &key) const
{
    QJsonObject object;
    object.insert(QStringLiteral("passAuthenticator"), QString::fromLatin1(passAuthenticator.toBase64()));
    object.insert(QStringLiteral("passwordKeyRecoveryData"),
                  QString::fromLatin1(passwordKeyRecoveryData.toBase64()));
    parent.insert(key, object);
    return true;
}
