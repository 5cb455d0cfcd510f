#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class KorvoRegistrationPasswordAuth;

// The user as the account requests describe it; the caller fills it.
class KorvoRegistrationUser : public QObject
{
    Q_OBJECT

public:
    KorvoRegistrationUser() = default;

    // Inserts the user object into parent under key.
    bool writeJson(QJsonObject &parent, const QString &key) const;

    QString username;
    QString korvoHash;
    QByteArray pubSigningKey;
    int product = 0;
    QByteArray recoveryData;
    KorvoRegistrationPasswordAuth *passwordAuth = nullptr; // not owned; null: none
};
