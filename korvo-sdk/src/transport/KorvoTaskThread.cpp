#include "transport/KorvoTaskThread.h"

#include "session/KorvoSession.h"
#include "transport/KorvoTaskService.h"

namespace KorvoCore {

KorvoTaskThread::KorvoTaskThread(KorvoTaskService *service, int configuredNam)
    : KorvoTaskExecutor(QStringLiteral("TASK THREAD"), configuredNam)
    , m_service(service)
{
}

KorvoTaskThread::~KorvoTaskThread() = default;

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
