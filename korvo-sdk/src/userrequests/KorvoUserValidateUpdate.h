#pragma once

#include "userrequests/KorvoUserValidationBase.h"

#include <QPair>

namespace KorvoCore {

// A validation of users the account already holds: tells the server which
// device keys it has and refreshes users, devices and keys from the answer.
// Held back by the request manager beyond its limit; a network failure is
// retried up to three times.
class KorvoUserValidateUpdate : public KorvoUserValidationBase
{
    Q_OBJECT

public:
    static constexpr int updateRetries = 3;

    KorvoUserValidateUpdate(KorvoSession *session, const QList<KorvoUser *> &users, bool showS,
                            bool requestAllKeys, qint64 requestId, int firstNextType = 0);
    // For a conversation: its data tags and id; `touchTdfRefresh` as given.
    KorvoUserValidateUpdate(KorvoSession *session, const QList<KorvoUser *> &users, bool showS,
                            bool requestAllKeys, qint64 requestId, const QJsonArray &tdfTags,
                            const QString &vGroupID, bool touchTdfRefresh);
    ~KorvoUserValidateUpdate() override;

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    void addValidationTargets(QJsonObject &json, const QString &appId) override;
    void completeValidation() override;

    // A user's server id hash and the signing key to check its devices with.
    QList<QPair<QString, QByteArray>> pinnedSigningKeys;
    bool showS = false;
    bool requestAllKeys = false;
    bool showAlias = false;

signals:
    void signalRequestCompleted(KorvoCore::KorvoUserValidateUpdate *context);
    // The network looked unreachable: connectivity should be checked again.
    void signalNetworkConnectivityCheckRequested();

protected:
    void emitRequestCompleted() override;

private:
    QJsonObject targetFor(KorvoUser *user);
};

} // namespace KorvoCore
