#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

// The password half of an account that keeps password sign-in beside
// single sign-on.
class KorvoRegistrationPasswordAuth : public QObject
{
    Q_OBJECT

public:
    explicit KorvoRegistrationPasswordAuth(QObject *parent = nullptr);

    // Inserts {"passAuthenticator", "passwordKeyRecoveryData"} (Base64).
    bool writeJson(QJsonObject &parent, const QString &key) const;

    QByteArray passAuthenticator;
    QByteArray passwordKeyRecoveryData;
};
