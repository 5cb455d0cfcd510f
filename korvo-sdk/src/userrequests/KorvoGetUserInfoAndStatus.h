#pragma once

#include "transport/KorvoRequestContext.h"
#include "userrequests/KorvoUserValidationResult.h"

#include <QList>
#include <QPointer>

namespace KorvoCore {

class KorvoGetUserStatusContext;
class KorvoUser;
class KorvoUserStatusResponse;
class KorvoUserValidateUpdate;

// A local task that validates a list of users and then asks for their
// status, collecting both results. The status records stay owned by the
// status request, which is deleted shortly after completion: the creator
// reads statusResponses in its completion slot.
class KorvoGetUserInfoAndStatus : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int infoAndStatusType = 33;

    KorvoGetUserInfoAndStatus(KorvoSession *session, const QList<KorvoUser *> &users, qint64 requestId);
    ~KorvoGetUserInfoAndStatus() override;

    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return false; }
    bool handleNetworkError(bool noRetry) override;
    bool runLocalTask() override;

    QList<KorvoUser *> users;
    bool validationOk = false;
    QList<KorvoUserValidationResult> validationResults;
    bool statusOk = false;
    QList<QPointer<KorvoUserStatusResponse>> statusResponses;

signals:
    void signalRequestCompleted(KorvoCore::KorvoGetUserInfoAndStatus *context);

public slots:
    void onValidationCompleted(KorvoCore::KorvoUserValidateUpdate *context);
    void onStatusCompleted(KorvoCore::KorvoGetUserStatusContext *context);
};

} // namespace KorvoCore
