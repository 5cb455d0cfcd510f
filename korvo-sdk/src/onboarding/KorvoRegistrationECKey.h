#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class CryptoInterfaceECCKeyPair;

// A message key pair's public half as the account requests send it. From no
// key pair it stays empty with identifier 0.
class KorvoRegistrationECKey : public QObject
{
    Q_OBJECT

public:
    explicit KorvoRegistrationECKey(const CryptoInterfaceECCKeyPair *pair);

    // Inserts {"eccid", "eccpub", "eccsig"} into parent under key.
    bool writeJson(QJsonObject &parent, const QString &key) const;

    qint64 eccid = 0;
    QByteArray eccpub;
    QByteArray eccsig;
};
