#include "userrequests/KorvoGetUserInfoAndStatus.h"

#include "transport/KorvoRequestForms.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoGetUserStatusContext.h"
#include "userrequests/KorvoUserStatusResponse.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QtDebug>

namespace KorvoCore {

namespace {

bool submit(KorvoRequestContext *context)
{
    KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
    return service && service->submitRequest(context, false, 0);
}

} // namespace

KorvoGetUserInfoAndStatus::KorvoGetUserInfoAndStatus(KorvoSession *session, const QList<KorvoUser *> &list,
                                                     qint64 id)
    : KorvoRequestContext(infoAndStatusType, id, session, 0)
    , users(list)
{
    isLocal = true;
    autoDelete = true;
}

KorvoGetUserInfoAndStatus::~KorvoGetUserInfoAndStatus() = default;

bool KorvoGetUserInfoAndStatus::handleNetworkError(bool)
{
    return KorvoRequestForms::completeOnError(*this);
}

bool KorvoGetUserInfoAndStatus::runLocalTask()
{
    qDebug() << "KorvoUserInfoAndStatus::processTaskExecution()";
    if (users.isEmpty()) {
        // Nothing to ask about: done at once, both steps trivially complete,
        // so a creator waiting for the answer is not left waiting forever.
        validationOk = true;
        statusOk = true;
        emit signalRequestCompleted(this);
        return true;
    }
    auto *validation = new KorvoUserValidateUpdate(session(), users, false, true, 0);
    connect(validation, &KorvoUserValidateUpdate::signalRequestCompleted, this,
            &KorvoGetUserInfoAndStatus::onValidationCompleted);
    if (!submit(validation)) {
        delete validation;
        onValidationCompleted(nullptr);
    }
    return true;
}

void KorvoGetUserInfoAndStatus::onValidationCompleted(KorvoUserValidateUpdate *validation)
{
    if (!validation) {
        validationOk = false;
        apiStatus = -1;
        errorText = QStringLiteral("KorvoUserValidateUpdate (No response)");
        emit signalRequestCompleted(this);
        return;
    }
    validationOk = validation->apiStatus == 0 && validation->result == 1;
    if (!validationOk) {
        errorText = QStringLiteral("KorvoUserValidateUpdate (request FAILED)");
        emit signalRequestCompleted(this);
        validation->deleteLater();
        return;
    }
    validationResults = validation->validationResults;
    validation->deleteLater();
    // Kept by this task (not auto-deleted) so that its completion can still
    // be read when it arrives here.
    auto *status = new KorvoGetUserStatusContext(session(), users, true, 0, false);
    connect(status, &KorvoGetUserStatusContext::signalRequestCompleted, this,
            &KorvoGetUserInfoAndStatus::onStatusCompleted);
    if (!submit(status)) {
        delete status;
        onStatusCompleted(nullptr);
    }
}

void KorvoGetUserInfoAndStatus::onStatusCompleted(KorvoGetUserStatusContext *status)
{
    if (!status) {
        statusOk = false;
        apiStatus = -1;
        errorText = QStringLiteral("KorvoGetUserStatusContext (No response)");
        emit signalRequestCompleted(this);
        return;
    }
    statusOk = status->apiStatus == 0 && status->result == 1;
    if (statusOk)
        statusResponses = status->responses;
    else
        errorText = QStringLiteral("KorvoGetUserStatusContext (request FAILED");
    emit signalRequestCompleted(this);
    status->deleteLater();
}

} // namespace KorvoCore
