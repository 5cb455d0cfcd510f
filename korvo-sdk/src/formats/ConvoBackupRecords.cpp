#include "formats/ConvoBackupRecords.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSet>

#include "ConvoBackup.pb.h"

namespace {

std::string utf8(const QString &s)
{
    return s.toStdString();
}

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

bool failWith(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

ConvoBackupRecords::Kind ConvoBackupRecords::kindOf(const QString &vGroupID)
{
    if (vGroupID.startsWith(QLatin1Char('S')))
        return Kind::Room;
    if (vGroupID.startsWith(QLatin1Char('G')))
        return Kind::Group;
    return Kind::OneToOne;
}

QString ConvoBackupRecords::platformVersion(quint32 versionNumber)
{
    const quint32 major = versionNumber / 10000000;
    const quint32 minor = (versionNumber % 10000000) / 10000;
    const quint32 patch = (versionNumber % 10000) / 100;
    const quint32 build = versionNumber % 100;
    return QStringLiteral("%1.%2.%3-%4").arg(major).arg(minor).arg(patch).arg(build);
}

void ConvoBackupRecords::setHeader(ConvoBackup *backup, quint64 version, quint32 versionNumber)
{
    backup->set_version(version);
    backup->set_platformname(PlatformName);
    backup->set_platformversion(utf8(platformVersion(versionNumber)));
}

quint64 ConvoBackupRecords::versionFromClock(qint64 clockSeconds, bool clockRunning)
{
    return clockRunning ? quint64(clockSeconds) : ~quint64(0);
}

ConvoBackupRecords::RestoreReply ConvoBackupRecords::classifyRestoreReply(const QByteArray &reply)
{
    if (reply.size() > 2)
        return RestoreReply::EncryptedRecord;
    bool ok = false;
    const int status = QString::fromLatin1(reply).toInt(&ok);
    return ok && status == NothingToRestoreStatus ? RestoreReply::NothingToRestore
                                                  : RestoreReply::Failed;
}

QString ConvoBackupRecords::uploadHash(const QByteArray &encrypted)
{
    return QString::fromLatin1(QCryptographicHash::hash(encrypted, QCryptographicHash::Sha256).toHex());
}

ConvoBackupRecords::Result ConvoBackupRecords::writeMessage(const StoredMessage &message,
                                                            Kind kind, bool isMls,
                                                            const SyncEntry *sync,
                                                            bool roomHasMembers,
                                                            ConvoBackup_Message *out,
                                                            QString *error)
{
    const QString where = isMls ? QStringLiteral("CHAT")
                                : (kind == Kind::OneToOne ? QStringLiteral("CONVO")
                                                          : QStringLiteral("ROOM"));
    if (!message.outbox && message.state != InboxDownloaded) {
        qWarning().noquote() << QStringLiteral("DEVICE BACKUP %1 MESSAGE: Excluding inbox message not in DOWNLOADED state.").arg(where);
        return Result::Skipped;
    }
    if (message.outbox && message.state != OutboxSent) {
        qWarning().noquote() << QStringLiteral("DEVICE BACKUP %1 MESSAGE: Excluding outbox message not in SENT state.").arg(where);
        return Result::Skipped;
    }
    out->Clear();
    if (sync && kind != Kind::OneToOne && !isMls) {
        if (roomHasMembers && sync->messageKey.isEmpty()) {
            failWith(error, QStringLiteral("Invalid control message key in backup."));
            return Result::Failed;
        }
        if (sync->senderApp.isEmpty()) {
            failWith(error, QStringLiteral("Invalid sender server app-id in backup."));
            return Result::Failed;
        }
        auto *info = out->mutable_controlinfo();
        info->set_messagekey(sync->messageKey.constData(), size_t(sync->messageKey.size()));
        info->set_appsenderid(utf8(sync->senderApp));
        info->set_currentcontrol(message.messageType != LeaveRoomType);
    }
    if (message.senderIdHash.isEmpty()) {
        out->Clear();
        failWith(error, QStringLiteral("Invalid sender server user-id in backup."));
        return Result::Failed;
    }
    out->set_identifier(utf8(message.identifier));
    out->set_timestamp(quint64(qint64(message.seconds) * 1000000 + message.microseconds));
    out->set_content(message.body.constData(), size_t(message.body.size()));
    out->set_usersender(utf8(message.senderIdHash));
    out->set_bor(signExtend(message.bor));
    out->set_expiration(signExtend(message.destructTime));
    out->set_isstarred(message.starred);
    out->set_messagetype(message.messageType);
    if ((kind == Kind::OneToOne || isMls) && message.rrReceived) {
        out->set_readreceiptstatus(ReadReceiptReceived);
        out->set_readtimestamp(signExtend(message.rrTimestamp));
    }
    return Result::Written;
}

void ConvoBackupRecords::fillRoomState(const RoomSnapshot &room, MessageBody_Control_State *state)
{
    state->Clear();
    auto *settings = state->mutable_settings();
    settings->set_ttl(room.ttl);
    settings->set_bor(room.bor);
    settings->set_title(utf8(room.title));
    settings->set_desc(utf8(room.description));
    for (const RoomMemberSnapshot &member : room.members) {
        auto *entry = state->add_activemembers();
        entry->set_idhash(utf8(member.idHash));
        entry->set_name(utf8(member.userId));
        entry->set_pubkey(member.pubkey.constData(), size_t(member.pubkey.size()));
        entry->set_master(room.kind == Kind::Group
                          || room.moderatorUserIds.contains(member.userId));
    }
    auto *self = state->add_activemembers();
    self->set_idhash(utf8(room.self.idHash));
    self->set_name(utf8(room.self.userId));
    self->set_pubkey(room.self.pubkey.constData(), size_t(room.self.pubkey.size()));
    self->set_master(room.selfIsModerator);
    if (!room.vaultGuid.isEmpty() && !room.vaultKey.isEmpty() && !room.vaultFileHash.isEmpty()) {
        auto *vault = state->mutable_filevaultinfo();
        vault->set_guid(utf8(room.vaultGuid));
        vault->set_key(room.vaultKey.constData(), size_t(room.vaultKey.size()));
        vault->set_filehash(utf8(room.vaultFileHash));
    }
    if (room.kind == Kind::Room) {
        for (const QString &tag : room.tdfTags)
            state->add_tdftags(utf8(tag));
    }
}

bool ConvoBackupRecords::checkRoom(const ConvoBackup_RoomInfo &room, QString *error)
{
    const QString id = text(room.vgroupid());
    if (!room.has_state())
        return failWith(error, QStringLiteral("Room State missing from room conversation, ignoring room."));
    if (!room.state().has_settings())
        return failWith(error, QStringLiteral("Room Settings missing from room conversation, ignoring room. Room/Group = %1").arg(id));
    if (kindOf(id) == Kind::OneToOne)
        return failWith(error, QStringLiteral("Invalid convo type for room info, 1:1 detected, ignoring room. Room/Group = %1").arg(id));
    return true;
}

bool ConvoBackupRecords::checkConvo(const ConvoBackup_ConvoInfo &convo, QString *error)
{
    const QString id = text(convo.vgroupid());
    if (!convo.has_settings())
        return failWith(error, QStringLiteral("Convo Settings missing from 1:1 conversation, ignoring convo."));
    if (convo.participants_size() < 1)
        return failWith(error, QStringLiteral("No participant in convo (one is required), ignoring. Convo = %1").arg(id));
    if (kindOf(id) != Kind::OneToOne)
        return failWith(error, QStringLiteral("Invalid convo type for convo info, room/group detected, ignoring convo. Convo = %1").arg(id));
    return true;
}

QString ConvoBackupRecords::vGroupIdOf(const ConvoBackup_MLSChatInfo &chat)
{
    const QString chatId = text(chat.chatid());
    switch (chat.convotype()) {
    case ConvoBackup_MLSChatInfo::ROOM:
        return QLatin1Char('S') + chatId;
    case ConvoBackup_MLSChatInfo::DM:
        return chatId;
    default:
        return QLatin1Char('G') + chatId;
    }
}

ConvoBackupRecords::RestoredMessage ConvoBackupRecords::readMessage(
    const ConvoBackup_Message &message, const QString &selfIdHash, qint32 convoTtl,
    quint64 lastReadTimestamp)
{
    RestoredMessage out;
    out.identifier = text(message.identifier());
    out.outbox = !selfIdHash.isEmpty() && text(message.usersender()) == selfIdHash;
    out.seconds = qint32(message.timestamp() / 1000000);
    out.microseconds = qint32(message.timestamp() % 1000000);
    out.body = QByteArray(message.content().data(), qsizetype(message.content().size()));
    out.destructTime = qint32(message.expiration());
    if (out.destructTime != 0)
        out.ttl = convoTtl;
    out.bor = qint32(message.bor());
    out.starred = message.isstarred();
    out.messageType = message.messagetype();
    if (message.has_readreceiptstatus() && message.readreceiptstatus() == ReadReceiptReceived
        && (!out.outbox || message.readtimestamp() != 0)) {
        out.rrReceived = true;
        out.rrTimestamp = qint32(message.readtimestamp());
    }
    if (out.outbox) {
        out.read = true;
    } else if (message.timestamp() <= lastReadTimestamp) {
        out.read = true;
        out.readTime = qint32(lastReadTimestamp / 1000000);
    }
    return out;
}

QStringList ConvoBackupRecords::unknownMembers(const ConvoBackup &backup,
                                               const std::function<bool(const QString &)> &isKnown)
{
    QStringList result;
    QSet<QString> seen;
    auto consider = [&](const std::string &hash) {
        const QString id = text(hash);
        if (id.isEmpty() || seen.contains(id))
            return;
        seen.insert(id);
        if (!isKnown || !isKnown(id))
            result.append(id);
    };
    for (const auto &room : backup.rooms())
        for (const auto &member : room.state().activemembers())
            consider(member.idhash());
    for (const auto &convo : backup.convos())
        for (const auto &participant : convo.participants())
            consider(participant.idhash());
    return result;
}

bool ConvoBackupRecords::restoredVault(const MessageBody_Control_State &state,
                                       const VaultRecord &stored, VaultRecord *restored)
{
    VaultRecord fromBackup;
    if (state.has_filevaultinfo()) {
        const auto &vault = state.filevaultinfo();
        fromBackup.guid = text(vault.guid());
        fromBackup.key = QByteArray(vault.key().data(), qsizetype(vault.key().size()));
        fromBackup.fileHash = text(vault.filehash());
    }
    if (restored)
        *restored = fromBackup;
    return !(fromBackup == stored);
}
