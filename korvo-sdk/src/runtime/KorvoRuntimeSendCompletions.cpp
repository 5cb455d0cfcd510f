#include "runtime/KorvoRuntimeSendCompletions.h"

#include "messageservice/KorvoEditMgr.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMsgSubscriber.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "messaging/KorvoOutbox.h"
#include "messageservice/KorvoSendContext.h"

#include <QDebug>

namespace KorvoCore {

namespace {

void noReceiver(const char *what, int kind)
{
    qDebug().noquote() << QStringLiteral("COMMIT SEND CONFIRM: no receiver for %1 %2.")
                                  .arg(QString::fromLatin1(what))
                                  .arg(kind);
}

} // namespace

KorvoRuntimeSendCompletions::KorvoRuntimeSendCompletions(KorvoMessageService *service, KorvoEditMgr *editMgr)
    : m_service(service)
    , m_editMgr(editMgr)
{
}

void KorvoRuntimeSendCompletions::complete(Done kind, KorvoSendContext *context)
{
    if (kind == Done::Text && m_editMgr) {
        m_editMgr->textMessageDone(context);
        return;
    }
    if (kind == Done::DeleteOneToOneConvo && m_oneToOneMgr) {
        m_oneToOneMgr->deleteConvoDone(context);
        return;
    }
    if (kind == Done::RecoveryRequest || kind == Done::RecoveryResponse) {
        if (KorvoMsgSubscriber *manager = KorvoMsgSubscriberMgr::instance()->recoveryMgr()) {
            if (kind == Done::RecoveryRequest)
                manager->roomRecoveryRequestDone(context);
            else
                manager->roomRecoveryResponseDone(context);
            return;
        }
    }
    noReceiver("completion", static_cast<int>(kind));
}

void KorvoRuntimeSendCompletions::completeOutbox(OutboxDone kind, KorvoOutbox *)
{
    noReceiver("outbox completion", static_cast<int>(kind));
}

KorvoSendCompletions::EditInfo KorvoRuntimeSendCompletions::editInfo(KorvoOutbox *) const
{
    return EditInfo();
}

void KorvoRuntimeSendCompletions::processSentControlMessage(KorvoOutbox *outbox, bool roomOrGroup)
{
    if (!roomOrGroup && m_oneToOneMgr) {
        m_oneToOneMgr->processSentControlMessage(outbox);
        return;
    }
    noReceiver("sent control message, room", roomOrGroup ? 1 : 0);
}

void KorvoRuntimeSendCompletions::convoActivity(KorvoSession *, const QString &, bool removed)
{
    noReceiver("conversation activity, removed", removed ? 1 : 0);
}

KorvoSendContext *KorvoRuntimeSendCompletions::takePendingRequest(KorvoConvo *)
{
    return nullptr;
}

void KorvoRuntimeSendCompletions::submitSendContext(KorvoSendContext *context)
{
    if (!context)
        return;
    if (m_service && m_service->messageSend(context, context->autoDelete))
        return;
    qCritical().noquote() << "COMMIT SEND CONFIRM: resubmission refused, no message service.";
    context->deleteLater();
}

void KorvoRuntimeSendCompletions::confirmedServerMsn(qint64 msn)
{
    // The commit worker holds the last number below anything not yet stored.
    if (KorvoMessageCommitThread *commit = m_service ? m_service->commitWorker() : nullptr)
        commit->noteDroppedMsn(msn, QString());
}

void KorvoRuntimeSendCompletions::deleteConvoLocally(KorvoConvo *)
{
    noReceiver("local conversation delete", 0);
}

} // namespace KorvoCore
