#include "runtime/KorvoRuntimeResendHost.h"

#include "messageservice/KorvoMessageResendMgr.h"
#include "messageservice/KorvoMessageSendThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageServiceTypes.h"
#include "messageservice/KorvoSendContext.h"
#include "messageservice/KorvoSubscriberSendPath.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"
#include "runtime/KorvoAppClock.h"
#include "settings/KorvoSettings.h"

#include <QDebug>

#include <atomic>

namespace KorvoCore {

namespace {

// The maximum age outside production when no settings can be read.
constexpr int kFallbackPeriodMinutes = 20;

std::atomic<KorvoRuntimeResendHost *> g_installed{nullptr};

} // namespace

KorvoRuntimeResendHost::KorvoRuntimeResendHost(KorvoMessageService *service, KorvoSubscriberSendPath *sendPath)
    : m_service(service)
    , m_sendPath(sendPath)
{
}

KorvoRuntimeResendHost *KorvoRuntimeResendHost::installed()
{
    return g_installed.load();
}

void KorvoRuntimeResendHost::setInstalled(KorvoRuntimeResendHost *host)
{
    g_installed.store(host);
}

void KorvoRuntimeResendHost::followWorkerState(KorvoMessageResendMgr *manager, int state)
{
    if (!manager)
        return;
    if (state == ThreadLoggedIn) {
        manager->setHost(this);
        manager->startup(false);
    } else if (state == ThreadLoggedOut) {
        manager->shutdown(false);
    }
}

void KorvoRuntimeResendHost::followSendWorkerState(int state)
{
    KorvoMessageSendThread *worker = m_service ? m_service->sendWorker() : nullptr;
    followWorkerState(worker ? worker->resendManager() : nullptr, state);
}

bool KorvoRuntimeResendHost::autoResendEnabled() const
{
    KorvoSettings *settings = KorvoSettings::instance();
    return settings && KorvoSettings::autoMsgResendEnabled(settings);
}

int KorvoRuntimeResendHost::resendPeriodMinutes() const
{
    KorvoSettings *settings = KorvoSettings::instance();
    return settings ? KorvoSettings::autoMsgResendPeriod(settings) : kFallbackPeriodMinutes;
}

qint64 KorvoRuntimeResendHost::appClockSeconds() const
{
    return KorvoAppClock::currentTimeOrNone();
}

bool KorvoRuntimeResendHost::isClientOnline() const
{
    return m_service && m_service->isClientOnline();
}

bool KorvoRuntimeResendHost::resendMessage(KorvoMessage *message)
{
    auto *convo = message ? qobject_cast<KorvoConvo *>(message->convo.data()) : nullptr;
    KorvoSession *session = m_sendPath ? m_sendPath->sessionFor(convo) : nullptr;
    if (!session) {
        qWarning().noquote() << "MESSAGE RESEND MANAGER: no session for the resend, not sent.";
        return false;
    }
    // Released once its completion has been applied to the stored message,
    // unless the send path keeps it for a later resend.
    auto *context = new KorvoSendContext(session, message, QString(), nullptr, {});
    QObject::connect(
            context, &KorvoSendContext::signalRequestCompleted, context,
            [context] {
                if (!context->keepForResend)
                    context->deleteLater();
            },
            Qt::QueuedConnection);
    m_sendPath->submitSendContext(context, 0);
    return true;
}

QList<QPair<QString, QString>> KorvoRuntimeResendHost::failedRows(qint64 bound, bool olderThan) const
{
    return KorvoMessageResendMgr::storedFailedRows(bound, olderThan);
}

KorvoConvo *KorvoRuntimeResendHost::convoFor(const QString &vGroupID) const
{
    return KorvoConvo::convoForVGroupID(vGroupID);
}

KorvoMessage *KorvoRuntimeResendHost::messageFor(KorvoConvo *convo, const QString &tMsgID) const
{
    return convo ? qobject_cast<KorvoMessage *>(convo->messageList.findItem(tMsgID)) : nullptr;
}

void KorvoRuntimeResendHost::queueSendCompletedMetric(KorvoMessage *) const
{
    // No client metrics are collected in this client.
}

void KorvoRuntimeResendHost::rekeyMessage(KorvoMessage *message) const
{
    auto *convo = message ? qobject_cast<KorvoConvo *>(message->convo.data()) : nullptr;
    if (!convo || message->msgID.isEmpty() || message->msgID == message->tMsgID)
        return;
    if (convo->messageList.findItem(message->tMsgID) == message)
        convo->messageList.renameItem(message->tMsgID, message->msgID);
}

} // namespace KorvoCore
