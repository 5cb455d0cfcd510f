// Writing the account's conversations into a conversation backup record.

#include "messaging/KorvoConvo.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoDBMessageQueries.h"
#include "formats/ConvoBackupRecords.h"
#include "formats/ConvoPrivateSettings.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoRoomRecovery.h"
#include "messaging/KorvoConvoRoomState.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoRoomStateEvent.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoBuildInfo.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"

#include "ConvoBackup.pb.h"
#include "ConvoPrivateProperties.pb.h"
#include "MessageBody.pb.h"

#include <QDateTime>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <memory>

namespace KorvoCore {

namespace {

using Records = ConvoBackupRecords;
using MessageList = google::protobuf::RepeatedPtrField<ConvoBackup_Message>;

constexpr qint64 kMicros = 1000000;

// The last backup of this run, for the diagnostics line.
struct BackupStatus
{
    QMutex lock;
    QDateTime time;
    qint32 total = 0;
    qint32 errors = 0;
};

BackupStatus &backupStatus()
{
    static BackupStatus status;
    return status;
}

void recordBackup(const KorvoConvoBackupResult &result)
{
    BackupStatus &status = backupStatus();
    QMutexLocker lock(&status.lock);
    status.time = QDateTime::currentDateTime();
    status.total = result.total();
    status.errors = result.status ? 0 : 1;
}

bool redactionOn()
{
    return KorvoConvo::environment().isProduction() || KorvoLog::redactUserData();
}

// Whole seconds, rounded down.
quint64 lastUpdateSeconds(qint64 micros)
{
    const qint64 seconds = micros >= 0 ? micros / kMicros : -((-micros + kMicros - 1) / kMicros);
    return quint64(seconds);
}

template <typename Entry>
void fillCommon(const KorvoConvo &convo, Entry *entry)
{
    entry->set_lastupdatetimestamp(lastUpdateSeconds(convo.lastSortingTimestamp.load()));
    entry->set_lastreadtimestamp(quint64(convo.lastReadTimestamp.load()));
    entry->mutable_privateproperties()->set_pinned(convo.convoFlags & ConvoPrivateSettings::PinnedFlag);
    const ConvoPrivateSettings::Values values{convo.notificationPreferences, convo.muteExpiration};
    NotificationInfo info;
    if (ConvoPrivateSettings::backupNotificationInfo(values, &info))
        *entry->mutable_notificationinfo() = info;
}

KorvoUser *senderOf(const KorvoMessage &message)
{
    if (auto *user = qobject_cast<KorvoUser *>(message.senderUser.data()))
        return user;
    return message.senderUserID.isEmpty() ? nullptr : KorvoUser::cachedUser(message.senderUserID);
}

Records::StoredMessage storedMessage(const KorvoMessage &message)
{
    Records::StoredMessage stored;
    stored.identifier = message.msgId();
    stored.outbox = !message.isInbox();
    stored.state = message.state;
    stored.seconds = message.timestamp;
    stored.microseconds = message.usec;
    stored.body = message.bodyData;
    if (KorvoUser *sender = senderOf(message))
        stored.senderIdHash = sender->serverIdHash();
    stored.bor = message.bor;
    stored.destructTime = message.destructTime;
    stored.starred = message.isMsgStarred;
    stored.messageType = quint64(qint64(message.type));
    stored.rrReceived = message.rrReceived;
    stored.rrTimestamp = message.rrTimestamp;
    return stored;
}

// How the messages of one conversation are written.
struct MessageWalk
{
    KorvoConvo *convo = nullptr;
    MessageList *target = nullptr;
    Records::Kind kind = Records::Kind::OneToOne;
    bool isMls = false;
    bool includeMessages = true;
    bool tolerateMissingKey = false;
    const char *prefix = "DEVICE BACKUP CHAT MESSAGE: ";
    KorvoConvoBackupResult *counters = nullptr;
    QString *error = nullptr;
};

bool isRoomWalk(const MessageWalk &walk)
{
    return walk.kind != Records::Kind::OneToOne && !walk.isMls;
}

// Writes one message; true when written or rightly left out.
bool backupOneMessage(const MessageWalk &walk, const KorvoMessage *message)
{
    if (!message) {
        *walk.error = KorvoConvo::tr("Failed to retrieve message for backup.");
        qCritical().noquote() << walk.prefix + *walk.error;
        return false;
    }
    Records::SyncEntry sync;
    const Records::SyncEntry *syncEntry = nullptr;
    if (isRoomWalk(walk)) {
        const auto *recovery = dynamic_cast<const KorvoConvoRoomRecovery *>(&walk.convo->roomState());
        const KorvoRoomStateEvent *event = recovery ? recovery->eventForMsgId(message->msgId()) : nullptr;
        if (event && KorvoMessage::isRoomControlMsgType(message->type, false)) {
            sync.messageKey = event->key;
            sync.senderApp = event->senderApp;
            syncEntry = &sync;
        } else if (!walk.includeMessages) {
            return true;
        }
    }
    ConvoBackup_Message record;
    QString failure;
    const Records::Result written = Records::writeMessage(storedMessage(*message), walk.kind, walk.isMls, syncEntry,
                                                          !walk.tolerateMissingKey, &record, &failure);
    if (written == Records::Result::Skipped)
        return true;
    if (written == Records::Result::Failed) {
        *walk.error = failure;
        if (syncEntry && !failure.contains(QLatin1String("user-id")))
            qCritical().noquote().nospace()
                << walk.prefix << "Room = " << (redactionOn() ? QStringLiteral("<redacted>") : walk.convo->title())
                << ", " << *walk.error;
        else
            qCritical().noquote() << walk.prefix + *walk.error;
        return false;
    }
    walk.counters->messageCount++;
    walk.counters->contentBytes += message->bodyData.size();
    *walk.target->Add() = std::move(record);
    return true;
}

bool newestFirst(const KorvoMessage *a, const KorvoMessage *b)
{
    return a->timestamp != b->timestamp ? a->timestamp > b->timestamp : a->usec > b->usec;
}

bool backupCachedMessages(const MessageWalk &walk)
{
    QList<KorvoNotifyList::Item> items;
    walk.convo->messageList.getAllItems(items, true);
    QList<KorvoMessage *> messages;
    for (const KorvoNotifyList::Item &item : std::as_const(items))
        messages.append(qobject_cast<KorvoMessage *>(item.data()));
    // The stored path reads newest first; the cache gives the same order.
    std::stable_sort(messages.begin(), messages.end(), [](const KorvoMessage *a, const KorvoMessage *b) {
        return a && b ? newestFirst(a, b) : a != nullptr;
    });
    for (const KorvoMessage *message : std::as_const(messages)) {
        if (!backupOneMessage(walk, message))
            return false;
    }
    return true;
}

bool backupStoredMessages(const MessageWalk &walk)
{
    const char *label = isRoomWalk(walk) ? "DEVICE BACKUP ROOM MESSAGE: " : "DEVICE BACKUP CHAT MESSAGE: ";
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    if (!KorvoDBMessageQueries::cacheMessagesQuery(query, walk.convo->id, -1, 0, 0))
        return true;
    if (!query.exec()) {
        qWarning().noquote() << label << "Error executing query, lasterror=" << query.lastError().text();
        qWarning().noquote() << label << "Bad query=" << query.lastQuery();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return false;
    }
    const MessageTranslationColumnIndexes columns(query.record());
    const KorvoMessageSession *session = KorvoConvo::messageSession();
    while (query.next()) {
        const int rowClass = query.value(columns.class_).toInt();
        std::unique_ptr<KorvoMessage> message;
        if (rowClass == 1)
            message = std::make_unique<KorvoInbox>(session, query, columns, walk.convo);
        else if (rowClass == 2)
            message = std::make_unique<KorvoOutbox>(session, query, columns, walk.convo);
        else
            continue;
        const bool written = backupOneMessage(walk, message.get());
        message->clearContent();
        if (!written)
            return false;
    }
    return true;
}

bool backupMessages(const MessageWalk &walk)
{
    return walk.convo->allOlderMessagesCached() ? backupCachedMessages(walk) : backupStoredMessages(walk);
}

MessageWalk walkFor(KorvoConvo *convo, MessageList *target, bool includeMessages, KorvoConvoBackupResult &counters,
                    QString &error)
{
    MessageWalk walk;
    walk.convo = convo;
    walk.target = target;
    walk.kind = Records::kindOf(convo->vGroupID);
    walk.isMls = convo->isMLS;
    walk.includeMessages = includeMessages;
    walk.counters = &counters;
    walk.error = &error;
    if (convo->isMLS) {
        walk.prefix = "DEVICE BACKUP CHAT MESSAGE: ";
    } else if (walk.kind == Records::Kind::OneToOne) {
        walk.prefix = "DEVICE BACKUP CONVO MESSAGE: ";
    } else {
        walk.prefix = "DEVICE BACKUP ROOM MESSAGE: ";
        walk.tolerateMissingKey = convo->memberList().isEmpty();
    }
    return walk;
}

Records::RoomSnapshot roomSnapshot(KorvoConvo *convo)
{
    Records::RoomSnapshot room;
    room.kind = convo->convoType == KorvoConvo::Group ? Records::Kind::Group : Records::Kind::Room;
    room.ttl = quint64(convo->destructTime);
    room.bor = quint64(convo->bor);
    room.title = convo->vGroupTag();
    room.description = convo->roomPurpose;
    for (KorvoUser *member : convo->memberList()) {
        if (!member)
            continue;
        const QString hash = member->serverIdHash();
        room.members.append({hash, member->userId(), convo->memberValidityKey(hash)});
    }
    for (KorvoUser *moderator : convo->moderatorList()) {
        if (moderator)
            room.moderatorUserIds.append(moderator->userId());
    }
    room.selfIsModerator = convo->masterOfRoom;
    room.vaultGuid = convo->fileVault.guid;
    room.vaultKey = convo->fileVault.key;
    room.vaultFileHash = convo->fileVault.fileHash;
    for (const QJsonValue &tag : std::as_const(convo->tdfTags))
        room.tdfTags.append(tag.toString());
    return room;
}

void addNetworkRooms(ConvoBackup *backup)
{
    const QList<KorvoDBBookkeeping::NetworkRoomEntry> rooms = KorvoDBBookkeeping::getAllNetworkRooms();
    for (const KorvoDBBookkeeping::NetworkRoomEntry &room : rooms) {
        ConvoBackup_NetworkRoom *entry = backup->add_networkrooms();
        entry->set_vgroupid(room.vGroupID.toStdString());
        entry->set_networkid(room.network.toStdString());
        if (!room.security_group.isEmpty())
            entry->set_securitygroupid(room.security_group.toStdString());
        QString line = QStringLiteral("DEVICE BACKUP NETWORK ROOM: Network Room, NetworkID = ") + room.network;
        if (!room.security_group.isEmpty())
            line += QStringLiteral(", SecurityGroupID = ") + room.security_group;
        qDebug().noquote() << line + QStringLiteral(", vGroupID = ") + room.vGroupID;
    }
    qDebug().noquote() << "DEVICE BACKUP NETWORK ROOM: Number of Network Room=" << backup->networkrooms_size();
}

} // namespace

bool KorvoConvo::backupConvos(ConvoBackup *backup, bool metadataOnly, quint64 version, bool includeMessages,
                              KorvoConvoBackupResult &result)
{
    QList<KorvoNotifyList::Item> items;
    KorvoDBCaches::convoList()->getAllItems(items, true);
    for (const KorvoNotifyList::Item &item : std::as_const(items)) {
        auto *convo = qobject_cast<KorvoConvo *>(item.data());
        if (!convo)
            continue;
        QString error;
        bool written = true;
        if (convo->isMLS) {
            if (!convo->isMLSSynced)
                continue;
            written = backupMlsChat(convo, backup->add_mlschatlist(), metadataOnly, includeMessages, result, error);
        } else if (convo->convoType == Room || convo->convoType == Group) {
            if (!convo->isMLSDowngrade && convo->roomState().hasEvents() < 1)
                continue;
            written = backupRoom(convo, backup->add_rooms(), metadataOnly, includeMessages, result, error);
        } else if (convo->convoType == OneToOne) {
            written = backupDirectConvo(convo, backup->add_convos(), metadataOnly, includeMessages, result, error);
        } else {
            continue;
        }
        if (!written) {
            result.status = false;
            result.error = error;
            recordBackup(result);
            return false;
        }
    }
    if (KorvoStartValues::editionFlags() & KorvoStartValues::FlagIntegrationClient)
        addNetworkRooms(backup);
    Records::setHeader(backup, version, quint32(KorvoBuildInfo::versionNumber()));
    result.platformText = QString::fromStdString(backup->platformname()) + QStringLiteral(", ")
                          + QString::fromStdString(backup->platformversion());
    result.status = true;
    result.error.clear();
    recordBackup(result);
    return true;
}

bool KorvoConvo::backupMlsChat(KorvoConvo *convo, ConvoBackup_MLSChatInfo *info, bool metadataOnly,
                               bool includeMessages, KorvoConvoBackupResult &counters, QString &error)
{
    const bool isDm = convo->convoType == OneToOne;
    info->set_chatid((isDm ? convo->vGroupID : convo->vGroupID.mid(1)).toStdString());
    info->set_convotype(convo->convoType == Room    ? ConvoBackup_MLSChatInfo::ROOM
                        : convo->convoType == Group ? ConvoBackup_MLSChatInfo::GROUP
                                                    : ConvoBackup_MLSChatInfo::DM);
    fillCommon(*convo, info);
    if (!metadataOnly && includeMessages
        && !backupMessages(walkFor(convo, info->mutable_messages(), includeMessages, counters, error))) {
        qCritical() << "DEVICE CHAT BACKUP: Failed message backup";
        return false;
    }
    counters.mlsChatCount++;
    return true;
}

bool KorvoConvo::backupDirectConvo(KorvoConvo *convo, ConvoBackup_ConvoInfo *info, bool metadataOnly,
                                   bool includeMessages, KorvoConvoBackupResult &counters, QString &error)
{
    info->set_vgroupid(convo->vGroupID.toStdString());
    fillCommon(*convo, info);
    MessageBody_Control_Settings *settings = info->mutable_settings();
    settings->set_ttl(quint64(convo->destructTime));
    settings->set_bor(quint64(convo->bor));
    for (KorvoUser *member : convo->memberList()) {
        if (!member)
            continue;
        MessageBody_Control_RoomMember *participant = info->add_participants();
        participant->set_idhash(member->serverIdHash().toStdString());
        participant->set_name(member->userId().toStdString());
    }
    if (!metadataOnly && includeMessages
        && !backupMessages(walkFor(convo, info->mutable_messages(), includeMessages, counters, error))) {
        qCritical() << "DEVICE CONVO BACKUP: Failed message backup";
        return false;
    }
    counters.dmCount++;
    return true;
}

bool KorvoConvo::backupRoom(KorvoConvo *convo, ConvoBackup_RoomInfo *info, bool metadataOnly, bool includeMessages,
                            KorvoConvoBackupResult &counters, QString &error)
{
    info->set_vgroupid(convo->vGroupID.toStdString());
    fillCommon(*convo, info);
    Records::RoomSnapshot room = roomSnapshot(convo);
    KorvoUser *self = KorvoUser::selfUser(convo->m_session);
    if (self)
        room.self = {self->serverIdHash(), self->userId(), self->signingKey()};
    MessageBody_Control_State *state = info->mutable_state();
    Records::fillRoomState(room, state);
    // A missing self user leaves its entry out rather than failing the room.
    if (!self)
        state->mutable_activemembers()->RemoveLast();
    if (!metadataOnly
        && !backupMessages(walkFor(convo, info->mutable_messages(), includeMessages, counters, error))) {
        qCritical() << "DEVICE ROOM BACKUP: Failed message backup";
        return false;
    }
    MessageBody_Control_StateRecoveryResponse *response = info->mutable_controlinfo();
    if (const auto *recovery = dynamic_cast<const KorvoConvoRoomRecovery *>(&convo->roomState()))
        recovery->fillRecoveryResponse(response);
    if (convo->convoType == Room)
        counters.roomCount++;
    else
        counters.groupCount++;
    return true;
}

QString KorvoConvo::convoBackupStatusText()
{
    BackupStatus &status = backupStatus();
    QMutexLocker lock(&status.lock);
    QString text = QStringLiteral("Last Convo Backup\t: ");
    if (!status.time.isValid())
        return text + QStringLiteral("<not available>");
    return text + status.time.toString(QStringLiteral("MM/dd/yyyy hh:mm:ssap")) + QStringLiteral(", Total = ")
           + QString::number(status.total) + QStringLiteral(", Errors = ") + QString::number(status.errors);
}

} // namespace KorvoCore
