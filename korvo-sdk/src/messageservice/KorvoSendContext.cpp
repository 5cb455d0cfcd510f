#include "messageservice/KorvoSendContext.h"

#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoOutbox.h"
#include "MessageBody.pb.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

namespace KorvoCore {

namespace {

// The send contexts in flight on the legacy path and those kept for the
// resend manager; one mutex guards both.
struct SendLists
{
    QMutex mutex;
    QList<KorvoSendContext *> pending;
    QList<KorvoSendContext *> kept;
};

SendLists &sendLists()
{
    static SendLists lists;
    return lists;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

KorvoSendContext::KorvoSendContext(KorvoSession *session, int messageType, KorvoConvo *convo,
                                   const MessageBody &body, const QString &botCommand, KorvoUser *botUser,
                                   const QList<KorvoUser *> &explicitRecipients,
                                   const QList<KorvoUser *> &addedMembers, bool)
    : KorvoUserValidateUpdate(session, {}, false, false, nowMs(), messageSendRequestType)
    , messageType(messageType)
    , convo(convo)
    , explicitRecipients(explicitRecipients)
    , body(std::make_unique<MessageBody>(body))
    , addedMembers(addedMembers)
    , botCommand(botCommand)
    , botUser(botUser)
    , isMessageSend(true)
{
}

KorvoSendContext::KorvoSendContext(KorvoSession *session, int messageType, KorvoConvo *convo,
                                   const MessageBody &body, const QString &botCommand, KorvoUser *botUser,
                                   const QList<AppsForUser> &sendToApps)
    : KorvoUserValidateUpdate(session, {}, false, false, nowMs(), messageSendRequestType)
    , messageType(messageType)
    , convo(convo)
    , sendToApps(sendToApps)
    , body(std::make_unique<MessageBody>(body))
    , botCommand(botCommand)
    , botUser(botUser)
    , isMessageSend(true)
{
}

KorvoSendContext::KorvoSendContext(KorvoSession *session, const QString &vGroupID, int messageType,
                                   const QList<KorvoUser *> &members, const QList<KorvoUser *> &moderators,
                                   qint64, qint64, const MessageBody &body, bool isMls)
    : KorvoUserValidateUpdate(session, {}, false, false, nowMs(), messageSendRequestType)
    , messageType(messageType)
    , body(std::make_unique<MessageBody>(body))
    , members(members)
    , moderators(moderators)
    , isMessageSend(true)
    , isMls(isMls)
{
    this->vGroupID = vGroupID;
}

KorvoSendContext::KorvoSendContext(KorvoSession *session, KorvoMessage *, const QString &botCommand,
                                   KorvoUser *botUser, const QList<KorvoUser *> &explicitRecipients)
    : KorvoUserValidateUpdate(session, {}, false, false, nowMs(), messageSendRequestType)
    , explicitRecipients(explicitRecipients)
    , isResend(true)
    , botCommand(botCommand)
    , botUser(botUser)
    , isMessageSend(true)
{
}

KorvoSendContext::KorvoSendContext(KorvoSession *session, KorvoUser *other, qint64 ttl, qint64 bor)
    : KorvoUserValidateUpdate(session, {}, false, false, nowMs(), messageSendRequestType)
    , messageType(4000)
    , members{other}
    , isMessageSend(true)
    , isMls(true)
{
    parameters.insert(keyMlsTtl, ttl);
    parameters.insert(keyMlsBor, bor);
}

KorvoSendContext::~KorvoSendContext()
{
    // A context its creator deleted must not stay behind in either list.
    SendLists &lists = sendLists();
    QMutexLocker locker(&lists.mutex);
    lists.pending.removeAll(this);
    lists.kept.removeAll(this);
}

int KorvoSendContext::encodeMessage()
{
    return 0;
}

void KorvoSendContext::setSendResult(int statusCode, const QString &text, int resultCode, bool leavePending)
{
    if (errorText.isEmpty())
        errorText = text;
    apiStatus = statusCode;
    result = resultCode;
    setSendState(StateFailed, leavePending);
}

void KorvoSendContext::setSendState(int state, bool leavePending)
{
    sendState = state;
    if ((state == StateDone || state == StateFailed) && leavePending)
        removePendingRequest(this);
}

void KorvoSendContext::markSendComplete()
{
    result = 1;
    setSendState(StateDone, true);
}

void KorvoSendContext::finishSend(bool) {}

void KorvoSendContext::setSendConfirmation(const QString &messageId, quint64 timestamp, int errorCode,
                                           const QString &text, quint64, quint64, bool)
{
    serverMessageId = messageId;
    serverTimestamp = timestamp;
    confirmErrorCode = errorCode;
    confirmErrorText = text;
}

void KorvoSendContext::setMlsSendConfirmation(const QString &messageId, quint64 timestamp, int errorCode,
                                              const QString &text, quint64)
{
    serverMessageId = messageId;
    serverTimestamp = timestamp;
    confirmErrorCode = errorCode;
    confirmErrorText = text;
}

quint64 KorvoSendContext::clientMsn() const
{
    return 0;
}

void KorvoSendContext::setClientMsn(quint64) {}

void KorvoSendContext::setRecipients(const QString &, const QList<KorvoUser *> &) {}

void KorvoSendContext::refreshRecipients() {}

void KorvoSendContext::downgradeToLegacySend(KorvoConvo *, const QString &) {}

void KorvoSendContext::refreshBody() {}

void KorvoSendContext::setVGroupID(const QString &id)
{
    vGroupID = id;
}

KorvoOutbox *KorvoSendContext::outbox() const
{
    return composeCtx ? composeCtx->outbox : nullptr;
}

void KorvoSendContext::addErrorToOutbox(int, const QString &)
{
    sendState = StateFailed;
}

void KorvoSendContext::addExcludedUser(KorvoUser *) {}

bool KorvoSendContext::isAddedMember(KorvoUser *user) const
{
    return messageType == 4002 && addedMembers.contains(user);
}

QList<KorvoApp *> KorvoSendContext::sendAppsForUser(KorvoUser *)
{
    return {};
}

QList<KorvoApp *> KorvoSendContext::validatedAppsForUser(const QString &)
{
    return {};
}

void KorvoSendContext::deleteNodesForUser(KorvoUser *) {}

void KorvoSendContext::recordValidationErrors() {}

bool KorvoSendContext::hasValidationError() const
{
    return validationErrorCode() != 0;
}

int KorvoSendContext::validationErrorCode() const
{
    return 0;
}

void KorvoSendContext::parseBotCommand(const QString &, QString *command, KorvoUser **user)
{
    if (command)
        command->clear();
    if (user)
        *user = nullptr;
}

void KorvoSendContext::addPendingRequest(KorvoSendContext *context)
{
    SendLists &lists = sendLists();
    QMutexLocker locker(&lists.mutex);
    lists.pending.append(context);
}

void KorvoSendContext::removePendingRequest(KorvoSendContext *context)
{
    SendLists &lists = sendLists();
    QMutexLocker locker(&lists.mutex);
    lists.pending.removeOne(context);
}

void KorvoSendContext::clearPendingRequests() {}

QList<KorvoSendContext *> KorvoSendContext::pendingRequests()
{
    SendLists &lists = sendLists();
    QMutexLocker locker(&lists.mutex);
    return lists.pending;
}

QList<KorvoSendContext *> KorvoSendContext::keptRequests()
{
    SendLists &lists = sendLists();
    QMutexLocker locker(&lists.mutex);
    return lists.kept;
}

KorvoHttpRequest *KorvoSendContext::createRequest()
{
    return KorvoUserValidateUpdate::createRequest();
}

bool KorvoSendContext::processResponse()
{
    return KorvoUserValidateUpdate::processResponse();
}

bool KorvoSendContext::handleNetworkError(bool noRetry)
{
    return KorvoUserValidateUpdate::handleNetworkError(noRetry);
}

} // namespace KorvoCore
