#pragma once

#include "messageservice/KorvoMsgSubscriber.h"
#include "messaging/KorvoOneToOneControlTarget.h"

#include <QJsonObject>

namespace KorvoCore {

class KorvoOneToOneHost;
class KorvoUserValidateUpdate;

// The manager of one-to-one conversations (direct messages). It starts a
// direct message with another user once the server validated that user,
// applies the control messages of direct messages (received ones, and the
// user's own once the server confirmed them), deletes a direct message
// locally when it is removed, and clears a direct message's key
// verification state on request. Lives on the GUI thread; processInbox,
// processSentControlMessage and the convoRemoved they call run on the commit
// thread.
class KorvoOneToOneMgr : public KorvoMsgSubscriber, public KorvoOneToOneControlTarget
{
    Q_OBJECT

public:
    // Parameter keys of the validation context that carries a creation.
    enum CreateKey { MemberKey = 8, TtlKey = 10, BorKey = 18, IsMlsKey = 45 };

    // Failure codes of a creation (signalCreationFailure).
    enum CreateFailure {
        UserNotMigrated = 51,
        FederationNotPermitted = 67,
        ValidationFailed = 2009,
        UserNotFound = 2010,
        CreationFailed = 2011,
    };

    KorvoOneToOneMgr(KorvoSubscriberSendPath *sendPath, KorvoConvoBackupScheduler *backups,
                     KorvoOneToOneHost *host);
    ~KorvoOneToOneMgr() override;

    // Direct messages only (type 0), and only the control types that apply
    // to them; the sending device does not matter. While it stands in for
    // the room manager (isRecoveryStandIn) also the recovery requests and
    // responses of rooms and groups.
    bool acceptsMessage(int convoType, int msgType, bool isFromSelf) override;
    bool processInbox(KorvoMessage *msg) override;
    void convoRemoved(const QString &vGroupID, bool byUser, KorvoUser *user) override;
    void onRecvDeleteMessage(KorvoUser *sender, KorvoGroupControlDeleteMessage *message) override;
    void onRecvMessageAttributes(KorvoUser *sender, KorvoGroupControlMessageAttributes *message) override;
    void onRecvModifyPrivateProperty(KorvoUser *sender, const QString &vGroupID,
                                     KorvoGroupControlModifyPrivateProperty *message,
                                     const ConvoPrivateProperties &properties) override;
    void onRecvModifyNotificationInfo(KorvoUser *sender, const QString &vGroupID,
                                      KorvoGroupControlModifyNotificationInfo *message,
                                      const NotificationInfo &info) override;
    // The user's own control message into a direct message, once the server
    // confirmed it. False only when no control message can be read from it.
    bool processSentControlMessage(KorvoMessage *outbox);

public slots:
    // Finds the member among the known users; false (failure 2010) when
    // there is none, else true once the validation is submitted.
    bool createOneToOne(KorvoCore::KorvoSession *session, const QString &member, int ttl, int bor);
    bool createOneToOne(KorvoCore::KorvoSession *session, KorvoCore::KorvoUser *user, const QString &member,
                        int ttl, int bor, const QJsonObject &forwardMsgInfo = QJsonObject());
    void slotCreateOneToOneUserCheckComplete(KorvoCore::KorvoUserValidateUpdate *context);
    void slotClearVerifyState(const QString &vGroupID);

signals:
    // A direct message exists for the requested user, found or new.
    void oneToOneCreated(const QString &vGroupID);
    // The MLS service is to create the direct message (migrating from
    // migrateFrom when it is not empty).
    void signalChatCreateDm(KorvoCore::KorvoUser *member, int ttl, int bor, const QString &migrateFrom);
    // A message to forward into the new direct message; "targetVGroupId"
    // names it. Unconnected: nothing is forwarded.
    void signalForwardMessageRequested(const QJsonObject &forwardMsgInfo);

protected:
    void dropScheduledResends(KorvoConvo *convo) override;

private:
    bool startCreation(KorvoSession *session, KorvoUser *user, const QString &member, int ttl, int bor,
                       const QJsonObject *forwardMsgInfo);
    void failCreation(int errorCode, const QString &user);
    void finishCreation(KorvoUserValidateUpdate *context);
    bool applyControl(KorvoMessage *msg, bool sentByUser);

    KorvoOneToOneHost *m_host = nullptr;
};

} // namespace KorvoCore
