#pragma once

#include "messaging/KorvoComposeCtx.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class MessageBody;

namespace KorvoCore {

class KorvoApp;
class KorvoConvo;
class KorvoMessage;
class KorvoOutbox;
class KorvoSendEnvironment;
class KorvoSession;
class KorvoUser;

// One outgoing message or control message on its way to the server. It is
// first the user validation of its recipients (request type 6), then the
// message send (type 1): the send thread encrypts it for the validated
// devices and hands it to the switchboard, whose confirmation the commit
// thread applies with finishSend. Owns its compose context. Lives on one
// thread at a time, handed on by queued signals; its creator's completion
// slot releases it unless keepForResend is set.
class KorvoSendContext : public KorvoUserValidateUpdate
{
    Q_OBJECT

public:
    // The kind of send reported with an outbox completion; the creators pick
    // it and it travels unchanged (parameter keySubType).
    enum SendMsgSubType : int {
        LocationMessage = 0,  // also the completion of a live-location edit
        FileMessage = 1,
        ReactionEdit = 2,
        LiveLocationEdit = 3, // stored only; reported as LocationMessage
        LinkPreview = 4,
        ContentEdit = 5,      // text content or file caption edit
        TextMessage = 6,      // also forwards and the data-retention message
    };
    Q_ENUM(SendMsgSubType)

    // Keys of `parameters` that creators set and the send path reads.
    static constexpr int keyMlsTtl = 10;
    static constexpr int keyControlObject = 30;
    static constexpr int keyMessage = 32;        // KorvoMessage* as a meta-type value
    static constexpr int keyMlsBor = 18;
    static constexpr int keyRoomRecord = 42;
    static constexpr int keySubType = 43;
    static constexpr int keyUserDataTag = 44;
    static constexpr int keyRoomConvoFlag = 45;
    static constexpr int keyForwardInfo = 50;

    static constexpr int messageSendRequestType = 1;

    // Send states.
    enum SendState : int { StateNew = 0, StateValidating = 1, StateValidated = 2, StateDone = 4, StateFailed = 5 };

    using AppsForUser = QPair<KorvoUser *, QStringList>;

    // A new message of an existing conversation. An empty explicit list sends
    // to the conversation's members and the signed-in user.
    KorvoSendContext(KorvoSession *session, int messageType, KorvoConvo *convo, const MessageBody &body,
                     const QString &botCommand, KorvoUser *botUser, const QList<KorvoUser *> &explicitRecipients,
                     const QList<KorvoUser *> &addedMembers, bool hidden);
    // The same, narrowed to the named devices of the listed users.
    KorvoSendContext(KorvoSession *session, int messageType, KorvoConvo *convo, const MessageBody &body,
                     const QString &botCommand, KorvoUser *botUser, const QList<AppsForUser> &sendToApps);
    // The first message of a room or group being created.
    KorvoSendContext(KorvoSession *session, const QString &vGroupID, int messageType,
                     const QList<KorvoUser *> &members, const QList<KorvoUser *> &moderators, qint64 ttl,
                     qint64 bor, const MessageBody &body, bool isMls);
    // A resend of a stored outbox message (to every recipient when the list
    // is empty).
    KorvoSendContext(KorvoSession *session, KorvoMessage *stored, const QString &botCommand, KorvoUser *botUser,
                     const QList<KorvoUser *> &explicitRecipients);
    // An MLS direct message being created with the other user.
    KorvoSendContext(KorvoSession *session, KorvoUser *other, qint64 ttl, qint64 bor);
    ~KorvoSendContext() override;

    // Installed by the runtime; not owned (null: the fallbacks of
    // KorvoSendEnvironment).
    static void setEnvironment(const KorvoSendEnvironment *environment);
    static const KorvoSendEnvironment *environment();

    // --- The road of a send ---
    int encodeMessage();
    void setSendResult(int statusCode, const QString &text, int resultCode, bool leavePending);
    void setSendState(int state, bool leavePending);
    void markSendComplete();
    void finishSend(bool touchRecipients);
    void setSendConfirmation(const QString &messageId, quint64 timestamp, int errorCode, const QString &errorText,
                             quint64 clientMsn, quint64 serverMsn, bool forcedByGap);
    void setMlsSendConfirmation(const QString &messageId, quint64 timestamp, int errorCode,
                                const QString &errorText, quint64 serverMsn);
    quint64 clientMsn() const;
    void setClientMsn(quint64 msn);
    void setRecipients(const QString &vGroupID, const QList<KorvoUser *> &users);
    void refreshRecipients();
    void downgradeToLegacySend(KorvoConvo *convo, const QString &vGroupID);
    void refreshBody();
    void setVGroupID(const QString &id);
    // The outbox record of the compose context; null without one.
    KorvoOutbox *outbox() const;

    // --- Validation-response operations of the send thread ---
    void addErrorToOutbox(int code, const QString &text);
    void addExcludedUser(KorvoUser *user);
    bool isAddedMember(KorvoUser *user) const;
    QList<KorvoApp *> sendAppsForUser(KorvoUser *user);
    QList<KorvoApp *> validatedAppsForUser(const QString &serverIdHash);
    void deleteNodesForUser(KorvoUser *user);
    void recordValidationErrors();
    bool hasValidationError() const;
    int validationErrorCode() const;

    // A slash command addressed to a bot ("/cmd@botname"), for rooms and
    // groups; both outputs stay empty when there is none or the bot is
    // unknown.
    static void parseBotCommand(const QString &text, QString *command, KorvoUser **botUser);

    // --- The process-wide pending and kept lists ---
    static void addPendingRequest(KorvoSendContext *context);
    static void removePendingRequest(KorvoSendContext *context);
    static void clearPendingRequests();
    static QList<KorvoSendContext *> pendingRequests();
    static QList<KorvoSendContext *> keptRequests();

    // --- Request context steps ---
    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

    int messageType = 0;
    int convoType = 0;
    KorvoConvo *convo = nullptr; // not owned
    std::unique_ptr<KorvoComposeCtx> composeCtx;
    QList<KorvoUser *> explicitRecipients;
    QList<AppsForUser> sendToApps;
    bool isResend = false;
    bool ownsPrevalidatedKeys = false;
    std::unique_ptr<MessageBody> body;
    QList<KorvoUser *> members;
    QList<KorvoUser *> moderators;
    QHash<qint32, QByteArray> memberKeys;
    QList<KorvoUser *> addedMembers;
    int sendState = StateNew;
    int failedRecipientCount = 0;
    QString serverMessageId;
    quint64 serverTimestamp = 0;
    int confirmErrorCode = 0;
    QString confirmErrorText;
    QString botCommand;
    KorvoUser *botUser = nullptr;
    int deviceTotal = 0;
    bool isMessageSend = false;
    bool keepForResend = false;
    bool suppressCompletion = false;
    bool isMls = false;
    bool skipMlsUpgrade = false;
    bool isForward = false;
    // A user the server reports unauthorized (76) is left out only when set.
    bool unauthorizedUsersEnforced = false;
    // The recipients whose signing keys are known locally are the base's
    // pinnedSigningKeys (server id hash, key).

signals:
    void signalRequestCompleted(KorvoCore::KorvoSendContext *context);

private:
    enum class Form { General, SendToApps, NewConversation };

    void initCommon();
    void takeConvo(KorvoConvo *c);
    void makeCompose();
    void limitExpiry(Form form);
    void buildBody(Form form, bool hidden);
    void snapshotMemberKeys();
    bool isValidationTarget(KorvoUser *user);
    QList<KorvoComposeCtx::Recipient> recipientRecords() const;
    void recordOnOutbox(int code, const QString &text);
    void reapKeptRequests();
    void applyServerInfo();
    bool takeConfirmation(const QString &messageId, quint64 timestamp, int errorCode, const QString &text,
                          quint64 serverMsn);
    void setRoomRecordId(const QString &id);

    QPointer<KorvoConvo> m_convoGuard;
};

} // namespace KorvoCore
