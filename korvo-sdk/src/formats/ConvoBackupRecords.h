#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class ConvoBackup;
class ConvoBackup_ConvoInfo;
class ConvoBackup_MLSChatInfo;
class ConvoBackup_Message;
class ConvoBackup_RoomInfo;
class MessageBody_Control_State;

// The record side of conversation backups: how one stored message, one room
// state and the record's header are written, what a restore checks before it
// touches the stores, and how a backed-up message reads back. Walking the
// conversations and messages, and creating them on restore, belong to the
// conversation and message stores.
class ConvoBackupRecords
{
public:
    static constexpr const char *PlatformName = "Windows";

    // Message store states that a backup keeps.
    static constexpr int InboxDownloaded = 1;
    static constexpr int OutboxSent = 4;
    static constexpr int LeaveRoomType = 4003;
    static constexpr quint64 ReadReceiptReceived = 2;

    enum class Kind { OneToOne, Room, Group };
    enum class Result { Written, Skipped, Failed };

    // One stored message as the message store keeps it.
    struct StoredMessage
    {
        QString identifier;  // message id, else the server or temporary id
        bool outbox = false;
        int state = 0;
        qint32 seconds = 0;
        qint32 microseconds = 0;
        QByteArray body;  // the serialised message body
        QString senderIdHash;
        qint32 bor = 0;
        qint32 destructTime = -1;
        bool starred = false;
        quint64 messageType = 0;
        bool rrReceived = false;
        qint32 rrTimestamp = 0;
    };

    // The room's synchronisation entry of one control message.
    struct SyncEntry
    {
        QByteArray messageKey;
        QString senderApp;
    };

    // A message as a restore gives it back to the message store.
    struct RestoredMessage
    {
        QString identifier;
        bool outbox = false;
        qint32 seconds = 0;
        qint32 microseconds = 0;
        QByteArray body;
        qint32 destructTime = 0;
        qint32 ttl = 0;
        qint32 bor = 0;
        bool starred = false;
        quint64 messageType = 0;
        bool rrReceived = false;
        qint32 rrTimestamp = 0;
        bool read = false;
        qint32 readTime = 0;  // seconds; 0 when none
    };

    struct RoomMemberSnapshot
    {
        QString idHash;
        QString userId;
        QByteArray pubkey;
    };

    // What a room's backed-up state is made of.
    struct RoomSnapshot
    {
        Kind kind = Kind::Room;
        quint64 ttl = 0;
        quint64 bor = 0;
        QString title;
        QString description;
        QVector<RoomMemberSnapshot> members;  // never the signed-in user
        QStringList moderatorUserIds;
        RoomMemberSnapshot self;
        bool selfIsModerator = false;
        QString vaultGuid;
        QByteArray vaultKey;
        QString vaultFileHash;
        QStringList tdfTags;
    };

    struct VaultRecord
    {
        QString guid;
        QByteArray key;
        QString fileHash;
        QString domain;
        bool operator==(const VaultRecord &o) const
        {
            return guid == o.guid && key == o.key && fileHash == o.fileHash && domain == o.domain;
        }
    };

    static Kind kindOf(const QString &vGroupID);

    // "major.minor.patch-build" of a packed version number.
    static QString platformVersion(quint32 versionNumber);
    // Sets version, platformName and platformVersion.
    static void setHeader(ConvoBackup *backup, quint64 version, quint32 versionNumber);
    // "-1" as the clock-less version: all 64 bits set.
    static quint64 versionFromClock(qint64 clockSeconds, bool clockRunning);

    // What the server's reply to a conversation restore holds.
    enum class RestoreReply { EncryptedRecord, NothingToRestore, Failed };
    static constexpr int NothingToRestoreStatus = 16;
    // Longer than two bytes: the encrypted record; else an API status.
    static RestoreReply classifyRestoreReply(const QByteArray &reply);
    // The upload's "hash": lower-case hex SHA-256 of the encrypted bytes.
    static QString uploadHash(const QByteArray &encrypted);

    static quint64 signExtend(qint32 value) { return quint64(qint64(value)); }

    // Writes one stored message. |sync| is the room's synchronisation entry
    // for it, or null. Messages not yet downloaded or sent are skipped.
    static Result writeMessage(const StoredMessage &message, Kind kind, bool isMls,
                               const SyncEntry *sync, bool roomHasMembers,
                               ConvoBackup_Message *out, QString *error);

    static void fillRoomState(const RoomSnapshot &room, MessageBody_Control_State *state);

    // The record-only checks of a restore; false with the log text in |error|.
    static bool checkRoom(const ConvoBackup_RoomInfo &room, QString *error);
    static bool checkConvo(const ConvoBackup_ConvoInfo &convo, QString *error);

    static QString vGroupIdOf(const ConvoBackup_MLSChatInfo &chat);

    // Reads a backed-up message back. |convoTtl| is the conversation's expiry
    // time, |lastReadTimestamp| its last read time in microseconds.
    static RestoredMessage readMessage(const ConvoBackup_Message &message,
                                       const QString &selfIdHash, qint32 convoTtl,
                                       quint64 lastReadTimestamp);

    // The user id hashes of every room member and one-to-one participant of a
    // backup, in order and without repeats, that |isKnown| does not know.
    static QStringList unknownMembers(const ConvoBackup &backup,
                                      const std::function<bool(const QString &)> &isKnown);

    // The vault record a restored room keeps: the backed-up guid, key and hash
    // with an empty domain. True when it differs from |stored|, which then
    // must be replaced and its index dropped.
    static bool restoredVault(const MessageBody_Control_State &state, const VaultRecord &stored,
                              VaultRecord *restored);
};
