// Rebuilding the account's conversations from a conversation backup record.

#include "messaging/KorvoConvo.h"

#include "database/KorvoDBBookkeeping.h"
#include "formats/ConvoBackupRecords.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoMessageHooks.h"
#include "messaging/KorvoConvoNotifier.h"
#include "messaging/KorvoConvoRoomRecovery.h"
#include "messaging/KorvoConvoRoomState.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"

#include "ConvoBackup.pb.h"
#include "ConvoPrivateProperties.pb.h"
#include "MessageBody.pb.h"

#include <QDateTime>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <climits>

namespace KorvoCore {

namespace {

using Records = ConvoBackupRecords;
using BackupMessages = google::protobuf::RepeatedPtrField<ConvoBackup_Message>;

constexpr qint64 kMicros = 1000000;
constexpr int kControlClass = 3;
constexpr int kKeyVerificationClass = 2;
constexpr int kRoomCreateType = 4001;

// The last restore of this run, for the diagnostics line.
struct RestoreStatus
{
    QMutex lock;
    QDateTime time;
    qint32 total = 0;
    qint32 errors = 0;
    QString platformName;
    QString platformVersion;
};

RestoreStatus &restoreStatus()
{
    static RestoreStatus status;
    return status;
}

void recordRestore(const KorvoConvoBackupResult &result, const ConvoBackup &backup)
{
    RestoreStatus &status = restoreStatus();
    QMutexLocker lock(&status.lock);
    status.time = QDateTime::currentDateTime();
    status.total = result.total();
    status.errors = result.skippedCount;
    status.platformName = QString::fromStdString(backup.platformname());
    status.platformVersion = QString::fromStdString(backup.platformversion());
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

bool redactionOn()
{
    return KorvoConvo::environment().isProduction() || KorvoLog::redactUserData();
}

// The conversation id inside a logged text, cut while redaction is on.
QString forLog(const QString &message, const QString &vGroupID)
{
    if (!redactionOn() || vGroupID.size() <= 15)
        return message;
    QString cut = message;
    return cut.replace(vGroupID, vGroupID.left(15));
}

bool fail(QString &error, const QString &message, const char *prefix, const QString &vGroupID)
{
    error = message;
    qCritical().noquote() << prefix + forLog(message, vGroupID);
    return false;
}

KorvoUser *knownUser(const std::string &serverIdHash)
{
    return KorvoUser::cachedUserForServerIdHash(text(serverIdHash));
}

// Times, the pinned mark and the notification settings every kind carries.
template <typename Entry>
void applyCommon(KorvoConvo *convo, const Entry &entry)
{
    if (entry.has_lastupdatetimestamp())
        convo->lastSortingTimestamp = qint64(entry.lastupdatetimestamp()) * kMicros;
    convo->lastReadTimestamp = qint64(entry.lastreadtimestamp());
    if (entry.has_privateproperties() && entry.privateproperties().has_pinned())
        convo->setPinned(entry.privateproperties().pinned());
    if (entry.has_notificationinfo())
        convo->applyNotificationInfo(entry.notificationinfo());
}

// Writes the row with what was applied while persistence was off.
void saveOnce(KorvoConvo *convo)
{
    convo->dirty = true;
    convo->persist = true;
    convo->save();
    convo->persist = false;
}

void finish(KorvoConvo *convo)
{
    convo->dirty = true;
    convo->persist = true;
    convo->notify = true;
    convo->save();
}

// What a failed message walk leaves behind is put back as it was, so the
// conversation in memory matches its stored row.
struct ConvoCounters
{
    qint64 lastTimestamp, lastSortingTimestamp, lastInboxTimestamp;
    qint32 unread;
    KorvoUser *lastUser;

    explicit ConvoCounters(const KorvoConvo &c)
        : lastTimestamp(c.lastTimestamp)
        , lastSortingTimestamp(c.lastSortingTimestamp)
        , lastInboxTimestamp(c.lastInboxTimestamp)
        , unread(c.unreadMessages)
        , lastUser(c.lastUser)
    {
    }
    void putBack(KorvoConvo *c) const
    {
        c->lastTimestamp = lastTimestamp;
        c->lastSortingTimestamp = lastSortingTimestamp;
        c->lastInboxTimestamp = lastInboxTimestamp;
        c->unreadMessages = unread;
        c->lastUser = lastUser;
        c->nextCacheExpiration = KorvoConvo::noExpiration;
    }
};

void raise(std::atomic<qint64> &value, qint64 t)
{
    if (t >= value.load())
        value = t;
}

KorvoMessage *restoreMessage(KorvoConvo *convo, const ConvoBackup_Message &record, KorvoUser *sender,
                             qint32 &earliestCleanup, bool received)
{
    const KorvoMessageSession *session = KorvoConvo::messageSession();
    KorvoMessage *message = nullptr;
    if (received)
        message = new KorvoInbox(session, record, QByteArray(), sender->userIDHash, QString(), convo->vGroupID,
                                 convo->lastReadTimestamp.load());
    else
        message = new KorvoOutbox(session, record, QByteArray(), sender->userIDHash, QString(), convo->vGroupID);
    // Only sent messages are backed up; one restored as anything else would
    // be left out of the next backup.
    if (!received)
        message->state = KorvoMessage::Sent;
    message->convo = convo;
    message->senderUser = sender;
    const qint64 t = qint64(message->timestamp) * kMicros + message->usec;
    const qint32 msgClass = message->msgClass == KorvoMessage::kUnknownClass
                                ? KorvoMessage::msgClassForType(message->type)
                                : message->msgClass;
    raise(convo->lastTimestamp, t);
    if (msgClass != kControlClass || message->type == kRoomCreateType)
        raise(convo->lastSortingTimestamp, t);
    if (received) {
        if (t >= convo->lastInboxTimestamp.load()) {
            convo->lastInboxTimestamp = t;
            convo->lastUser = sender;
        }
        if (msgClass != kControlClass && msgClass != kKeyVerificationClass && convo->lastReadTimestamp.load() < t
            && !message->isRead && !message->isHidden)
            convo->unreadMessages++;
    }
    const qint32 cleanup = message->getCleanupTime();
    if (cleanup > 0 && cleanup < earliestCleanup)
        earliestCleanup = cleanup;
    if (KorvoConvo::messageHooks().isSyncControlMessage(convo, message))
        message->skipCleanup = true;
    convo->messageList.addItem(message->msgId(), message, true);
    convo->noteOldestCached(message);
    return message;
}

void dropRestored(KorvoConvo *convo, const QList<QPointer<KorvoMessage>> &messages, const ConvoCounters &before)
{
    for (const QPointer<KorvoMessage> &message : messages) {
        if (!message)
            continue;
        convo->messageList.removeItem(message->msgId());
        message->convo = nullptr;
        KorvoDBObject::scheduleReap(message);
    }
    before.putBack(convo);
}

bool restoreMessages(KorvoConvo *convo, const BackupMessages &records, KorvoConvoBackupResult &counters,
                     QString &error, const char *prefix)
{
    const ConvoCounters before(*convo);
    convo->nextCacheExpiration = KorvoConvo::noExpiration;
    QList<QPointer<KorvoMessage>> built;
    qint32 earliest = KorvoConvo::noExpiration;
    for (const ConvoBackup_Message &record : records) {
        KorvoUser *sender = knownUser(record.usersender());
        if (!sender) {
            dropRestored(convo, built, before);
            return fail(error, KorvoConvo::tr("Message sender not found in contacts."), prefix, convo->vGroupID);
        }
        const bool received = sender != convo->selfUser;
        KorvoMessage *message = restoreMessage(convo, record, sender, earliest, received);
        if (!message) {
            dropRestored(convo, built, before);
            return false;
        }
        built.append(message);
    }
    if (built.isEmpty())
        return true;
    // Received messages are built downloaded and sent ones sent: the insert
    // keeps each state.
    if (KorvoMessage::bulkInsert(built, false, KorvoConvo::messageSession()) == 0) {
        dropRestored(convo, built, before);
        return fail(error, KorvoConvo::tr("Restored messages could not be stored."), prefix, convo->vGroupID);
    }
    counters.messageCount += int(built.size());
    convo->nextCacheExpiration = earliest;
    return true;
}

QJsonArray tagsOf(const MessageBody_Control_State &state)
{
    QJsonArray tags;
    for (const std::string &tag : state.tdftags())
        tags.append(text(tag));
    return tags;
}

void restoreVault(KorvoConvo *convo, const MessageBody_Control_State &state)
{
    const Records::VaultRecord stored{convo->fileVault.guid, convo->fileVault.key, convo->fileVault.fileHash,
                                      convo->fileVault.domain};
    Records::VaultRecord restored;
    if (!Records::restoredVault(state, stored, &restored))
        return;
    FileVaultInfo fresh;
    fresh.guid = restored.guid;
    fresh.key = restored.key;
    fresh.fileHash = restored.fileHash;
    convo->fileVault = fresh;
    convo->fileVaultDirty = true;
}

// Member keys, moderators and the status refresh of members without a key
// of their own.
void restoreRoomMembers(KorvoConvo *convo, const MessageBody_Control_State &state, KorvoUser *self)
{
    QStringList withoutKey;
    for (const MessageBody_Control_RoomMember &member : state.activemembers()) {
        KorvoUser *user = knownUser(member.idhash());
        if (!user)
            continue;
        if (user != self) {
            const QByteArray key = QByteArray::fromStdString(member.pubkey());
            if (convo->addMemberValidity(user, key) && user->signingKey().isEmpty())
                withoutKey.append(user->serverIdHash());
        }
        if (member.master())
            convo->addModerator(user, false);
    }
    if (!withoutKey.isEmpty())
        emit KorvoConvoNotifier::instance()->userStatusBatchRequested(withoutKey);
}

} // namespace

bool KorvoConvo::restoreConvos(const KorvoUserSession *session, const ConvoBackup &backup,
                               KorvoConvoBackupResult &result, bool fromServer)
{
    const auto skip = [&result](const QString &error) {
        result.skippedCount++;
        result.lastSkipError = error;
    };
    for (const ConvoBackup_RoomInfo &room : backup.rooms()) {
        QString error;
        if (!restoreRoom(session, room, fromServer, result, error))
            skip(error);
    }
    for (const ConvoBackup_ConvoInfo &convo : backup.convos()) {
        QString error;
        if (!restoreDirectConvo(session, convo, result, error))
            skip(error);
    }
    for (const ConvoBackup_MLSChatInfo &chat : backup.mlschatlist()) {
        QString error;
        if (!restoreMlsChat(session, chat, result, error))
            skip(error);
    }
    if (KorvoStartValues::editionFlags() & KorvoStartValues::FlagIntegrationClient) {
        qDebug().noquote() << "DEVICE RESTORE NETWORK ROOM: Number of Network Room=" << backup.networkrooms_size();
        for (const ConvoBackup_NetworkRoom &room : backup.networkrooms()) {
            const QString network = text(room.networkid());
            const QString group = text(room.securitygroupid());
            const QString vGroupID = text(room.vgroupid());
            QString line = QStringLiteral("DEVICE RESTORE NETWORK ROOM: Network Room, NetworkID = ") + network;
            if (room.has_securitygroupid())
                line += QStringLiteral(", SecurityGroupID = ") + group;
            qDebug().noquote() << line + QStringLiteral(", vGroupID = ") + vGroupID;
            if (!KorvoDBBookkeeping::insertNetworkRoom(network, group, vGroupID))
                qDebug().noquote() << QStringLiteral("Failed to insert Network Room: network=%1, secGroupID=%2, vGroupID=%3")
                                          .arg(network, group, vGroupID);
        }
    }
    result.platformText = text(backup.platformname()) + QStringLiteral(", ") + text(backup.platformversion());
    result.status = true;
    result.error.clear();
    recordRestore(result, backup);
    return true;
}

bool KorvoConvo::restoreRoom(const KorvoUserSession *session, const ConvoBackup_RoomInfo &info, bool fromServer,
                             KorvoConvoBackupResult &counters, QString &error)
{
    const char *prefix = "DEVICE ROOM RESTORE: ";
    const QString vGroupID = text(info.vgroupid());
    QString problem;
    if (!Records::checkRoom(info, &problem))
        return fail(error, problem, prefix, vGroupID);
    const MessageBody_Control_State &state = info.state();
    const MessageBody_Control_Settings &settings = state.settings();
    KorvoUser *self = KorvoUser::selfUser(session);
    QList<KorvoUser *> members;
    for (const MessageBody_Control_RoomMember &member : state.activemembers()) {
        KorvoUser *user = knownUser(member.idhash());
        if (!user) {
            QString ignored;
            fail(ignored,
                 tr("Active member could not be found in contacts, ignoring member. Room/Group = %1, UserHash = %2")
                     .arg(vGroupID, text(member.idhash())),
                 prefix, vGroupID);
            continue;
        }
        if (user != self)
            members.append(user);
    }
    auto *convo = new KorvoConvo(session, vGroupID, text(settings.title()), members, qint64(settings.ttl()),
                                 qint64(settings.bor()), false, false, false);
    if (convo->id < 0) {
        delete convo;
        error = tr("Memory allocation failure. See logs.");
        qCritical().noquote() << "DEVICE ROOM RESTORE: Could not allocate convo, ignoring room. Room/Group = "
                                     + forLog(vGroupID, vGroupID);
        return false;
    }
    convo->persist = false;
    convo->notify = false;
    restoreRoomMembers(convo, state, self);
    convo->roomPurpose = text(settings.desc());
    restoreVault(convo, state);
    if (convo->convoType == Room) {
        const QJsonArray tags = tagsOf(state);
        if (convo->tdfTags != tags)
            convo->tdfTags = tags;
    }
    applyCommon(convo, info);
    convo->setPendingRecovery(1, false);
    saveOnce(convo);
    if (!fromServer && info.has_controlinfo()) {
        if (auto *recovery = dynamic_cast<KorvoConvoRoomRecovery *>(&convo->roomState()))
            recovery->applyRecoveryResponse(info.controlinfo());
    }
    if (!restoreMessages(convo, info.messages(), counters, error, "DEVICE RESTORE ROOM MESSAGE: ")) {
        qCritical() << "DEVICE ROOM RESTORE: Failed messages restore.";
        return false;
    }
    finish(convo);
    if (convo->convoType == Room)
        counters.roomCount++;
    else
        counters.groupCount++;
    return true;
}

bool KorvoConvo::restoreDirectConvo(const KorvoUserSession *session, const ConvoBackup_ConvoInfo &info,
                                    KorvoConvoBackupResult &counters, QString &error)
{
    const char *prefix = "DEVICE CONVO RESTORE: ";
    const QString vGroupID = text(info.vgroupid());
    QString problem;
    // Settings and participants are looked at before the participants are
    // resolved, the kind of identifier after.
    if (!info.has_settings() || info.participants_size() < 1) {
        Records::checkConvo(info, &problem);
        return fail(error, problem, prefix, vGroupID);
    }
    QList<KorvoUser *> participants;
    for (const MessageBody_Control_RoomMember &participant : info.participants()) {
        KorvoUser *user = knownUser(participant.idhash());
        if (!user)
            return fail(error,
                        tr("Participant could not be found in contacts, ignoring convo. Convo = %1, UserHash = %2")
                            .arg(vGroupID, text(participant.idhash())),
                        "DEVICE CONVO RESTORE:  ", vGroupID);
        participants.append(user);
    }
    if (!Records::checkConvo(info, &problem))
        return fail(error, problem, prefix, vGroupID);
    const MessageBody_Control_Settings &settings = info.settings();
    auto *convo = new KorvoConvo(session, vGroupID, participants.first()->displayName(true), participants,
                                 qint64(settings.ttl()), qint64(settings.bor()), false, false, false);
    if (convo->id < 0) {
        delete convo;
        error = tr("Memory allocation failure. See logs.");
        qCritical().noquote() << "DEVICE CONVO RESTORE: Could not allocate convo, Convo = " + forLog(vGroupID, vGroupID);
        return false;
    }
    convo->persist = false;
    convo->notify = false;
    applyCommon(convo, info);
    saveOnce(convo);
    if (!restoreMessages(convo, info.messages(), counters, error, "DEVICE RESTORE CONVO MESSAGE: ")) {
        qCritical() << "DEVICE CONVO RESTORE: Failed messages restore.";
        return false;
    }
    finish(convo);
    counters.dmCount++;
    return true;
}

bool KorvoConvo::restoreMlsChat(const KorvoUserSession *session, const ConvoBackup_MLSChatInfo &info,
                                KorvoConvoBackupResult &counters, QString &error)
{
    const QString vGroupID = Records::vGroupIdOf(info);
    auto *convo = new KorvoConvo(session, vGroupID);
    applyCommon(convo, info);
    saveOnce(convo);
    if (convo->id < 0) {
        delete convo;
        error = tr("Memory allocation failure. See logs.");
        qCritical().noquote() << "DEVICE CHAT RESTORE: Could not allocate convo, Convo = " + forLog(vGroupID, vGroupID);
        return false;
    }
    if (!restoreMessages(convo, info.messages(), counters, error, "DEVICE RESTORE CHAT MESSAGE: ")) {
        qCritical() << "DEVICE CHAT RESTORE: Failed messages restore.";
        return false;
    }
    finish(convo);
    counters.mlsChatCount++;
    return true;
}

QString KorvoConvo::convoRestoreStatusText()
{
    RestoreStatus &status = restoreStatus();
    QMutexLocker lock(&status.lock);
    QString line = QStringLiteral("Last Convo Restore\t: ");
    if (!status.time.isValid())
        return line + QStringLiteral("<not available>");
    return line + status.time.toString(QStringLiteral("MM/dd/yyyy hh:mm:ssap")) + QStringLiteral(", Total = ")
           + QString::number(status.total) + QStringLiteral(", Errors = ") + QString::number(status.errors)
           + QStringLiteral(" (") + status.platformName + QLatin1Char(' ') + status.platformVersion
           + QStringLiteral(") ");
}

} // namespace KorvoCore
