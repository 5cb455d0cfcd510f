#pragma once

#include "signin/KorvoRegisterCheckGetSaltContext.h"

#include <QVariant>

namespace KorvoCore {

struct KorvoRegistrationCommit;

// The second step ("REGISTER CHECK", type 30): sends the password proof and
// has the registration state make or restore the keys from the reply, then
// builds the registration receipt the last step sends.
class KorvoRegisterCheckContext : public KorvoRegisterCheckGetSaltContext
{
    Q_OBJECT

public:
    KorvoRegisterCheckContext(const QString &userName, const QString &password, const QString &deviceId);
    ~KorvoRegisterCheckContext() override;

    bool buildRequestJson(QJsonObject &json) override;
    bool processResultObject(const QJsonObject &object) override;

    QByteArray newDeviceSalt() const;
    QByteArray passwordKeyHash() const;
    // The account's export key sealed under the registration's password.
    QByteArray registrationKeyData() const;
    // The account's storage keys sealed under the password: the bytes of the
    // database key file for it. Empty before the keys were restored.
    QByteArray newPasswordKeyMaterial(const QString &password) const;
    // The check a password gives over the account's key-derivation settings
    // of the salt step: what the server compares at the next register check.
    QByteArray passwordKeyHashFor(const QString &password) const;

    bool passwordChange = false;
    bool allowedWithExistingAccount = false;
    int remainingAttempts = -1;
    bool deviceLimitReached = false;
    QString deviceIdOverride;
    QVariant activeDevices;

signals:
    void signalRequestCompleted(KorvoCore::KorvoRegisterCheckContext *context);
    void signalDbDownloadStarted(int value);

protected:
    bool checkPreconditions(bool forUserStep);
    KorvoHttpRequest *createCheckRequest();
    bool processCheckResponse();
    // The receipt of the last commit; owned by the registration state.
    KorvoRegistrationCommit *receipt() const;
    void reportDbEvent(bool started) override;

    int m_checkStatus = 0;
};

} // namespace KorvoCore
