#include "transport/KorvoProfileStandInRequest.h"

#include "transport/KorvoProfileJobContext.h"
#include "transport/KorvoRequestTypes.h"


namespace KorvoCore {

KorvoProfileStandInRequest::KorvoProfileStandInRequest(qint64 requestId, KorvoProfileJobContext *job)
    : KorvoRequestContext(KorvoRequestTypes::UserProfileGet, requestId, nullptr, 0)
{
    isLocal = true;
    jobContext = job;
}

void KorvoProfileStandInRequest::end(bool error)
{
    if (auto *job = qobject_cast<KorvoProfileJobContext *>(static_cast<QObject *>(jobContext)))
        job->requestEnded(error);
    emit signalRequestCompleted(this);
    if (autoDelete)
        deleteLater();
}

bool KorvoProfileStandInRequest::runLocalTask()
{
    end(false);
    return true;
}

bool KorvoProfileStandInRequest::handleNetworkError(bool)
{
    end(true);
    return true;
}

KorvoRequestContext *KorvoProfileStandInRequest::Factory::makeProfileRequest(KorvoProfileSubject *, qint64 requestId,
                                                                             KorvoProfileJobContext *job)
{
    return new KorvoProfileStandInRequest(requestId, job);
}

} // namespace KorvoCore
