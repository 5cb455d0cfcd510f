#include "transport/KorvoProfileJobDispatcher.h"

#include "transport/KorvoJobSubmitter.h"
#include "transport/KorvoProfileJobContext.h"
#include "transport/KorvoProfileRequestFactory.h"
#include "transport/KorvoProfileSubject.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoTaskExecutor.h"

#include <QPointer>
#include <QtDebug>

namespace KorvoCore {

void KorvoProfileJobDispatcher::runBatch(KorvoProfileJobContext *job, KorvoTaskExecutor *executor)
{
    if (executor->networkManagerCount() == 0) {
        qInfo().noquote() << QStringLiteral(
            "TASK THREAD: Unable to process profile job, network managers are empty (logged out).");
        job->fail(QStringLiteral("Task thread logged out."));
        return;
    }
    executor->preconnectManagers();
    if (job->users.isEmpty()) {
        qInfo().noquote() << QStringLiteral("USER PROFILE JOBS JOB: No qualifying users to refresh, request competed.");
        job->fail(QStringLiteral("No qualifying users to refresh."));
        return;
    }
    // A request may end the job (and let it go) while the batch is still
    // being dispatched, so the job is only reached through a guard.
    QPointer<KorvoProfileJobContext> guard(job);
    const int total = job->totalRequests;
    int accepted = 0;
    for (int i = 0; guard && i < job->batchSize && !job->users.isEmpty(); ++i) {
        KorvoProfileSubject *user = job->users.takeFirst();
        if (user->userId().isEmpty()) {
            // Nothing to ask for; it still counts as ended, or the job
            // would never complete.
            job->requestEnded(true);
            continue;
        }
        KorvoRequestContext *request =
            KorvoProfileRequestFactory::installed()->makeProfileRequest(user, executor->nextRequestId(), job);
        if (!request) {
            qCritical().noquote() << QStringLiteral("USER PROFILE JOB: Could not allocate request context (USER PROFILE REQ).");
            job->requestEnded(true);
            continue;
        }
        request->autoDelete = true;
        request->jobContext = job;
        if (executor->slotMakeRequest(request))
            ++accepted;
    }
    qInfo().noquote() << QStringLiteral("USER PROFILE JOB: %1/%2 batch requests dispatched").arg(accepted).arg(total);
    if (!guard || job->users.isEmpty())
        return;
    KorvoJobSubmitter *submitter = KorvoJobSubmitter::installed();
    if (!submitter)
        job->failLoggedOut(job->autoDelete);
    else
        submitter->submitJob(job, job->autoDelete, job->batchDelayMs);
}

} // namespace KorvoCore
