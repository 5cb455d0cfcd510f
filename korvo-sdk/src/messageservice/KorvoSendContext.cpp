#include "messageservice/KorvoSendContext.h"

#include "messageservice/KorvoSendEnvironment.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"

#include "MessageBody.pb.h"

#include <QDateTime>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <string>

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

std::atomic<const KorvoSendEnvironment *> g_environment{nullptr};

constexpr char kConfirmTopic[] = "SWITCHBOARD SEND CONFIRMATION (context lookup): ";

// A send's request id is its creation time in milliseconds, one past the last
// id instead when sends come faster: confirmations find their send by it,
// so two sends may never share one.
qint64 nextRequestId()
{
    static std::atomic<qint64> last{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 previous = last.load();
    qint64 next = 0;
    do {
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

bool isRecoveryOrPolicyType(int type)
{
    return type == 4006 || type == 4007 || type == 4015 || type == 4016 || type == 4999;
}

// Network failures a later resend may mend; 76 and 81 unschedule on their own.
bool isRetryableStatus(int code)
{
    return code == 18 || code == 2001 || code == 2002 || code == -100 || code == 76 || code == 81;
}

int convoTypeForId(const QString &vGroupID)
{
    if (vGroupID.startsWith(QLatin1Char('S')))
        return KorvoConvo::Room;
    if (vGroupID.startsWith(QLatin1Char('G')))
        return KorvoConvo::Group;
    return KorvoConvo::OneToOne;
}

KorvoUser *signedInUser()
{
    return KorvoUser::selfUser(KorvoUserValidationBase::userSession());
}

} // namespace

void KorvoSendContext::setEnvironment(const KorvoSendEnvironment *environment)
{
    g_environment.store(environment);
}

const KorvoSendEnvironment *KorvoSendContext::environment()
{
    return g_environment.load();
}

// --- Construction ---

KorvoSendContext::KorvoSendContext(KorvoSession *session, int messageType, KorvoConvo *convo,
                                   const MessageBody &body, const QString &botCommand, KorvoUser *botUser,
                                   const QList<KorvoUser *> &explicitRecipients,
                                   const QList<KorvoUser *> &addedMembers, bool hidden)
    : KorvoUserValidateUpdate(session, {}, false, false, nextRequestId(), messageSendRequestType)
    , messageType(messageType)
    , explicitRecipients(explicitRecipients)
    , body(std::make_unique<MessageBody>(body))
    , addedMembers(addedMembers)
    , botCommand(botCommand)
    , botUser(botUser)
{
    initCommon();
    takeConvo(convo);
    makeCompose();
    buildBody(Form::General, hidden);
}

KorvoSendContext::KorvoSendContext(KorvoSession *session, int messageType, KorvoConvo *convo,
                                   const MessageBody &body, const QString &botCommand, KorvoUser *botUser,
                                   const QList<AppsForUser> &sendToApps)
    : KorvoUserValidateUpdate(session, {}, false, false, nextRequestId(), messageSendRequestType)
    , messageType(messageType)
    , sendToApps(sendToApps)
    , body(std::make_unique<MessageBody>(body))
    , botCommand(botCommand)
    , botUser(botUser)
{
    for (const AppsForUser &entry : sendToApps)
        explicitRecipients.append(entry.first);
    initCommon();
    takeConvo(convo);
    makeCompose();
    buildBody(Form::SendToApps, false);
}

KorvoSendContext::KorvoSendContext(KorvoSession *session, const QString &vGroupID, int messageType,
                                   const QList<KorvoUser *> &members, const QList<KorvoUser *> &moderators,
                                   qint64 ttl, qint64 bor, const MessageBody &body, bool isMls)
    : KorvoUserValidateUpdate(session, {}, false, false, nextRequestId(), messageSendRequestType)
    , messageType(messageType)
    , convoType(convoTypeForId(vGroupID))
    , body(std::make_unique<MessageBody>(body))
    , members(members)
    , moderators(moderators)
    , isMls(isMls)
{
    initCommon();
    this->vGroupID = vGroupID;
    composeCtx = std::make_unique<KorvoComposeCtx>(session, messageType, vGroupID, isMls, ttl, bor);
    buildBody(Form::NewConversation, false);
}

KorvoSendContext::KorvoSendContext(KorvoSession *session, KorvoMessage *stored, const QString &botCommand,
                                   KorvoUser *botUser, const QList<KorvoUser *> &explicitRecipients)
    : KorvoUserValidateUpdate(session, {}, false, false, nextRequestId(), messageSendRequestType)
    , explicitRecipients(explicitRecipients)
    , isResend(true)
    , body(std::make_unique<MessageBody>())
    , botCommand(botCommand)
    , botUser(botUser)
{
    initCommon();
    if (!stored)
        return;
    messageType = stored->type;
    takeConvo(qobject_cast<KorvoConvo *>(stored->convo.data()));
    if (!convo) {
        convoType = convoTypeForId(stored->vGroupID);
        vGroupID = stored->vGroupID;
    }
    if (messageType == 6000)
        tdfTags = stored->fileTags;
    if (stored->state != KorvoMessage::Resend) {
        stored->state = KorvoMessage::Resend;
        stored->dirty = true;
        stored->save();
        stored->notifyChanged();
    }
    composeCtx = KorvoComposeCtx::forMessage(session, stored, vGroupID, isMls, stored->ttl, stored->bor);
    if (composeCtx && convo)
        refreshRecipients();
}

KorvoSendContext::KorvoSendContext(KorvoSession *session, KorvoUser *other, qint64 ttl, qint64 bor)
    : KorvoUserValidateUpdate(session, {}, false, false, nextRequestId(), messageSendRequestType)
    , messageType(4000)
    , convoType(KorvoConvo::OneToOne)
    , members{other}
    , isMls(true)
{
    initCommon();
    parameters.insert(keyMlsTtl, ttl);
    parameters.insert(keyMlsBor, bor);
}

KorvoSendContext::~KorvoSendContext()
{
    {
        // A context its creator deleted must not stay behind in either list.
        SendLists &lists = sendLists();
        QMutexLocker locker(&lists.mutex);
        lists.pending.removeAll(this);
        lists.kept.removeAll(this);
    }
    composeCtx.reset();
    const KorvoSendEnvironment *env = environment();
    if (mlsUpgradeCapable && env && !env->forceLegacyPath() && !env->mlsUpgradesDisabled() && m_convoGuard
        && !skipMlsUpgrade && messageType != 4005 && messageType != 4003)
        env->requestMlsUpgrade(m_convoGuard);
}

void KorvoSendContext::initCommon()
{
    sendState = StateNew;
    isMessageSend = true;
}

void KorvoSendContext::takeConvo(KorvoConvo *c)
{
    convo = c;
    m_convoGuard = c;
    if (!c)
        return;
    convoType = c->convoType;
    vGroupID = c->vGroupID;
    isMls = c->isMLS;
    skipMlsUpgrade = !c->isMLS && c->isMLSDowngrade;
    members = c->memberList();
    if (convoType != KorvoConvo::OneToOne)
        moderators = c->moderatorList();
}

void KorvoSendContext::makeCompose()
{
    const qint64 ttl = convo ? convo->destructTime : 0;
    const qint64 bor = convo ? convo->bor : 0;
    composeCtx = std::make_unique<KorvoComposeCtx>(session(), messageType, vGroupID, isMls, ttl, bor);
}

void KorvoSendContext::limitExpiry(Form form)
{
    const bool limited = form == Form::General
                             ? (messageType == 1000 || messageType == 4999 || messageType == 6000 || messageType == 8000)
                             : (form == Form::SendToApps
                                && (messageType == 1000 || messageType == 6000 || messageType == 8000));
    const KorvoSendEnvironment *env = environment();
    if (!limited || !env)
        return;
    const qint64 maxTtl = env->maxTtl();
    const qint64 maxBor = env->maxBor();
    const qint64 convoTtl = convo ? convo->destructTime : composeCtx->ttl;
    const qint64 convoBor = convo ? convo->bor : composeCtx->bor;
    if (maxTtl > 0 && (convoTtl < 1 || convoTtl > maxTtl))
        composeCtx->ttl = maxTtl;
    // The policy message always carries the policy's own limit.
    if (messageType == 4999)
        composeCtx->ttl = maxTtl;
    if (maxBor >= 1 && (convoBor < 1 || convoBor > maxBor))
        composeCtx->bor = maxBor;
}

void KorvoSendContext::buildBody(Form form, bool hidden)
{
    limitExpiry(form);
    composeCtx->setTimestampNow();
    body->set_senttimestamp(quint64(composeCtx->timestampSecs));
    std::string bytes;
    if (!body->SerializeToString(&bytes)) {
        qCritical().noquote() << QStringLiteral("SEND CONTEXT: Error - Failed to Serialize Message:\n")
                                     + (KorvoLog::redactUserData() ? QStringLiteral("<redacted>")
                                                                   : QString::fromStdString(body->DebugString()));
    }
    QByteArray serialized(bytes.data(), qsizetype(bytes.size()));
    std::fill(bytes.begin(), bytes.end(), '\0');
    const int composeResult = composeCtx->setBody(serialized);
    if (composeResult != 1) {
        errorText = typeName() + QStringLiteral(": Problem setting the body for the message");
        result = composeResult;
        return;
    }
    bool hide = false;
    if (form == Form::General)
        hide = body->isfilecaption() || body->ishidden() || hidden;
    else if (form == Form::SendToApps)
        hide = body->ishidden();
    composeCtx->createOutbox(serialized, hide);
    serialized.fill('\0');
    if (form == Form::NewConversation) {
        refreshRecipients();
        return;
    }
    if (convo && (!convo->isMLS || composeCtx->isSelfOnlyMessage()))
        refreshRecipients();
}

// --- Recipients ---

void KorvoSendContext::snapshotMemberKeys()
{
    memberKeys.clear();
    if (convo) {
        for (KorvoUser *member : std::as_const(members)) {
            if (!member)
                continue;
            if (const std::optional<KorvoMemberValidity> entry = convo->memberEntry(member))
                memberKeys.insert(member->id, entry->signingKey);
        }
        return;
    }
    for (KorvoUser *member : std::as_const(members)) {
        if (member)
            memberKeys.insert(member->id, member->signingKey());
    }
    if (KorvoUser *self = signedInUser())
        memberKeys.insert(self->id, self->signingKey());
}

void KorvoSendContext::refreshRecipients()
{
    pinnedSigningKeys.clear();
    ownsPrevalidatedKeys = false;
    if (convo) {
        members = convo->memberList();
        if (convoType != KorvoConvo::OneToOne)
            moderators = convo->moderatorList();
    }
    snapshotMemberKeys();
    setRecipients(convo ? convo->vGroupID : vGroupID, members);
    if (messageType == 3000) {
        // Key verification checks the keys themselves: ask for all of them.
        requestAllKeys = true;
        return;
    }
    if (messageType == 4006 || messageType == 4015)
        return;
    if (convoType != KorvoConvo::Room && members.size() == 1 && members.first()) {
        const QByteArray key = members.first()->signingKey();
        if (!key.isEmpty()) {
            pinnedSigningKeys.append({members.first()->serverIdHash(), key});
            ownsPrevalidatedKeys = true;
        }
    }
}

void KorvoSendContext::setRecipients(const QString &id, const QList<KorvoUser *> &given)
{
    QList<KorvoUser *> candidates;
    if (!explicitRecipients.isEmpty()) {
        candidates = explicitRecipients;
    } else {
        candidates = given;
        KorvoUser *self = signedInUser();
        if (self && !candidates.contains(self))
            candidates.append(self);
    }
    users.clear();
    for (KorvoUser *candidate : std::as_const(candidates)) {
        if (candidate && !users.contains(candidate) && isValidationTarget(candidate))
            users.append(candidate);
    }
    // The compliance bot receives every message but recovery, room keys and
    // the policy itself, whatever the room's rules for other users.
    const KorvoSendEnvironment *env = environment();
    KorvoUser *bot = env && !env->plainMessengerClient() ? env->complianceBot() : nullptr;
    if (bot && !isRecoveryOrPolicyType(messageType) && !users.contains(bot)) {
        qDebug().noquote() << typeName() + QStringLiteral(": Adding compliance bot") + bot->userId()
                                  + QStringLiteral("to message");
        users.append(bot);
    }
    vGroupID = id;
}

bool KorvoSendContext::isValidationTarget(KorvoUser *user)
{
    const bool roomOrGroup = convoType != KorvoConvo::OneToOne;
    if (user->isBot) {
        if (convoType == KorvoConvo::Room && moderators.contains(user))
            return true;
        if (KorvoMessage::msgClassForType(messageType) == 3)
            return true;
        if (roomOrGroup) {
            if (botCommand.isEmpty() || botUser != user)
                return false;
            qDebug().noquote() << typeName() + QStringLiteral(": Processing BOT Command - ") + botCommand
                                      + QStringLiteral(" to ") + user->userId();
            return true;
        }
        return true;
    }
    if (messageType == 4006 || messageType == 4015 || !roomOrGroup)
        return true;
    ownsPrevalidatedKeys = true;
    if (user == signedInUser())
        return true;
    const auto it = memberKeys.constFind(user->id);
    if (it != memberKeys.cend()) {
        if (it.value().isEmpty()) {
            qDebug().noquote() << typeName() + QStringLiteral(": WARNING: user = ") + user->userId()
                                      + QStringLiteral(", has EMPTY transitive trust signing key, will be "
                                                       "excluded from sent message.");
            addExcludedUser(user);
            return false;
        }
        pinnedSigningKeys.append({user->serverIdHash(), it.value()});
        return true;
    }
    return isAddedMember(user);
}

void KorvoSendContext::parseBotCommand(const QString &text, QString *command, KorvoUser **user)
{
    if (command)
        command->clear();
    if (user)
        *user = nullptr;
    static const QRegularExpression commandPattern(QStringLiteral("^\\/+[a-zA-Z0-9]+@[a-z_A-Z0-9]+"));
    static const QRegularExpression namePattern(QStringLiteral("@[a-z_A-Z0-9]+"));
    const QRegularExpressionMatch match = commandPattern.match(text);
    if (!match.hasMatch())
        return;
    const QString whole = match.captured(0);
    const QString mention = namePattern.match(whole).captured(0);
    const QString name = mention.mid(1);
    const KorvoSendEnvironment *env = environment();
    KorvoUser *found = env ? env->userByName(name) : nullptr;
    if (!found) {
        qDebug().noquote() << QStringLiteral("BOT USER NOT FOUND FOR BOT MENTION") << KorvoLog::userData(name);
        return;
    }
    qDebug().noquote() << QStringLiteral("BOT INFO: (") + whole + QStringLiteral(", ") + mention + QStringLiteral(")");
    if (command)
        *command = whole;
    if (user)
        *user = found;
}

// --- The road of a send ---

QList<KorvoComposeCtx::Recipient> KorvoSendContext::recipientRecords() const
{
    QList<KorvoComposeCtx::Recipient> records;
    for (const KorvoUserValidationResult &entry : validationResults) {
        if (!entry.user)
            continue;
        KorvoComposeCtx::Recipient record;
        record.user = entry.user;
        const QList<KorvoApp *> apps = appsByUname.value(entry.user->serverIdHash());
        // The validation keeps one device node per validated app, in order;
        // where some app had none, match them by device identifier.
        const bool inOrder = apps.size() == entry.eccIdentities.size();
        for (int i = 0; i < apps.size(); ++i) {
            KorvoApp *app = apps.at(i);
            std::shared_ptr<node> key;
            if (inOrder) {
                key = entry.eccIdentities.at(i).eccNode;
            } else {
                const QString devId = QString::fromLatin1(app->devId2.toHex());
                for (const auto &identity : entry.eccIdentities) {
                    if (identity.id == devId)
                        key = identity.eccNode;
                }
            }
            // A device without a node reaches the encoder, which refuses it.
            record.devices.append({key, app->appId(), false});
        }
        records.append(record);
    }
    return records;
}

int KorvoSendContext::encodeMessage()
{
    QString failure;
    int encoded = 0;
    if (!composeCtx) {
        failure = QStringLiteral("Message context has not been allocated.");
    } else {
        encoded = composeCtx->encode(recipientRecords()) ? 1 : 0;
        if (encoded)
            return encoded;
        failure = composeCtx->errorText;
    }
    const QString text = KorvoAPICodeStrings::messageForCode(2000) + QLatin1Char(' ') + failure;
    qCritical().noquote() << typeName() + QStringLiteral(": ") + text;
    setSendResult(2000, text, -1, true);
    return 0;
}

void KorvoSendContext::recordOnOutbox(int code, const QString &text)
{
    KorvoOutbox *record = outbox();
    if (!record || KorvoMessage::isRoomControlMsgType(record->type, false))
        return;
    if (!record->convo && m_convoGuard)
        record->convo = m_convoGuard.data();
    record->addError(code, text);
}

void KorvoSendContext::setSendResult(int statusCode, const QString &text, int resultCode, bool leavePending)
{
    if (errorText.isEmpty())
        errorText = text.isEmpty() ? KorvoAPICodeStrings::messageForCode(statusCode) : text;
    apiStatus = statusCode;
    result = resultCode;
    recordOnOutbox(statusCode, errorText);
    setSendState(StateFailed, leavePending);
}

void KorvoSendContext::addErrorToOutbox(int code, const QString &text)
{
    recordOnOutbox(code, text);
    sendState = StateFailed;
}

void KorvoSendContext::setSendState(int state, bool leavePending)
{
    sendState = state;
    const KorvoSendEnvironment *env = environment();
    if (KorvoOutbox *record = outbox()) {
        if (state == StateDone) {
            record->applySendResult(0);
            reapKeptRequests();
            if (env)
                env->queueSendCompletedMetric(this);
        } else if (state == StateFailed) {
            record->applySendResult(apiStatus);
            // A refused resend would stay first in the schedule and hold up
            // every message after it.
            if (isResend && env && !isRetryableStatus(apiStatus))
                env->resendRefused(record);
            if (env && !env->autoResendEnabled() && retriesLeft == 0)
                env->queueSendCompletedMetric(this);
        }
    }
    if ((state == StateDone || state == StateFailed) && leavePending)
        removePendingRequest(this);
}

void KorvoSendContext::reapKeptRequests()
{
    const KorvoSendEnvironment *env = environment();
    if (!env || !env->autoResendEnabled() || !env->resendManagerExists() || !env->resendScheduleEmpty())
        return;
    QList<KorvoSendContext *> reaped;
    {
        SendLists &lists = sendLists();
        QMutexLocker locker(&lists.mutex);
        reaped.swap(lists.kept);
    }
    if (reaped.isEmpty())
        return;
    for (KorvoSendContext *context : std::as_const(reaped))
        context->deleteLater();
    qDebug().noquote() << QStringLiteral("MESSAGE RESEND MANAGER (reaped)     : Total requests reaped = ")
                              + QString::number(reaped.size());
}

void KorvoSendContext::markSendComplete()
{
    result = 1;
    setSendState(StateDone, true);
}

void KorvoSendContext::applyServerInfo()
{
    if (composeCtx)
        composeCtx->setServerInfo(serverMessageId, serverTimestamp);
}

void KorvoSendContext::finishSend(bool touchRecipients)
{
    if (KorvoOutbox *record = outbox())
        record->unlockDone = false;
    if (confirmErrorCode != 0) {
        apiStatus = confirmErrorCode;
        applyServerInfo();
        setSendResult(apiStatus, QString(), -1, true);
        return;
    }
    applyServerInfo();
    if (touchRecipients && composeCtx && m_convoGuard && convoType == KorvoConvo::OneToOne) {
        KorvoUser *self = signedInUser();
        for (KorvoUser *recipient : std::as_const(composeCtx->recipients)) {
            if (!recipient || recipient == self)
                continue;
            recipient->touchLastActive();
            recipient->save();
        }
    }
    result = 1;
    apiStatus = 0;
    setSendState(StateDone, true);
}

bool KorvoSendContext::takeConfirmation(const QString &messageId, quint64 timestamp, int errorCode,
                                        const QString &text, quint64 serverMsn)
{
    serverMessageId = messageId;
    serverTimestamp = timestamp;
    confirmErrorCode = errorCode;
    confirmErrorText = text;
    KorvoOutbox *record = outbox();
    if (!record)
        return false;
    const bool removed = record->clearUploadErrors(false);
    record->serverMSN = qint64(serverMsn);
    return removed;
}

void KorvoSendContext::setSendConfirmation(const QString &messageId, quint64 timestamp, int errorCode,
                                           const QString &text, quint64 clientMsn, quint64 serverMsn,
                                           bool forcedByGap)
{
    const bool removed = takeConfirmation(messageId, timestamp, errorCode, text, serverMsn);
    KorvoOutbox *record = outbox();
    if (errorCode != 0) {
        const QString typeText = KorvoMessage::msgTypeToString(messageType);
        const QString message = KorvoAPICodeStrings::messageForCode(errorCode);
        QString line;
        if (forcedByGap) {
            line = kConfirmTopic + QStringLiteral("Forced failure from gap detection, confirmation not received for "
                                                  "clientMSN = ")
                   + QString::number(clientMsn) + QStringLiteral(", MsgType_SendConfirmation (") + typeText
                   + QStringLiteral(")") + QStringLiteral(", client error = ") + message;
        } else if (clientMsn == quint64(-1)) {
            line = kConfirmTopic + QStringLiteral("Forced failure from socket network error,  confirmation "
                                                  "internally failed for send request")
                   + QStringLiteral(", MsgType_SendConfirmation (") + typeText + QStringLiteral(")")
                   + QStringLiteral(", client error = ") + message;
        } else {
            line = kConfirmTopic + QStringLiteral("Found cached send request for clientMSN = ")
                   + QString::number(clientMsn) + QStringLiteral(", MsgType_SendConfirmation (") + typeText
                   + QStringLiteral(")") + QStringLiteral(", server error = ") + message;
        }
        qCritical().noquote() << line;
        if (record)
            record->addGeneralUploadError(text, message);
    } else if (removed && record) {
        record->save();
    }
}

void KorvoSendContext::setMlsSendConfirmation(const QString &messageId, quint64 timestamp, int errorCode,
                                              const QString &text, quint64 serverMsn)
{
    const bool removed = takeConfirmation(messageId, timestamp, errorCode, text, serverMsn);
    KorvoOutbox *record = outbox();
    if (!record)
        return;
    if (errorCode != 0) {
        if (!KorvoMessage::isRoomControlMsgType(record->type, false))
            record->addGeneralUploadError(text, KorvoAPICodeStrings::messageForCode(errorCode));
    } else if (removed) {
        record->save();
    }
}

quint64 KorvoSendContext::clientMsn() const
{
    const KorvoOutbox *record = outbox();
    return record ? quint64(record->clientMSN) : 0;
}

void KorvoSendContext::setClientMsn(quint64 msn)
{
    if (KorvoOutbox *record = outbox()) {
        record->clientMSN = qint64(msn);
        record->dirty = true;
    }
}

void KorvoSendContext::downgradeToLegacySend(KorvoConvo *target, const QString &id)
{
    if (!isMls || (target && target->isMLS))
        return;
    sendState = StateNew;
    requestType = updateRequestType;
    nextRequestTypes.append(messageSendRequestType);
    isMls = false;
    if (target) {
        vGroupID = target->vGroupID;
        convo = target;
        m_convoGuard = target;
    } else {
        vGroupID = id;
        convo = nullptr;
        m_convoGuard = nullptr;
        if (convoType != KorvoConvo::OneToOne) {
            parameters.insert(keyRoomConvoFlag, 0);
            setRoomRecordId(id);
        }
    }
    if (composeCtx) {
        composeCtx->downgradeToLegacy(vGroupID);
        refreshRecipients();
    }
}

void KorvoSendContext::setRoomRecordId(const QString &id)
{
    // The room record carries its vGroupID as a JSON object or plain text.
    const QVariant record = parameters.value(keyRoomRecord);
    if (record.typeId() == QMetaType::QJsonObject) {
        QJsonObject object = record.toJsonObject();
        object.insert(QStringLiteral("vGroupID"), id);
        parameters.insert(keyRoomRecord, object);
    } else if (record.isValid()) {
        parameters.insert(keyRoomRecord, id);
    }
}

void KorvoSendContext::refreshBody()
{
    if (!composeCtx || composeCtx->vGroupID.isEmpty())
        return;
    setRoomRecordId(vGroupID);
    body->set_senttimestamp(quint64(composeCtx->timestampSecs));
    composeCtx->serializeBody(*body);
}

void KorvoSendContext::setVGroupID(const QString &id)
{
    vGroupID = id;
    if (composeCtx)
        composeCtx->setVGroupID(id);
}

KorvoOutbox *KorvoSendContext::outbox() const
{
    return composeCtx ? composeCtx->outbox : nullptr;
}

// --- Validation-response operations ---

void KorvoSendContext::addExcludedUser(KorvoUser *user)
{
    KorvoOutbox *record = outbox();
    if (!record || !user)
        return;
    for (const QPointer<KorvoDBObject> &each : std::as_const(record->invalidUsers)) {
        if (each == user)
            return;
    }
    record->invalidUsers.append(user);
}

bool KorvoSendContext::isAddedMember(KorvoUser *user) const
{
    return messageType == 4002 && addedMembers.contains(user);
}

QList<KorvoApp *> KorvoSendContext::sendAppsForUser(KorvoUser *user)
{
    if (!user)
        return {};
    for (const AppsForUser &entry : std::as_const(sendToApps)) {
        if (entry.first != user)
            continue;
        QList<KorvoApp *> kept;
        for (KorvoApp *app : validatedAppsForUser(user->serverIdHash())) {
            if (app && entry.second.contains(app->appId())) {
                qDebug().noquote() << QStringLiteral("SEND APPS FILTER: Send-To appID ") + app->appId();
                kept.append(app);
            }
        }
        return kept;
    }
    return validatedAppsForUser(user->serverIdHash());
}

QList<KorvoApp *> KorvoSendContext::validatedAppsForUser(const QString &serverIdHash)
{
    return appsByUname[serverIdHash];
}

void KorvoSendContext::deleteNodesForUser(KorvoUser *user)
{
    if (!user) {
        qWarning().noquote() << typeName() + QStringLiteral(": deleteNodesForUser(), null user");
        return;
    }
    validationResults.removeIf([user](const KorvoUserValidationResult &each) { return each.user == user; });
    appsByUname.remove(user->serverIdHash());
}

void KorvoSendContext::recordValidationErrors()
{
    KorvoOutbox *record = outbox();
    if (!record)
        return;
    QHash<KorvoDBObject *, qint32> codes;
    for (const KorvoUserValidationResult &each : std::as_const(validationResults)) {
        if (each.user && each.apiErrorCode != 0)
            codes.insert(each.user, each.apiErrorCode);
    }
    record->syncUploadErrors(codes);
}

bool KorvoSendContext::hasValidationError() const
{
    return validationErrorCode() != 0;
}

int KorvoSendContext::validationErrorCode() const
{
    return int(validationFlags & 3);
}

// --- The process-wide lists ---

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

void KorvoSendContext::clearPendingRequests()
{
    QList<KorvoSendContext *> drained;
    {
        SendLists &lists = sendLists();
        QMutexLocker locker(&lists.mutex);
        drained.swap(lists.pending);
    }
    qDebug().noquote() << QStringLiteral("MESSAGE RESEND MANAGER (clear reqs) : clearing ")
                              + QString::number(drained.size()) + QStringLiteral(" pending requests.");
    const KorvoSendEnvironment *env = environment();
    const bool keep = env && env->resendManagerExists() && env->autoResendEnabled();
    for (KorvoSendContext *context : std::as_const(drained)) {
        context->setSendResult(2002, QString(), -1, false);
        KorvoOutbox *record = context->outbox();
        if (record)
            record->addGeneralUploadError(QString(), KorvoAPICodeStrings::messageForCode(context->apiStatus));
        if (keep && record && (record->type == 1000 || record->type == 6000)) {
            context->keepForResend = true;
            SendLists &lists = sendLists();
            QMutexLocker locker(&lists.mutex);
            lists.kept.append(context);
        }
        emit context->signalRequestCompleted(context);
    }
    if (env && env->resendManagerExists())
        env->clearOldestResendInProgress();
}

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

// --- Request context steps ---

KorvoHttpRequest *KorvoSendContext::createRequest()
{
    if (requestType == messageSendRequestType) {
        qCritical().noquote() << typeName()
                                     + QStringLiteral(": Could not allocate http request, LEGACY send no longer supported.");
        return nullptr;
    }
    return KorvoUserValidateUpdate::createRequest();
}

bool KorvoSendContext::processResponse()
{
    if (requestType == messageSendRequestType) {
        finishSend(true);
        if (apiStatus == 0)
            logElapsedTime(QStringLiteral("Message Upload Completed"), QStringLiteral("MESSAGE SEND"));
        if (!suppressCompletion)
            emit signalRequestCompleted(this);
        return true;
    }
    if (requestType == updateRequestType)
        return KorvoUserValidateUpdate::processResponse();
    setSendResult(apiStatus, QStringLiteral("Unknown Request Type"), -1, true);
    if (!suppressCompletion)
        emit signalRequestCompleted(this);
    return false;
}

bool KorvoSendContext::handleNetworkError(bool noRetry)
{
    if (requestType == messageSendRequestType) {
        emit signalRequestCompleted(this);
        return true;
    }
    if (requestType == updateRequestType)
        return KorvoUserValidateUpdate::handleNetworkError(noRetry);
    return true;
}

} // namespace KorvoCore
