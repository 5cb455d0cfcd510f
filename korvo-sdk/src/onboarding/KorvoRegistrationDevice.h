#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class KorvoRegistrationContext;
class KorvoRegistrationECKey;

// This device as the account requests describe it, filled at construction
// from a registration context. The description is the caller's (the
// application's device description).
class KorvoRegistrationDevice : public QObject
{
    Q_OBJECT

public:
    KorvoRegistrationDevice(KorvoRegistrationContext *context, const QString &description);

    // Inserts the device object into parent under key.
    bool writeJson(QJsonObject &parent, const QString &key) const;

    QPointer<KorvoRegistrationContext> context;
    QString srvCommID;
    QString msgProtoID;
    QString appID;
    QString pubSigningKey;
    QString signature;
    QString refreshKey;
    QString description;
    KorvoRegistrationECKey *initialFallbackKey = nullptr; // not owned; null: none sent
};
