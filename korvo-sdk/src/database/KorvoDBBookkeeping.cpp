#include "database/KorvoDBBookkeeping.h"

#include "database/KorvoDBAdapter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

bool updateCounter(const char *column, qint64 msn, const char *failure)
{
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(QStringLiteral("UPDATE Korvo_Account SET %1 = ? WHERE _id = ?").arg(QLatin1String(column)));
    query.addBindValue(msn);
    query.addBindValue(1);
    if (query.exec())
        return true;
    qCritical().noquote() << QLatin1String(failure) + query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    return false;
}

bool fail(const QSqlQuery &query, const QString &text)
{
    qCritical().noquote() << text + query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    return false;
}

QVariant keyOrNull(const QByteArray &key)
{
    return key.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(key);
}

} // namespace

bool KorvoDBBookkeeping::updateAccountLastServerMSN(qint64 msn)
{
    return updateCounter("lastMsgId", msn, "updateAccountLastServerMSN: database update failure, Error=");
}

bool KorvoDBBookkeeping::updateAccountNextClientMSN(qint64 msn)
{
    return updateCounter("nextClientMSN", msn, "updateAccountNextClientMSN: database update failure, Error=");
}

bool KorvoDBBookkeeping::updateAccountNextExpectedClientMSN(qint64 msn)
{
    return updateCounter("nextExpectedClientMSN", msn,
                         "updateAccountNextExpectedClientMSN: database update failure, Error=");
}

bool KorvoDBBookkeeping::saveConvoUser(int user, int convo, const QByteArray &signingKey, bool &stored)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery update = KorvoDBAdapter::forwardQuery();
    update.prepare(QStringLiteral("UPDATE Korvo_ConvoUser SET userSigningKey = ? WHERE convo = ? AND user = ?"));
    update.addBindValue(keyOrNull(signingKey));
    update.addBindValue(convo);
    update.addBindValue(user);
    if (!update.exec()) {
        fail(update, QStringLiteral("ConvoUser update, Error = "));
        update.finish();
        return false;
    }
    if (update.numRowsAffected() > 0)
        stored = true;
    update.finish();
    if (stored)
        return true;
    QSqlQuery insert = KorvoDBAdapter::forwardQuery();
    insert.prepare(QStringLiteral("INSERT INTO Korvo_ConvoUser (convo, user, userSigningKey) VALUES (?, ?, ?)"));
    insert.addBindValue(convo);
    insert.addBindValue(user);
    insert.addBindValue(keyOrNull(signingKey));
    if (!insert.exec())
        return fail(insert, QStringLiteral("ConvoUser create, Error = "));
    return true;
}

int KorvoDBBookkeeping::queryUnreadCount(int convo, qint64 after)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    // The partial index holds only unread received unhidden rows: the count
    // reads those, not every received row newer than the mark.
    query.prepare(QStringLiteral("SELECT COUNT( * ) FROM Korvo_Message INDEXED BY Korvo_Message_unreadRows_Index "
                                 "WHERE convo = ? AND class = 1 AND isRead = 0 AND isHidden = 0 AND "
                                 "(timestamp > ? OR (timestamp = ? AND usec > ?))"));
    query.addBindValue(convo);
    query.addBindValue(after / 1000000);
    query.addBindValue(after / 1000000);
    query.addBindValue(after % 1000000);
    if (!query.exec()) {
        fail(query, QStringLiteral("queryUnreadCount: Could not retrieve, Error="));
        return 0;
    }
    const int count = query.next() ? query.value(0).toInt() : 0;
    qDebug() << "UNREAD COUNT ADJUST: Inbox Unread =" << count;
    return count;
}

QHash<int, int> KorvoDBBookkeeping::queryUnreadCounts(const QHash<int, qint64> &afterByConvo)
{
    QHash<int, int> counts;
    counts.reserve(afterByConvo.size());
    QJsonArray bounds;
    for (auto it = afterByConvo.cbegin(); it != afterByConvo.cend(); ++it) {
        counts.insert(it.key(), 0);
        bounds.append(QJsonArray{it.key(), it.value() / 1000000, it.value() % 1000000});
    }
    if (counts.isEmpty())
        return counts;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    // The conversations and their bounds travel as one bound JSON value; the
    // partial index holds only unread received unhidden rows.
    query.prepare(QStringLiteral(
        "WITH bound(convo, s, u) AS (SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), "
        "json_extract(value, '$[2]') FROM json_each(?)) "
        "SELECT M.convo, COUNT( * ) FROM bound B JOIN Korvo_Message M INDEXED BY Korvo_Message_unreadRows_Index "
        "ON M.convo = B.convo WHERE M.class = 1 AND M.isRead = 0 AND M.isHidden = 0 AND "
        "(M.timestamp > B.s OR (M.timestamp = B.s AND M.usec > B.u)) GROUP BY M.convo"));
    query.addBindValue(QString::fromUtf8(QJsonDocument(bounds).toJson(QJsonDocument::Compact)));
    if (!query.exec()) {
        fail(query, QStringLiteral("queryUnreadCounts: Could not retrieve, Error="));
        return counts;
    }
    while (query.next())
        counts.insert(query.value(0).toInt(), query.value(1).toInt());
    return counts;
}

qint64 KorvoDBBookkeeping::queryOldestPersistedTimestamp(int convo, bool includeAll)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    // The first row in the conversation's time order is the oldest (usec
    // stays below one second; rows without a time do not count, as they did
    // not for min()): the conversation-time index reaches it directly, where
    // min() over the combined time read every row of the conversation.
    query.prepare(includeAll
                      ? QStringLiteral("SELECT (timestamp * 1000000) + usec FROM Korvo_Message INDEXED BY "
                                       "Korvo_Message_convo_time_Index WHERE convo = ? AND timestamp IS NOT NULL AND usec IS NOT NULL "
                                       "ORDER BY timestamp, usec LIMIT 1")
                      : QStringLiteral("SELECT (timestamp * 1000000) + usec FROM Korvo_Message INDEXED BY "
                                       "Korvo_Message_convo_time_Index WHERE convo = ? AND timestamp IS NOT NULL AND usec IS NOT "
                                       "NULL AND type != 4001 AND type != 4002 AND type != 4003 AND type != 4004 ORDER BY timestamp, usec LIMIT 1"));
    query.addBindValue(convo);
    if (!query.exec()) {
        fail(query, QStringLiteral("queryOldestPersistedTimestamp: Could not retrieve, Error="));
        return -1;
    }
    if (!query.next() || query.isNull(0))
        return -1;
    const qint64 oldest = query.value(0).toLongLong();
    return oldest == 0 ? -1 : oldest;
}

bool KorvoDBBookkeeping::addMlsMigration(const QString &chatIdOrig, const QString &chatIdNew, qint64 now)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(QStringLiteral("INSERT INTO Korvo_MlsChatMigration (chatIdOrig, chatIdNew, migrateTime) "
                                 "VALUES (?, ?, ?)"));
    query.addBindValue(chatIdOrig);
    query.addBindValue(chatIdNew);
    query.addBindValue(now < 0 ? QDateTime::currentSecsSinceEpoch() : now);
    if (!query.exec())
        return fail(query, QStringLiteral("addMlsMigration, Error = "));
    return true;
}

QList<KorvoDBBookkeeping::MessageIdEntry> KorvoDBBookkeeping::getAllMessageIDEntries()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QList<MessageIdEntry> entries;
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    if (!query.exec(QStringLiteral("SELECT message_id, sender, when_sent, target, message, status FROM "
                                   "KorvoIO_MessageIDTable ORDER BY id DESC"))) {
        qDebug().noquote() << "getAllMessageIDEntries: Could not retrieve nemessage status records"
                           << query.lastError().text();
        return entries;
    }
    while (query.next()) {
        MessageIdEntry e;
        e.message_id = query.value(0).toString();
        e.sender = query.value(1).toString();
        e.when_sent = query.value(2).toString();
        e.target = query.value(3).toString();
        e.message = query.value(4).toString();
        e.status = query.value(5).toUInt();
        entries << e;
    }
    return entries;
}

QList<KorvoDBBookkeeping::MessageStatusEntry> KorvoDBBookkeeping::getAllMessageStatus()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QList<MessageStatusEntry> entries;
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    if (!query.exec(QStringLiteral("SELECT message_custom_id, user, status, status_message, sent_datetime, "
                                   "read_datetime, ack_datetime, msgID, meta FROM KorvoIO_MessageStatus"))) {
        qDebug().noquote() << "getAllMessageStatus: Could not retrieve nemessage status records"
                           << query.lastError().text();
        return entries;
    }
    while (query.next()) {
        MessageStatusEntry e;
        e.message_custom_id = query.value(0).toString();
        e.user = query.value(1).toString();
        e.status = query.value(2).toInt();
        e.status_message = query.value(3).toString();
        e.sent_datetime = query.value(4).toLongLong();
        e.read_datetime = query.value(5).toLongLong();
        e.ack_datetime = query.value(6).toLongLong();
        e.msgID = query.value(7).toString();
        e.meta = query.value(8).toString();
        entries << e;
    }
    return entries;
}

QList<KorvoDBBookkeeping::NetworkRoomEntry> KorvoDBBookkeeping::getAllNetworkRooms()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QList<NetworkRoomEntry> entries;
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    if (!query.exec(QStringLiteral("SELECT network, security_group, vGroupID FROM KorvoIO_NetworkRooms"))) {
        qDebug().noquote() << "getAllNetworkRooms: Could not retrieve network rooms" << query.lastError().text();
        return entries;
    }
    while (query.next())
        entries << NetworkRoomEntry{query.value(0).toString(), query.value(1).toString(), query.value(2).toString()};
    return entries;
}

qint64 KorvoDBBookkeeping::getNextID(const QString &table)
{
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    // The table name comes from this layer's own callers, never from input.
    if (!query.exec(QStringLiteral("SELECT MAX(id) FROM %1").arg(table)) || !query.next()) {
        qDebug().noquote() << "getNextID failed SQL query on table" << table;
        qDebug().noquote() << "getNextID: last error" << query.lastError().text();
        return -1;
    }
    return query.isNull(0) ? 1 : query.value(0).toLongLong() + 1;
}

bool KorvoDBBookkeeping::insertNetworkRoom(const QString &network, const QString &securityGroup,
                                           const QString &vGroupID)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const qint64 id = getNextID(QStringLiteral("KorvoIO_NetworkRooms"));
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(QStringLiteral("INSERT INTO KorvoIO_NetworkRooms (id, network, security_group, vGroupID) "
                                 "VALUES (?, ?, ?, ?)"));
    query.addBindValue(QString::number(id));
    query.addBindValue(network);
    query.addBindValue(securityGroup);
    query.addBindValue(vGroupID);
    if (!query.exec()) {
        qDebug().noquote() << "insertNetworkRoom: SQL error" << query.lastError().text();
        return false;
    }
    return query.numRowsAffected() > 0;
}

QString KorvoDBBookkeeping::statusName(int status)
{
    static const char *const names[] = {"PENDING", "SENT", "FAILED", "ACKNOWLEDGED",
                                        "IGNORED", "ABORTED", "READ", "DELIVERED"};
    return status >= 0 && status < 8 ? QLatin1String(names[status]) : QStringLiteral("UNKONWN");
}

void KorvoDBBookkeeping::logMessageIDEntries()
{
    for (const MessageIdEntry &e : getAllMessageIDEntries())
        qDebug().noquote() << "MESSAGE ID INFO:" + QStringLiteral(" MessageID: ") + e.message_id
                                  + QStringLiteral(", Sender: ") + e.sender + QStringLiteral(", Target: ")
                                  + e.target + QStringLiteral(", Message: <redacted>, Status: ")
                                  + QString::number(e.status);
}

void KorvoDBBookkeeping::logMessageStatus()
{
    for (const MessageStatusEntry &e : getAllMessageStatus())
        qDebug().noquote() << "MESSAGE STATUS INFO: " + QStringLiteral("MsgID: ") + e.message_custom_id
                                  + QStringLiteral(", User: ") + e.user + QStringLiteral(", Status: ")
                                  + statusName(e.status) + QStringLiteral(", StatusMsg: ") + e.status_message
                                  + QStringLiteral(", KorvoMsgID: ") + e.msgID;
}

void KorvoDBBookkeeping::logNetworkRooms()
{
    for (const NetworkRoomEntry &e : getAllNetworkRooms()) {
        QString line = QStringLiteral("NETWORK ROOM INFO: ") + QStringLiteral("VGroupID: ") + e.vGroupID
                     + QStringLiteral(", NetworkID: ") + e.network;
        if (!e.security_group.isEmpty())
            line += QStringLiteral(", SecGroupID: ") + e.security_group;
        qDebug().noquote() << line;
    }
}

QString KorvoDBBookkeeping::selectAllUsersStatement()
{
    static const QString statement = [] {
        const QStringList columns = {
            "_id", "userCustomName", "userIDHash", "userAliasHash", "UserIDSec", "userAlias", "userNameSec",
            "userSigningKey", "uspsSec", "useSecureMedia", "profileTimeStamp", "profileRefreshTime",
            "networkFlag", "networkId", "firstName", "middleName", "lastName", "isBlocked", "isInactive",
            "isNoDevices", "isNotFederated", "isSuspended", "isStarred", "isBot", "isActiveBot",
            "locationShareAppID", "locationShareMsgID", "locationShareEditTime", "locationShareExpiration",
            "locationShareLatitude", "locationShareLongitude", "timeFound", "timeLastActive", "Verified",
            "securityLevelId", "federationSource", "federationDomain", "accountType", "roomVersion",
            "phoneNumber", "countryCode", "flags", "isSystemUser"};
        return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM Korvo_User");
    }();
    return statement;
}
