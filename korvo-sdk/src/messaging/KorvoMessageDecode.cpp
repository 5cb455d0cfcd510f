// Decoding received messages: the decode modes, the error texts, and the
// checks of the conversation, the recipients and the sender's name that a
// received payload must pass.

#include "messaging/KorvoMessage.h"

#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessageServices.h"
#include "messaging/KorvoMessageSession.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"

#include "MessageBody.pb.h"
#include "database/KorvoMessageList.h"
#include "formats/MessageBodyCodec.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"

#include <QDebug>
#include <QRegularExpression>

#include <array>

namespace KorvoCore {

namespace {

constexpr qint32 kModePlain = 0;
constexpr qint32 kModePacket = 1;

// Kinds used here, named after what they report.
constexpr qint32 kSyncedOutboxFailed = 6;
constexpr qint32 kModeUnsupported = 8;
constexpr qint32 kInvalidPayload = 14;
constexpr qint32 kNullVGroupID = 15;
constexpr qint32 kInvalidUsers = 16;
constexpr qint32 kEmptyUserName = 17;
constexpr qint32 kTooManyDirectUsers = 18;
constexpr qint32 kNoDirectUser = 19;
constexpr qint32 kForgedSender = 40;

constexpr qint32 kDecryptErrorType = -1000;

// The decode error texts by kind, as the rest of the system quotes them.
const std::array<const char *, 41> kDecodeErrorTexts = {
    "Successful",
    "Open Decode Ctx - general failure.",
    "Get Key ID - general failure.",
    "Get Key ID - key invalid.",
    "Get Key ID - key not found.",
    "Unlock - general failure.",
    "Convert Outbox - general failure.",
    "Previous Unlock - general failure.",
    "checkForDownloadError - general failure.",
    "Crypto decode failed - invalid input",
    "Crypto decode failed - node not found",
    "Crypto decode failed - corrupt packet",
    "Crypto decode failed - key exchenge failed",
    "Crypto decode failed - mac invalid",
    "Unlock Payload - invalid payload.",
    "Unlock Payload - invalid/null VGroupId in message.",
    "Unlock Payload - group users contain invalid users for convo.",
    "Unlock Payload - group users contain users with empty/null username.",
    "Unlock Payload - group users exceeded for 1:1.",
    "Unlock Payload - group users is ZERO for message.",
    "Unlock Payload - duplicate key used on decode.",
    "Unlock Payload - duplicate message download.",
    "activeSessionGetConvoUploadString - Invalid users found in convo.",
    "activeSessionGetConvoUploadString - Invalid moderators found in convo.",
    "activeSessionGetConvoUploadString - Invalid convo type.",
    "activeSessionGetConvoUploadString - Invalid vgroupId.",
    "activeSessionGetConvoUploadString - Invalid ttl (<= 0) ",
    "activeSessionGetConvoUploadString - Invalid bor (< 0)",
    "activeSessionGetConvoUploadString - group users exceeded for 1:1.",
    "activeSessionGetConvoUploadString - No members in convo.",
    "activeSessionProcessConvoDownloadResponse - Invalid users found in convo.",
    "activeSessionProcessConvoDownloadResponse - Invalid moderators found in convo.",
    "activeSessionProcessConvoDownloadResponse - Invalid convo type.",
    "activeSessionProcessConvoDownloadResponse - Invalid vgroupId.",
    "activeSessionProcessConvoDownloadResponse - Invalid ttl (<= 0) ",
    "activeSessionProcessConvoDownloadResponse - Invalid bor (< 0)",
    "activeSessionProcessConvoDownloadResponse - No members in convo.",
    "Message Pipeline - duplicate message.",
    "Message Pipeline - out of order message",
    "Message Pipeline - message failed data validation check. see logs.",
    "Message Pipeline - message sender username has been forged, dropping message and user.",
};

// The plain types a message may carry without a signature: any sender can
// claim anything in such a message, so only what cannot harm is accepted.
constexpr std::array<qint32, 1> kAllowedPlainTypes = {9200}; // read receipts

KorvoDecodeResult result(qint32 status, qint32 kind)
{
    return KorvoMessage::makeDecodeResult(status, kind);
}

bool isClean(const KorvoDecodeResult &r)
{
    return r.status == 1 && r.reserved == 0 && r.errorKind == 0;
}

bool isPhoneNumber(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\+[0-9]{10,15}$"));
    return pattern.match(text).hasMatch();
}

QString q(const std::string &value)
{
    return QString::fromStdString(value);
}

} // namespace

QString KorvoMessage::decodeErrorText(qint32 kind)
{
    if (kind < 0 || kind >= qint32(kDecodeErrorTexts.size()))
        return QStringLiteral("unknown error - update error dictionary.");
    return QString::fromLatin1(kDecodeErrorTexts[size_t(kind)]);
}

bool KorvoMessage::isAllowedPlainType(qint32 plainType)
{
    return std::find(kAllowedPlainTypes.begin(), kAllowedPlainTypes.end(), plainType) != kAllowedPlainTypes.end();
}

KorvoDecodeResult KorvoMessage::decode(const QByteArray &data)
{
    if (decodeMode == kModePlain) {
        if (data.isEmpty())
            return result(-1, kInvalidPayload);
        if (!isAllowedPlainType(type)) {
            qCritical().noquote() << "DECODE: Refused an unsigned message of type" << msgTypeToString(type);
            return result(-1, kInvalidPayload);
        }
        setPlainPayload(data);
        return result(1, 0);
    }
    if (decodeMode != kModePacket)
        return result(-1, kModeUnsupported);
    const KorvoDecodeResult unlocked = unlock(data);
    if (!isClean(unlocked))
        return unlocked;
    return convertSyncedOutbox();
}

KorvoDecodeResult KorvoMessage::convertSyncedOutbox()
{
    auto *inbox = qobject_cast<KorvoInbox *>(this);
    if (isSyncedOutbox && inbox) {
        inbox->syncedOutbox = inbox->makeSyncedOutbox();
        return inbox->syncedOutbox ? result(1, 0) : result(1, kSyncedOutboxFailed);
    }
    if (inbox)
        inbox->syncedOutbox = nullptr;
    dirty = true;
    return result(1, 0);
}

void KorvoMessage::setServerIdAndTime(const QString &id, qint32 seconds, qint32 micro, bool doSave)
{
    if (seconds != 0) {
        setOrigSendTimestamp(quint64(timestamp) * 1000000ULL + quint64(qMax(usec, 0)));
        timestamp = seconds;
        usec = micro;
        dirty = true;
        updateDelayedFlag();
        if (olderMessage)
            olderMessage->newerMessage = nullptr;
        if (newerMessage)
            newerMessage->olderMessage = nullptr;
        olderMessage = nullptr;
        newerMessage = nullptr;
    }
    if (!msgID.isEmpty() || id.isEmpty() || deleted)
        return;
    if (convo && services()) {
        if (KorvoMessageList *list = services()->messageList(convo))
            list->renameItem(tMsgID, id);
    }
    destructTime = ttl != 0 ? timestamp + ttl : 0;
    msgID = id;
    dirty = true;
    if (doSave) {
        save();
        notifyChanged();
    }
}

void KorvoMessage::applyServerId(const QString &id, qint64 microseconds, bool doSave)
{
    qint32 seconds = timestamp;
    qint32 micro = usec;
    if (microseconds != 0) {
        seconds = qint32(microseconds / 1000000);
        micro = qint32(microseconds % 1000000);
    }
    setServerIdAndTime(id, seconds, micro, doSave);
    if (convo && destructTime != 0 && services())
        services()->lowerEarliestDestructTime(convo, destructTime);
}

KorvoDecodeResult KorvoMessage::checkDecodedPayload()
{
    if (vGroupID.isNull())
        return result(-26, kNullVGroupID);
    QString name = bodyParsed ? q(messageBody->senderusername()) : QString();
    KorvoDBObject *user = senderUser;
    // A placeholder for a payload that did not open names nobody; the
    // device that signed the packet stands for its sender.
    if (type == kDecryptErrorType && name.isEmpty() && !isSyncedOutbox) {
        if (auto *sender = qobject_cast<KorvoUser *>(senderUser))
            name = sender->userId();
    }
    const KorvoDecodeResult targets = MessageBodyCodec::isRoomOrGroup(vGroupID) ? checkGroupTargets(user, name)
                                                                                : checkDirectTargets(user, name);
    if (!isClean(targets))
        return targets;

    // A sender name that differs from the sender's user id.
    KorvoUser *sender = qobject_cast<KorvoUser *>(senderUser);
    const QString claimed = bodyParsed ? q(messageBody->senderusername()) : QString();
    if (isSyncedOutbox || !sender || claimed.isEmpty() || claimed == sender->userId())
        return result(1, 0);
    if (!isPhoneNumber(sender->userId()))
        return result(1, 0);
    if (senderNameMatches(claimed)) {
        sender->updateAlias(claimed, true);
        return result(1, 0);
    }
    sender->deleteUser();
    return result(-23, kForgedSender);
}

KorvoDecodeResult KorvoMessage::checkDirectTargets(KorvoDBObject *&user, QString &name)
{
    auto *inbox = qobject_cast<KorvoInbox *>(this);
    const KorvoUserSession *users = session ? session->userSession() : nullptr;
    KorvoUser *self = session ? qobject_cast<KorvoUser *>(session->selfUser()) : nullptr;
    const MessageBody &body = *messageBody;
    QString idHash;
    if (isSyncedOutbox) {
        const QString sender = name;
        if (body.targetusersv2_size() > 0) {
            name = q(body.targetusersv2(0).username());
            idHash = q(body.targetusersv2(0).userid());
        } else if (body.targetusers_size() > 0) {
            name = q(body.targetusers(0));
        } else {
            const bool redact = KorvoLog::redactUserData();
            qCritical().noquote() << "CRITICAL ERROR: NO TARGET USERS, sender = "
                                         + (redact ? QStringLiteral("<redacted>") : sender) + ", vgroupId = "
                                         + (redact ? vGroupID.left(15) : vGroupID);
        }
    }
    if (name.isEmpty())
        return result(-23, kEmptyUserName);
    if (self && name == self->serverIdHash())
        return result(-23, kInvalidUsers);

    KorvoUser *found = qobject_cast<KorvoUser *>(user);
    if (isSyncedOutbox) {
        if (idHash.isEmpty()) {
            found = KorvoUser::userForUserId(name, users);
            qDebug().noquote() << "TARGET USERS V1: (" + KorvoLog::userData(name) + ")";
        } else {
            found = KorvoUser::userForIdHash(idHash, users);
            if (found && found->userId() != name)
                found->updateAlias(name, true);
            qDebug().noquote() << "TARGET USERS V2: (" + KorvoLog::userData(name) + ", " + idHash + ")";
        }
    } else if (found) {
        if (found->userId().isEmpty()) {
            if (!senderNameMatches(name)) {
                found->deleteUser();
                return result(-23, kForgedSender);
            }
            found->updateAlias(name, true);
        }
    } else {
        if (!senderNameMatches(name))
            return result(-23, kForgedSender);
        found = KorvoUser::userForUserId(name, users);
        senderUser = found;
    }
    user = found;

    if (!found) {
        const QString target = body.targetusers_size() > 0 ? q(body.targetusers(0)) : QString();
        qDebug().noquote().nospace() << "SPOOKY MESSAGE DUMP: No sender user found for 1:1"
                                     << "\nMessage Type : " << type << "\nMessage Class: " << msgClass
                                     << "\nSynced Outbox: " << (isSyncedOutbox ? "true" : "false")
                                     << "\nVGroupID     : " << vGroupID
                                     << "\nSender Name  : " << KorvoLog::userData(q(body.senderusername()))
                                     << "\nTarget Name  : " << KorvoLog::userData(target);
        return result(-23, kNoDirectUser);
    }

    // A one-to-one identifier that names an existing conversation must name
    // the conversation with this party: nobody may post into a conversation
    // between other people.
    const QPointer<KorvoConvo> existing = KorvoConvo::convoForVGroupID(vGroupID);
    if (existing && (existing->convoType != 0 || !existing->isMember(found))) {
        qCritical().noquote() << "UNLOCK FAIL: one-to-one message names a conversation without its sender,"
                              << logDescription();
        return result(-23, kInvalidUsers);
    }

    if (inbox) {
        inbox->targetUserList.append(found);
        if (inbox->targetUserList.size() > 1)
            return result(-26, kTooManyDirectUsers);
        if (inbox->requestSenderProfile && KorvoStartValues::runtimeMode() != 2) {
            found->save();
            if (services())
                services()->requestProfiles({found}, true);
        }
    }
    return result(1, 0);
}

KorvoDecodeResult KorvoMessage::checkGroupTargets(KorvoDBObject *&user, const QString &name)
{
    auto *inbox = qobject_cast<KorvoInbox *>(this);
    KorvoUser *self = session ? qobject_cast<KorvoUser *>(session->selfUser()) : nullptr;
    KorvoUser *sender = qobject_cast<KorvoUser *>(user);
    if (!isSyncedOutbox && sender) {
        if (sender->userId().isEmpty()) {
            if (!senderNameMatches(name)) {
                sender->deleteUser();
                return result(-23, kForgedSender);
            }
            sender->updateAlias(name, true);
        }
        if (sender->userId().isEmpty())
            return result(-23, kEmptyUserName);
        if (self && sender->userId() == self->serverIdHash())
            return result(-23, kInvalidUsers);
        if (inbox && inbox->requestSenderProfile && KorvoStartValues::runtimeMode() != 2 && services())
            services()->requestProfiles({sender}, true);
    }
    QList<QPointer<KorvoDBObject>> targets;
    if (services()) {
        QStringList missing;
        for (KorvoDBObject *member : services()->roomMemberAliases(*messageBody, &missing))
            targets << member;
        if (!missing.isEmpty())
            services()->requestUserInfo(missing);
    }
    if (targets.isEmpty() && !isSyncedOutbox && !KorvoConvo::convoForVGroupID(vGroupID) && sender)
        targets << sender;
    if (inbox)
        inbox->targetUserList = targets;
    return result(1, 0);
}

} // namespace KorvoCore
