#include "messageservice/KorvoMsgSubscriber.h"

#include "messageservice/KorvoConvoBackupScheduler.h"
#include "messageservice/KorvoSubscriberSendPath.h"
#include "messaging/KorvoControlMessage.h"
#include "messaging/KorvoMessage.h"

#include "MessageBody.pb.h"

#include <QDebug>
#include <QMetaType>
#include <QMutexLocker>
#include <QVariant>

namespace KorvoCore {

KorvoMsgSubscriber::KorvoMsgSubscriber(KorvoSubscriberSendPath *sendPath, KorvoConvoBackupScheduler *backups)
    : QObject(nullptr), m_sendPath(sendPath), m_backups(backups)
{
    // The sub-type travels in queued completions to the user interface.
    qRegisterMetaType<KorvoSendContext::SendMsgSubType>("KorvoSendContext::SendMsgSubType");
}

KorvoMsgSubscriber::~KorvoMsgSubscriber() = default;

void KorvoMsgSubscriber::initialize() {}

void KorvoMsgSubscriber::convoRemoved(const QString &vGroupID, bool isLocal, KorvoUser *sender)
{
    Q_UNUSED(vGroupID);
    Q_UNUSED(isLocal);
    Q_UNUSED(sender);
}

int KorvoMsgSubscriber::msgTypeForCtlMsgType(const KorvoControlMessage &ctlMsg)
{
    switch (ctlMsg.ctlMsgType) {
    case ControlKinds::CreateRoom: return 4001;
    case ControlKinds::EditRoomMembers: return 4002;
    case ControlKinds::LeaveRoom: return 4003;
    case ControlKinds::EditRoomSettings: return 4004;
    case ControlKinds::DeleteRoom: return 4005;
    case ControlKinds::DeleteMessage: return 4011;
    case ControlKinds::RoomKeyRequest: return 4015;
    case ControlKinds::RoomKeyResponse: return 4016;
    case ControlKinds::RecoveryRequest: return 4006;
    case ControlKinds::RecoveryResponse: return 4007;
    case ControlKinds::MessageAttributes: return 4012;
    case ControlKinds::SyncAttributesRequest: return 4013;
    case ControlKinds::ModifyPrivateProperty: return 4014;
    case ControlKinds::DataRetentionNotice: return 4999;
    case ControlKinds::ModifyNotificationInfo: return 4017;
    default: return 0;
    }
}

void KorvoMsgSubscriber::sendControlMessage(KorvoControlMessage *ctlMsg, KorvoConvo *convo, void *extra)
{
    if (!ctlMsg || !ctlMsg->isValid() || !convo) {
        qCritical().noquote() << "KORVO MSG SUBSCRIBER: Send Failed, Invalid control message or NULL convo.";
        return;
    }
    ctlMsg->setHidden(false);
    if (!m_sendPath) {
        qCritical().noquote() << "KORVO MSG SUBSCRIBER: Send Failed, no send path.";
        return;
    }
    // Owned by the message pipeline from here until releaseControlContext
    // or the commit thread's completion lets it go.
    auto *context = new KorvoSendContext(m_sendPath->sessionFor(convo), msgTypeForCtlMsgType(*ctlMsg), convo,
                                         ctlMsg->messageBody, QString(), nullptr, {}, {}, false);
    if (extra)
        context->setValue(ExtraObjectKey, QVariant::fromValue(extra));
    connect(context, &KorvoSendContext::signalRequestCompleted, this, &KorvoMsgSubscriber::releaseControlContext,
            Qt::QueuedConnection);
    m_sendPath->submitSendContext(context, 0);
}

void KorvoMsgSubscriber::releaseControlContext(KorvoSendContext *context)
{
    if (context && !context->keepForResend)
        context->deleteLater();
}

void KorvoMsgSubscriber::scheduleConvoBackup(const KorvoUserSession *session)
{
    if (m_backups)
        m_backups->scheduleConvoBackup(session);
}

void KorvoMsgSubscriber::queueRecvRecoveryRequest(const QString &vGroupID, const KorvoMessage &msg)
{
    queueRecvRecoveryRequest(vGroupID, requestingAppIdHash(msg), requestingUserId(msg));
}

void KorvoMsgSubscriber::queueRecvRecoveryRequest(const QString &vGroupID, const QString &senderAppIdHash,
                                                  const QString &senderUserId)
{
    const QMutexLocker lock(&m_recoveryLock);
    m_queuedRecvRecoveryRequests.insert(qMakePair(vGroupID, senderAppIdHash), senderUserId);
}

bool KorvoMsgSubscriber::queueSendRecoveryRequestIfQueuing(const QString &vGroupID)
{
    const QMutexLocker lock(&m_recoveryLock);
    if (!m_queueRecoveryRequests)
        return false;
    m_queuedSendRecoveryRequests.insert(vGroupID);
    return true;
}

bool KorvoMsgSubscriber::queueRecvRecoveryRequestIfQueuing(const QString &vGroupID, const QString &senderAppIdHash,
                                                           const QString &senderUserId)
{
    const QMutexLocker lock(&m_recoveryLock);
    if (!m_queueRecoveryRequests)
        return false;
    m_queuedRecvRecoveryRequests.insert(qMakePair(vGroupID, senderAppIdHash), senderUserId);
    return true;
}

bool KorvoMsgSubscriber::isQueuingRecoveryRequests() const
{
    const QMutexLocker lock(&m_recoveryLock);
    return m_queueRecoveryRequests;
}

void KorvoMsgSubscriber::setQueueRecoveryRequests(bool on)
{
    const QMutexLocker lock(&m_recoveryLock);
    m_queueRecoveryRequests = on;
}

void KorvoMsgSubscriber::drainRecoveryQueues(RecvRecoveryQueue &recv, QSet<QString> &send)
{
    const QMutexLocker lock(&m_recoveryLock);
    recv.swap(m_queuedRecvRecoveryRequests);
    send.swap(m_queuedSendRecoveryRequests);
    m_queuedRecvRecoveryRequests.clear();
    m_queuedSendRecoveryRequests.clear();
    m_queueRecoveryRequests = false;
}

KorvoMsgSubscriber::RecvRecoveryQueue KorvoMsgSubscriber::queuedRecvRecoveryRequests() const
{
    const QMutexLocker lock(&m_recoveryLock);
    return m_queuedRecvRecoveryRequests;
}

QSet<QString> KorvoMsgSubscriber::queuedSendRecoveryRequests() const
{
    const QMutexLocker lock(&m_recoveryLock);
    return m_queuedSendRecoveryRequests;
}

} // namespace KorvoCore
