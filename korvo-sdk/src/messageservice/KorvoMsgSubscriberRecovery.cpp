// Room recovery on KorvoMsgSubscriber: asking a room's members for its room
// state, answering such a request, replaying a received answer, and the two
// queues that hold requests while the login-time download runs.
#include "messageservice/KorvoMsgSubscriber.h"

#include "database/KorvoDBCaches.h"
#include "messageservice/KorvoRoomRecoveryReplay.h"
#include "messageservice/KorvoSubscriberSendPath.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoRoomRecovery.h"
#include "messaging/KorvoConvoRoomState.h"
#include "messaging/KorvoGroupControlSyncRecoveryReq.h"
#include "messaging/KorvoGroupControlSyncRecoveryRsp.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoUser.h"
#include "formats/MessageBodyCodec.h"
#include "process/KorvoLog.h"
#include "userrequests/KorvoUserValidationBase.h"

#include "MessageBody.pb.h"

#include <QDebug>

#include <memory>

namespace KorvoCore {

namespace {

constexpr int kRecoveryResponseType = 4007;
constexpr int kLeaveType = 4003;
constexpr int kNormalDownload = 0;

QString shownGroup(const QString &vGroupID)
{
    return KorvoLog::redactUserData() ? vGroupID.left(15) : vGroupID;
}

// Server id hashes, app id hashes and message ids: their first 10 characters
// under redaction.
QString shownHash(const QString &hash)
{
    return KorvoLog::redactUserData() ? hash.left(10) : hash;
}

QString roomText(const KorvoConvo *convo)
{
    return QStringLiteral("{ vgroupId : ") + shownGroup(convo->vGroupID) + QStringLiteral(", roomName : ")
           + KorvoLog::userData(convo->title());
}

// The user as the recovery lines name it: the user id, or under redaction the
// start of the server id hash.
QString shownUser(KorvoUser *user)
{
    if (!user)
        return QString();
    return KorvoLog::redactUserData() ? user->serverIdHash().left(10) : user->userId();
}

bool roomStateSynced(const KorvoConvo *convo)
{
    return convo->isRoomStateReady();
}

} // namespace

// ---- sending side ----

void KorvoMsgSubscriber::sendRoomRecoveryRequest(KorvoConvo *convo)
{
    if (!convo) {
        qCritical() << "ROOM STATE: Recovery request failed, convo is NULL";
        return;
    }
    KorvoGroupControlSyncRecoveryReq request(KorvoUserValidationBase::userSession(), QStringLiteral(""));
    sendControlMessage(&request, convo);
    convo->lastRecoverTimestamp = KorvoConvo::environment().applicationSeconds();
    convo->dirty = true;
    convo->save();
}

void KorvoMsgSubscriber::roomRecoveryRequestDone(KorvoSendContext *context)
{
    if (!context)
        return;
    if (KorvoConvo *convo = context->convo) {
        convo->setPendingRecovery(2, true);
        qInfo() << "ROOM STATE: Recovery request sent " << roomText(convo) + QStringLiteral(" }");
    }
    releaseControlContext(context);
}

// ---- answering side ----

void KorvoMsgSubscriber::recoveryRequestReceived(const QString &vGroupID, const QString &userId,
                                                 const QString &appIdHash)
{
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo) {
        qCritical().noquote() << "ROOM STATE (room recovery request received): invalid room/group { vgroupId : "
                                     + shownGroup(vGroupID) + ", userId : " + KorvoLog::userData(userId) + " }";
        return;
    }
    processRoomRecoveryRequest(convo, userId, appIdHash);
}

void KorvoMsgSubscriber::processRoomRecoveryRequest(KorvoConvo *convo, const QString &userId,
                                                    const QString &appIdHash)
{
    if (!convo)
        return;
    // Only a room state that can describe its events answers; the in-memory
    // fallback knows none and counts as invalid.
    const auto *recovery = dynamic_cast<const KorvoConvoRoomRecovery *>(&convo->roomState());
    if (!recovery || !convo->hasValidRoomStateEvents()) {
        qWarning() << "ROOM STATE: Invalid local room state data.";
        return;
    }
    const KorvoUserSession *users = KorvoUserValidationBase::userSession();
    MessageBody_Control_StateRecoveryResponse held;
    recovery->fillRecoveryResponse(&held);
    QList<SyncMsgEvent> records;
    for (const MessageBody_Control_StateRecoveryResponse_MsgInfo &info : held.responses())
        records.append(SyncMsgEvent::fromMsgInfo(info));
    KorvoGroupControlSyncRecoveryRsp response(users, records);

    KorvoUser *requester = KorvoUser::userForAlias(userId, users);
    if (!requester) {
        qWarning() << "ROOM STATE: Could not find recipient user " + KorvoLog::userData(userId)
                          + " to dispatch Recovery Response.";
        return;
    }
    qInfo() << "ROOM STATE: Recovery request received "
            << roomText(convo) + ", senderUserId : " + shownUser(requester) + ", senderAppId : "
                   + shownHash(appIdHash) + " }";
    if (!m_sendPath) {
        qCritical().noquote() << "KORVO MSG SUBSCRIBER: Send Failed, no send path.";
        return;
    }
    // The answer goes to the asking device only.
    QList<KorvoSendContext::AppsForUser> recipients;
    recipients.append({requester, appIdHash.isEmpty() ? QStringList() : QStringList{appIdHash}});
    response.setHidden(false);
    auto *context = new KorvoSendContext(m_sendPath->sessionFor(convo), kRecoveryResponseType, convo,
                                         response.messageBody, QString(), nullptr, recipients);
    connect(context, &KorvoSendContext::signalRequestCompleted, this, &KorvoMsgSubscriber::releaseControlContext,
            Qt::QueuedConnection);
    m_sendPath->submitSendContext(context, 0);
}

void KorvoMsgSubscriber::roomRecoveryResponseDone(KorvoSendContext *context)
{
    if (!context)
        return;
    KorvoConvo *convo = context->convo;
    if (convo && !context->sendToApps.isEmpty() && context->sendToApps.first().first) {
        const KorvoSendContext::AppsForUser &recipient = context->sendToApps.first();
        qInfo() << "ROOM STATE: Recovery response sent "
                << roomText(convo) + ", recipientUserId : " + shownUser(recipient.first)
                       + ", recipientAppId : " + shownHash(recipient.second.value(0)) + " }";
    }
    releaseControlContext(context);
}

// ---- received requests and responses ----

QString KorvoMsgSubscriber::requestingUserId(const KorvoMessage &msg)
{
    auto *user = qobject_cast<KorvoUser *>(msg.senderUser.data());
    if (!user && !msg.senderUserID.isEmpty())
        user = qobject_cast<KorvoUser *>(KorvoDBCaches::userList()->findItem(msg.senderUserID));
    return user ? user->userId() : QString();
}

QString KorvoMsgSubscriber::requestingAppIdHash(const KorvoMessage &msg)
{
    // Without its device record the message answers "0", which names no
    // device: the answer would reach nobody.
    if (msg.senderApp)
        return msg.senderAppIdHash();
    return msg.senderAppID;
}

bool KorvoMsgSubscriber::processRecoveryControl(KorvoMessage *msg)
{
    if (!msg || !isRecoveryControlType(msg->type))
        return true;
    // A record whose body is not parsed yet is read from its stored bytes.
    MessageBody parsed;
    const MessageBody *body = msg->bodyParsed ? msg->messageBody.get() : nullptr;
    if (!body || body->content_case() == MessageBody::CONTENT_NOT_SET)
        body = MessageBodyCodec::parse(msg->bodyData, &parsed) ? &parsed : nullptr;
    std::unique_ptr<KorvoControlMessage> control(
        body ? KorvoControlMessage::fromMessageBody(*body, msg->vGroupID, KorvoUserValidationBase::userSession())
             : nullptr);
    if (!control) {
        qDebug() << "ALLOCATION FAILURE: Failed to create control message, aborting processing.";
        return false;
    }
    // The routing's room-state check went by the message type: a body of the
    // other kind is not taken.
    const int expected = msg->type == 4006 ? int(ControlKinds::RecoveryRequest) : int(ControlKinds::RecoveryResponse);
    if (control->ctlMsgType != expected) {
        qWarning().noquote() << "ROOM STATE: recovery message ignored, its body is of another kind.";
        return true;
    }
    switch (control->ctlMsgType) {
    case ControlKinds::RecoveryRequest:
        // Checked and queued under one lock, so a drain running on the GUI
        // thread cannot lose it.
        if (!queueRecvRecoveryRequestIfQueuing(msg->vGroupID, requestingAppIdHash(*msg), requestingUserId(*msg)))
            recoveryRequestReceived(msg->vGroupID, requestingUserId(*msg), requestingAppIdHash(*msg));
        break;
    case ControlKinds::RecoveryResponse:
        recoveryResponseReceived(msg->vGroupID, requestingUserId(*msg),
                                 *static_cast<const KorvoGroupControlSyncRecoveryRsp *>(control.get()));
        break;
    default:
        break;
    }
    return true;
}

// ---- asking side: the answer ----

bool KorvoMsgSubscriber::recoveryResponseReceived(const QString &vGroupID, const QString &userId,
                                                  const KorvoGroupControlSyncRecoveryRsp &response)
{
    const QString shown = shownGroup(vGroupID);
    if (KorvoConvo::convoTypeForVGroupID(vGroupID) == KorvoConvo::OneToOne) {
        qInfo().noquote() << "ROOM STATE (room recovery response received): ignored, not room/group { vgroupId: "
                                 + shown + " }";
        return false;
    }
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (convo && roomStateSynced(convo)) {
        qInfo().noquote()
            << "ROOM STATE (room recovery response received): ignored, room/group already synced { vgroupId: "
                   + shown + " }";
        return false;
    }
    // An unsynced room holds no event, so there is no first event time.
    const qint64 lastSyncedTime = 0;
    qInfo().noquote() << "ROOM STATE (room recovery response received): { vgroupId: " + shown + ", roomName: "
                             + (convo ? KorvoLog::userData(convo->title()) : QStringLiteral("<convo not found>"))
                             + ", sender: " + KorvoLog::userData(userId)
                             + ", lastSyncedTime: " + QString::number(lastSyncedTime) + " }";

    for (const SyncMsgEvent &record : response.responses) {
        if (record.isValid())
            continue;
        qCritical().noquote()
            << "ROOM STATE (room recovery response received): bad message event { recipientUserId: "
                   + KorvoLog::userData(userId) + ", senderUserIdHash: " + shownHash(record.senderUserID)
                   + ", senderAppIdHash: " + shownHash(record.senderAppID) + ", msgId: " + shownHash(record.msgID)
                   + ", msgKey: "
                   + (KorvoLog::redactUserData() ? QStringLiteral("<redacted>")
                                                 : QString::fromLatin1(record.msgKey.toHex()))
                   + ", msgType: " + QString::number(record.msgType)
                   + ", msgTimestamp: " + QString::number(record.msgTimestamp) + " }";
        return false;
    }
    // The replay needs the room's session; a room that is gone gets none.
    if (!convo)
        return false;
    if (!m_recoveryReplay) {
        qWarning().noquote() << "ROOM STATE: Recovery response not replayed, nothing fetches its messages.";
        return false;
    }

    // Leaves go last, so the members they remove were added first.
    QList<KorvoInbox *> ordered;
    int n = 0;
    for (const SyncMsgEvent &record : response.responses) {
        KorvoInbox *message = m_recoveryReplay->recoverMessage(record, vGroupID, convo);
        if (!message) {
            qCritical() << "ROOM STATE: Could not recover message event.";
            continue;
        }
        qInfo() << "ROOM STATE: Recovery response message #" + QString::number(n) + " : "
                       + KorvoMessage::msgTypeToString(record.msgType);
        if (record.msgType == kLeaveType)
            ordered.append(message);
        else
            ordered.prepend(message);
        ++n;
    }
    if (ordered.isEmpty())
        return false;
    m_recoveryReplay->downloadRecovered(convo, ordered, kNormalDownload);
    return true;
}

// ---- queues ----

void KorvoMsgSubscriber::enableRecoveryRequestQueue()
{
    qDebug() << "Enabling queuing of recovery requests";
    setQueueRecoveryRequests(true);
}

void KorvoMsgSubscriber::disableRecoveryRequestQueue()
{
    qDebug() << "Disabling queuing of recovery requests";
    RecvRecoveryQueue recv;
    QSet<QString> send;
    drainRecoveryQueues(recv, send);
}

void KorvoMsgSubscriber::processQueuedRecoveryRequests(KorvoSession *session, double messagesPerSecond)
{
    Q_UNUSED(session);
    Q_UNUSED(messagesPerSecond);
    // Taken and switched off under one lock: whatever arrives afterwards is
    // handled at once by its receiver.
    RecvRecoveryQueue recv;
    QSet<QString> send;
    drainRecoveryQueues(recv, send);
    qInfo().noquote() << "There are " + QString::number(recv.size())
                             + " queued RECV Recovery/RoomKey Requests that will now be processed";
    for (auto it = recv.cbegin(); it != recv.cend(); ++it) {
        if (KorvoConvo::convoForVGroupID(it.key().first))
            recoveryRequestReceived(it.key().first, it.value(), it.key().second);
    }
    qInfo().noquote() << "There are " + QString::number(send.size())
                             + " queued SEND Recovery/RoomKey Requests that will now be processed";
    for (const QString &vGroupID : std::as_const(send)) {
        if (const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID))
            sendRoomRecoveryRequest(convo);
    }
    qDebug() << "Disabling queuing of recovery requests";
}

} // namespace KorvoCore
