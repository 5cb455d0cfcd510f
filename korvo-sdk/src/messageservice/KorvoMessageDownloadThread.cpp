#include "messageservice/KorvoMessageDownloadThread.h"

#include "messageservice/KorvoMessageService.h"

#include <QDebug>

namespace KorvoCore {

using namespace KorvoMessageServiceTypes;

KorvoMessageDownloadThread::KorvoMessageDownloadThread(KorvoMessageService *service)
    : m_service(service)
{
}

KorvoMessageDownloadThread::~KorvoMessageDownloadThread()
{
    qInfo().noquote() << logPrefix() + QStringLiteral("Worker Destroyed.");
}

void KorvoMessageDownloadThread::slotLogin(KorvoSession *)
{
    QWriteLocker locker(&m_lock);
    if (m_state == ThreadLoggedIn)
        return;
    slotResetNetwork();
    m_state = ThreadLoggedIn;
    qInfo().noquote() << logPrefix() + threadStateName(ThreadLoggedIn);
    m_service->workerStateChanged(1, ReasonLogout);
}

void KorvoMessageDownloadThread::slotLogout(KorvoSession *, KorvoStatusReason reason)
{
    if (isMlsOnlyReason(reason))
        return;
    QWriteLocker locker(&m_lock);
    if (m_state != ThreadLoggedIn)
        return;
    m_service->clearPendingDownloads();
    m_state = ThreadLoggedOut;
    m_service->workerStateChanged(2, reason);
}

void KorvoMessageDownloadThread::slotResetNetwork()
{
}

void KorvoMessageDownloadThread::slotMessageDownloadRequest(KorvoSession *, KorvoApplicationState appContext)
{
    if (m_state != ThreadLoggedIn) {
        qInfo().noquote() << QStringLiteral("MESSAGE DOWNLOAD (") + appStateName(appContext)
                + QStringLiteral("): could not complete request. Message Download not logged in.");
        return;
    }
}

} // namespace KorvoCore
