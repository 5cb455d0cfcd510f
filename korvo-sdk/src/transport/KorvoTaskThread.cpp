#include "transport/KorvoTaskThread.h"

#include "session/KorvoSession.h"
#include "transport/KorvoProfileJobContext.h"
#include "transport/KorvoProfileJobDispatcher.h"
#include "transport/KorvoTaskService.h"

#include <QTimer>

namespace KorvoCore {

KorvoTaskThread::KorvoTaskThread(KorvoTaskService *service, int configuredNam)
    : KorvoTaskExecutor(QStringLiteral("TASK THREAD"), configuredNam)
    , m_service(service)
{
}

KorvoTaskThread::~KorvoTaskThread() = default;

void KorvoTaskThread::slotMakeJob(KorvoJobContext *job)
{
    if (!job)
        return;
    if (job->delayMs > 0) {
        const int delay = job->delayMs;
        job->delayMs = 0;
        QTimer::singleShot(delay, job, &KorvoJobContext::slotProcessDeferredTask);
        return;
    }
    if (auto *profileJob = qobject_cast<KorvoProfileJobContext *>(job))
        KorvoProfileJobDispatcher::runBatch(profileJob, this);
}

void KorvoTaskThread::afterLogin()
{
    m_service->setState(KorvoTaskService::LoggedIn);
    KorvoSession::serviceLogin(QStringLiteral("TaskService"));
}

void KorvoTaskThread::afterLogout()
{
    m_service->setState(KorvoTaskService::LoggedOut);
    KorvoSession::serviceLogout(QStringLiteral("TaskService"));
}

} // namespace KorvoCore
