#include "messageservice/KorvoMessageSendThread.h"

#include "messageservice/KorvoSendContext.h"
#include "messageservice/KorvoSendThreadHost.h"

#include <QNetworkReply>
#include <QTimer>

namespace KorvoCore {

// Complete only where the resend manager is known.
class KorvoMessageResendMgr
{
};

KorvoMessageSendThread::KorvoMessageSendThread(KorvoMessageService *service, KorvoSendThreadHost *host)
    : m_service(service)
    , m_host(host)
{
}

KorvoMessageSendThread::~KorvoMessageSendThread() = default;

void KorvoMessageSendThread::setHost(KorvoSendThreadHost *host)
{
    m_host = host;
}

int KorvoMessageSendThread::loginState() const
{
    QReadLocker locker(&m_lock);
    return m_loginState;
}

KorvoMessageResendMgr *KorvoMessageSendThread::resendManager() const
{
    return m_resendManager.get();
}

QTimer *KorvoMessageSendThread::resendWatchdog() const
{
    return m_resendWatchdog.get();
}

void KorvoMessageSendThread::slotLogin(KorvoSession *)
{
    QWriteLocker locker(&m_lock);
    m_loginState = ThreadLoggedIn;
    emit signalWorkerStateChanged(ThreadLoggedIn, ReasonLogout);
}

void KorvoMessageSendThread::slotLogout(KorvoSession *, KorvoStatusReason reason)
{
    if (reason == ReasonMlsHardReset || reason == ReasonMlsSoftReset || reason == ReasonMlsSuspended)
        return;
    QWriteLocker locker(&m_lock);
    if (m_loginState != ThreadLoggedIn)
        return;
    m_loginState = ThreadLoggedOut;
    emit signalWorkerStateChanged(ThreadLoggedOut, reason);
}

void KorvoMessageSendThread::slotResetNetwork()
{
    KorvoSendContext::clearPendingRequests();
}

void KorvoMessageSendThread::slotMessageSendRequest(KorvoSendContext *context)
{
    if (!context)
        return;
    context->setSendResult(2002, QString(), -1, true);
    emit context->signalRequestCompleted(context);
}

void KorvoMessageSendThread::slotActivateResendWatchdog(int) {}

void KorvoMessageSendThread::slotMessageSendValidationResponse(KorvoUserValidateUpdate *) {}

void KorvoMessageSendThread::slotSslErrors(QNetworkReply *, const QList<QSslError> &) {}

void KorvoMessageSendThread::sendMessage(KorvoSendContext *) {}

} // namespace KorvoCore
