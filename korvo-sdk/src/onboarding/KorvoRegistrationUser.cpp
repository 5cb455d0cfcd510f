#include "onboarding/KorvoRegistrationUser.h"

#include "onboarding/KorvoRegistrationPasswordAuth.h"

#include <QDebug>

bool KorvoRegistrationUser::writeJson(QJsonObject &parent, const QString &key) const
{
    qDebug() << "RECOVERYDATA(korvRegistrationUser): " << "<redacted>";
    qDebug() << "RECOVERYDATA(korvRegistrationUser).data64: " << "<redacted>";
    QJsonObject object;
    object.insert(QStringLiteral("korvoHash"), korvoHash);
    object.insert(QStringLiteral("username"), username);
    object.insert(QStringLiteral("pubSigningKey"), QString::fromLatin1(pubSigningKey.toBase64()));
    object.insert(QStringLiteral("product"), product);
    object.insert(QStringLiteral("recoveryData"), QString::fromLatin1(recoveryData.toBase64()));
    if (passwordAuth != nullptr)
        passwordAuth->writeJson(object, QStringLiteral("passwordAuth"));
    parent.insert(key, object);
    return true;
}
