#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

class QSqlDatabase;

// The account's message sequence counters, conversation members, unread
// counts, the oldest stored message time, MLS chat migrations and the
// integration client's own tables.
class KorvoDBBookkeeping
{
public:
    KorvoDBBookkeeping() = delete;

    struct MessageIdEntry
    {
        int id = 0;
        QString message_id, sender, target, when_sent, message;
        quint32 status = 0;
    };
    struct MessageStatusEntry
    {
        int id = 0;
        QString message_custom_id, user;
        int status = 0;
        QString status_message;
        qint64 sent_datetime = 0, read_datetime = 0, ack_datetime = 0;
        QString msgID, meta;
    };
    struct NetworkRoomEntry
    {
        QString network, security_group, vGroupID;
    };

    // Counters of the signed-in account (always row 1).
    static bool updateAccountLastServerMSN(qint64 msn);
    static bool updateAccountNextClientMSN(qint64 msn);
    static bool updateAccountNextExpectedClientMSN(qint64 msn);

    // Writes a member's signing key; inserts the member only while `stored`
    // is clear, and sets it once an update found the row.
    static bool saveConvoUser(int user, int convo, const QByteArray &signingKey, bool &stored);
    // Received, unread, unhidden messages strictly newer than `after`.
    static int queryUnreadCount(int convo, qint64 after);
    // The same count for many conversations in one statement: for each
    // conversation row id, the count of messages strictly newer than its own
    // `after`. Every conversation asked for has an entry (0 when none).
    static QHash<int, int> queryUnreadCounts(const QHash<int, qint64> &afterByConvo);
    // Combined time of the oldest stored message, -1 for none. Without
    // includeAll the room control messages 4001-4004 are not counted.
    static qint64 queryOldestPersistedTimestamp(int convo, bool includeAll);

    static bool addMlsMigration(const QString &chatIdOrig, const QString &chatIdNew, qint64 now = -1);

    static QList<MessageIdEntry> getAllMessageIDEntries();
    static QList<MessageStatusEntry> getAllMessageStatus();
    static QList<NetworkRoomEntry> getAllNetworkRooms();
    static bool insertNetworkRoom(const QString &network, const QString &securityGroup,
                                  const QString &vGroupID);
    // MAX(id) + 1 of one of the integration tables; -1 on failure.
    static qint64 getNextID(const QString &table);
    static void logMessageIDEntries();
    static void logMessageStatus();
    static void logNetworkRooms();
    static QString statusName(int status);

    // The statement reading every user row with its 43 columns.
    static QString selectAllUsersStatement();
};
