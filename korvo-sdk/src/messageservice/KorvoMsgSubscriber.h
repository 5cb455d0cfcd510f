#pragma once

#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <atomic>

#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoMessageFieldRecord.h"

class ConvoPrivateProperties;
class NotificationInfo;

namespace KorvoCore {

class KorvoControlMessage;
class KorvoGroupControlDeleteMessage;
class KorvoGroupControlMessageAttributes;
class KorvoGroupControlModifyNotificationInfo;
class KorvoGroupControlModifyPrivateProperty;
class KorvoGroupControlSyncRecoveryRsp;
class KorvoRoomRecoveryReplay;
class KorvoConvo;
class KorvoConvoBackupScheduler;
class KorvoMessage;
class KorvoOutbox;
class KorvoSession;
class KorvoSubscriberSendPath;
class KorvoUser;
class KorvoUserSession;

// The base of the per-kind message managers. Inbound, the routing offers
// every committed message to each registered manager through acceptsMessage
// and processInbox, on the message service's commit thread. Outbound, each
// kind has a start slot (on the caller's thread) and a completion slot (on
// the GUI thread after a local failure, on the commit thread after the
// server's confirmation); both roads give the same result. Managers live on
// the GUI thread and are made without a parent.
class KorvoMsgSubscriber : public QObject
{
    Q_OBJECT

public:
    // Parameter keys of a send context that the base and the text kind use.
    enum ParamKey {
        ExtraObjectKey = 30,  // untyped pointer handed to sendControlMessage
        SendSubTypeKey = 43,  // the send sub-type
        UserDataTagKey = 44,  // the caller's tag, echoed on completion
        ForwardInfoKey = 50,  // the forward information of a forwarded message
        ConvoIdKey = 1,       // the vGroupID of a conversation being deleted
    };

    // Received room recovery requests, one per (vGroupID, sender app id hash),
    // valued by the sender's user id.
    using RecvRecoveryQueue = QMap<QPair<QString, QString>, QString>;

    // Either interface may be null: control messages are then only logged as
    // unsent and backups are not scheduled.
    KorvoMsgSubscriber(KorvoSubscriberSendPath *sendPath, KorvoConvoBackupScheduler *backups);
    ~KorvoMsgSubscriber() override;

    virtual void initialize();
    // isFromSelf: the signed-in user sent the message from another device.
    virtual bool acceptsMessage(int convoType, int msgType, bool isFromSelf) = 0;
    // false reports a failure; the routing logs it and goes on.
    virtual bool processInbox(KorvoMessage *msg) = 0;
    virtual void convoRemoved(const QString &vGroupID, bool isLocal, KorvoUser *sender);

    // Receive handlers of the control messages that delete or recall
    // messages and carry the user's own settings. The sender was checked by
    // the caller. Until the kinds that apply them exist they only log.
    virtual void onRecvDeleteMessage(KorvoUser *sender, KorvoGroupControlDeleteMessage *message);
    virtual void onRecvMessageAttributes(KorvoUser *sender, KorvoGroupControlMessageAttributes *message);
    virtual void onRecvModifyPrivateProperty(KorvoUser *sender, const QString &vGroupID,
                                             KorvoGroupControlModifyPrivateProperty *message,
                                             const ConvoPrivateProperties &properties);
    virtual void onRecvModifyNotificationInfo(KorvoUser *sender, const QString &vGroupID,
                                              KorvoGroupControlModifyNotificationInfo *message,
                                              const NotificationInfo &info);

    // The message type a control message travels under; 0 for kinds that are
    // never sent on their own.
    static int msgTypeForCtlMsgType(const KorvoControlMessage &ctlMsg);

    // Sends a prepared control message to convo. Logs at critical level and
    // sends nothing when the message is not valid or convo is null. A send
    // that ends locally comes back to releaseControlContext, so a failed
    // control message does not leak its context.
    void sendControlMessage(KorvoControlMessage *ctlMsg, KorvoConvo *convo, void *extra = nullptr);
    void scheduleConvoBackup(const KorvoUserSession *session);

    // Room recovery queues. They are filled on the commit thread and drained
    // on the GUI thread, so every access holds one mutex.
    void queueRecvRecoveryRequest(const QString &vGroupID, const KorvoMessage &msg);
    void queueRecvRecoveryRequest(const QString &vGroupID, const QString &senderAppIdHash,
                                  const QString &senderUserId);
    // Adds vGroupID to the send queue when queuing is on; false (nothing
    // queued) when the request must go out now. Checked and queued under one
    // lock, so a drain cannot slip in between.
    bool queueSendRecoveryRequestIfQueuing(const QString &vGroupID);
    // The same for a received request: queued when queuing is on, false
    // (nothing queued) when it must be answered now.
    bool queueRecvRecoveryRequestIfQueuing(const QString &vGroupID, const QString &senderAppIdHash,
                                           const QString &senderUserId);
    bool isQueuingRecoveryRequests() const;
    void setQueueRecoveryRequests(bool on);
    // Takes both queues and turns queuing off, in one step.
    void drainRecoveryQueues(RecvRecoveryQueue &recv, QSet<QString> &send);
    RecvRecoveryQueue queuedRecvRecoveryRequests() const;
    QSet<QString> queuedSendRecoveryRequests() const;

    // Room recovery between members. The room manager does this work; until
    // it exists another registered manager stands in for it (see
    // KorvoMsgSubscriberMgr::recoveryMgr).
    //
    // Sends a recovery request to the room's members and stamps the
    // conversation's lastRecoverTimestamp with the application clock.
    void sendRoomRecoveryRequest(KorvoConvo *convo);
    // A recovery request from userId's device appIdHash for vGroupID.
    void recoveryRequestReceived(const QString &vGroupID, const QString &userId, const QString &appIdHash);
    // Answers a request; only a room state that can describe its events
    // answers.
    void processRoomRecoveryRequest(KorvoConvo *convo, const QString &userId, const QString &appIdHash);
    // Checks a response and, when every record is valid, fetches the messages
    // it names again, leaves last. True when messages went to the download.
    bool recoveryResponseReceived(const QString &vGroupID, const QString &userId,
                                  const KorvoGroupControlSyncRecoveryRsp &response);
    // Not owned; null: responses are not replayed.
    void setRecoveryReplay(KorvoRoomRecoveryReplay *replay) { m_recoveryReplay = replay; }

    // A received recovery request (4006) or response (4007) that the routing
    // accepted: a request is queued while queuing is on, else answered; a
    // response is checked and replayed. False only when no control message
    // can be read from it.
    bool processRecoveryControl(KorvoMessage *msg);
    static bool isRecoveryControlType(int msgType) { return msgType == 4006 || msgType == 4007; }
    // Set by the registry on the manager that stands in for the room manager
    // in room recovery; read on the commit thread.
    void setRecoveryStandIn(bool standsIn) { m_recoveryStandIn.store(standsIn); }
    bool isRecoveryStandIn() const { return m_recoveryStandIn.load(); }

public slots:
    // The server confirmed a sent recovery request (4006).
    void roomRecoveryRequestDone(KorvoCore::KorvoSendContext *context);
    // The server confirmed a sent recovery response (4007).
    void roomRecoveryResponseDone(KorvoCore::KorvoSendContext *context);
    void enableRecoveryRequestQueue();
    void disableRecoveryRequestQueue();
    // Handles both queues at once, then turns queuing off. Neither argument
    // is used; they match the message service's end-of-download signal.
    void processQueuedRecoveryRequests(KorvoCore::KorvoSession *session = nullptr, double messagesPerSecond = 0);

public slots:
    // Text: a new message (1000) or, when the metadata marks an edit, the
    // new content of an earlier one (9000). Unknown vGroupID: nothing.
    void textMessageStart(const QString &vGroupID, const QString &msgText,
                          const KorvoCore::KorvoMessageFieldRecord &msgMetaData, const QString &userDataTag = QString());
    void textMessageStart(KorvoCore::KorvoConvo *convo, const QString &msgText,
                          const KorvoCore::KorvoMessageFieldRecord &msgMetaData, const QString &userDataTag = QString());
    void textMessageDone(KorvoCore::KorvoSendContext *context);
    // The completion by outbox record, when a confirmation matched no context.
    void textOutboxComplete(KorvoCore::KorvoOutbox *outbox, bool isSuccess, const QString &errorString,
                            const QString &userDataTag);
    // Sends the comment that goes with a forwarded message; the forward kind
    // fills it in.
    virtual void sendForwardMessageComment(KorvoCore::KorvoSession *session, const QJsonObject &forwardMessageInfo);
    // Releases a control message's context unless it is kept for a resend.
    void releaseControlContext(KorvoCore::KorvoSendContext *context);
    // Deletes a conversation: a one-to-one conversation or a group without
    // members on the user's own devices, a room for every member. False for
    // an unknown vGroupID, and for a group with members (it is left, which
    // is the room manager's to do). The conversation goes once the server
    // confirmed the deletion (deleteConvoDone).
    bool deleteConvoStart(const QString &vGroupID);
    void deleteConvoStart(KorvoCore::KorvoConvo *convo);
    void deleteConvoDone(KorvoCore::KorvoSendContext *context);

signals:
    void signalError(const QString &errorMsg, const QString &detail, const QJsonObject &errorInfo);
    void signalCreationFailure(qint32 errorCode, const QString &user, const QJsonObject &errorInfo);
    void signalOutboxSendComplete(KorvoCore::KorvoOutbox *outbox, KorvoCore::KorvoSendContext::SendMsgSubType msgSubType,
                                  bool isSuccess,
                                  const QString &errorString, const QString &userDataTag);
    void signalEditReactionStatus(bool status);

protected:
    KorvoSubscriberSendPath *sendPath() const { return m_sendPath; }
    // Applies a sent text edit to the message it replaces before the
    // completion is reported; the edit manager does the work.
    virtual void applySentTextEdit(KorvoOutbox *outbox);
    // Drops the automatic resends scheduled for a conversation being
    // deleted; nothing here.
    virtual void dropScheduledResends(KorvoConvo *convo);

private:
    // Who sent a received recovery request: the sender's user id (not the
    // local hash the message keeps), empty when the sender is not known; and
    // the sending device's app id hash, from the stored field when the
    // device record is not loaded.
    static QString requestingUserId(const KorvoMessage &msg);
    static QString requestingAppIdHash(const KorvoMessage &msg);

    // The bot command at the start of a room text ("/cmd@bot"), when the bot
    // is a cached user.
    static void findBotCommand(const QString &text, QString &command, KorvoUser *&botUser);
    // Sub-type and edit application shared by both text completions.
    KorvoSendContext::SendMsgSubType completeTextOutbox(KorvoOutbox *outbox);

    KorvoSubscriberSendPath *m_sendPath = nullptr;
    KorvoConvoBackupScheduler *m_backups = nullptr;
    KorvoRoomRecoveryReplay *m_recoveryReplay = nullptr;

    mutable QMutex m_recoveryLock;
    RecvRecoveryQueue m_queuedRecvRecoveryRequests;
    QSet<QString> m_queuedSendRecoveryRequests;
    bool m_queueRecoveryRequests = true;
    std::atomic<bool> m_recoveryStandIn{false};
};

} // namespace KorvoCore
