#include "database/KorvoDBMessageQueries.h"

#include "database/KorvoDBAdapter.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// Statements over one conversation name the index that leads with the
// conversation; the time index alone would walk every conversation's rows.
#define CONVO_TIME_INDEX "Korvo_Message_convo_time_Index"
// A server id names one row or a few: left to itself the planner takes the
// conversation index and reads every row of the conversation to find it.
#define MSGID_INDEX "Korvo_Message_msgID_Index"
// Received messages not yet read and not hidden, per conversation in time order.
#define UNREAD_ROWS_INDEX "Korvo_Message_unreadRows_Index"
// Temporary ids and client sequence numbers belong to messages sent from this
// device; partial indexes hold only those rows, and the conversation index
// would read every row of the conversation (the table, without a
// conversation) to find one.
#define TEMP_ID_INDEX "Korvo_Message_tMsgID_Index"
#define CLIENT_MSN_INDEX "Korvo_Message_clientMSN_Index"

namespace {

const QString kJoin = QStringLiteral("LEFT JOIN Korvo_Message_Translation WMT ON WM._id = WMT.cid ");
const QString kOrderNewest = QStringLiteral("ORDER BY WM.timestamp DESC, WM.usec DESC ");

// A row limit written into the statement rather than bound: the engine
// reads a bound LIMIT value while planning, so every new binding of it
// compiles the statement again on its next execution. The value is always
// one of ours, a number.
QString limitClause(qint64 limit)
{
    return QStringLiteral("LIMIT ") + QString::number(limit);
}

qint64 secondsOf(qint64 t) { return t / 1000000; }
qint64 usecOf(qint64 t) { return t % 1000000; }

// A new query on the calling thread's connection, prepared.
void prepare(QSqlQuery &query, const QString &statement)
{
    query = KorvoDBAdapter::forwardQuery();
    query.prepare(statement);
}

bool prepareWithId(QSqlQuery &query, const QString &statement, const QString &vGroupID)
{
    if (vGroupID.isEmpty())
        return false;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    prepare(query, statement);
    query.addBindValue(vGroupID);
    return true;
}

bool prepareWithIdAndSelf(QSqlQuery &query, const QString &statement, const QString &vGroupID,
                          const QString &self)
{
    if (vGroupID.isEmpty() || self.isEmpty())
        return false;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    prepare(query, statement);
    query.addBindValue(vGroupID);
    query.addBindValue(self);
    return true;
}

bool prepareWithValue(QSqlQuery &query, const QString &statement, const QVariant &value)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    prepare(query, statement);
    query.addBindValue(value);
    return true;
}

qint64 systemNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

bool KorvoDBMessageQueries::isValidMessageId(const QString &msgId)
{
    static const QRegularExpression hex(QStringLiteral("^[a-fA-F0-9]+$"));
    return (msgId.size() == 32 || msgId.size() == 64) && hex.match(msgId).hasMatch();
}

bool KorvoDBMessageQueries::cacheMessagesQuery(QSqlQuery &query, int convo, qint64 before,
                                               qint64 since, int limit)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    // An empty cache (before -1) holds nothing newer than any lower bound: a
    // lower bound then reads from it up to the newest message.
    const bool upperBound = before != -1;
    if (since != 0 && upperBound && since > before) {
        qInfo() << "CACHE QUERY IGNORED: query for messages already in cache.";
        return false;
    }
    const QString base = QStringLiteral("SELECT * from Korvo_Message WM ");
    const QString hinted = QStringLiteral("SELECT * from Korvo_Message WM INDEXED BY " CONVO_TIME_INDEX " ");
    const QString inConvo = QStringLiteral("WHERE WM.convo = ? ");
    if (!upperBound && since == 0) {
        if (limit > 0) {
            prepare(query, hinted + kJoin + inConvo + kOrderNewest + limitClause(limit));
            query.addBindValue(convo);
            return true;
        }
        QString statement = base + kJoin + inConvo;
        if (limit == -1) {
            // The unread received rows only. A hidden message never counts as
            // unread anywhere (unread counts, the first unread id), so it is not
            // preloaded either; with isHidden the filter matches the partial
            // index of unread rows, which holds just these rows in time order,
            // instead of walking every row of the conversation.
            statement = QStringLiteral("SELECT * from Korvo_Message WM INDEXED BY " UNREAD_ROWS_INDEX " ") + kJoin
                      + inConvo
                      + QStringLiteral("AND WM.isRead = 0 AND WM.class = 1 AND WM.isHidden = 0 "
                                       "AND (WM.type NOT LIKE '4%') AND (WM.type NOT LIKE '7%') ");
        }
        prepare(query, statement + kOrderNewest);
        query.addBindValue(convo);
        return true;
    }
    QString statement = (limit > 0 ? hinted : base) + kJoin + inConvo;
    if (since != 0)
        statement += QStringLiteral("AND (WM.timestamp > ? OR (WM.timestamp = ? AND WM.usec >= ?)) ");
    if (upperBound)
        statement += QStringLiteral(" AND (WM.timestamp < ? OR (WM.timestamp = ? AND WM.usec < ?)) ");
    statement += kOrderNewest;
    const bool limited = limit > 0 && since == 0;
    if (limited)
        statement += QLatin1Char(' ') + limitClause(limit);
    prepare(query, statement);
    query.addBindValue(convo);
    if (since != 0) {
        query.addBindValue(secondsOf(since));
        query.addBindValue(secondsOf(since));
        query.addBindValue(usecOf(since));
    }
    if (upperBound) {
        query.addBindValue(secondsOf(before));
        query.addBindValue(secondsOf(before));
        query.addBindValue(usecOf(before));
    }
    return true;
}

bool KorvoDBMessageQueries::cacheMessagesSinceQuery(QSqlQuery &query, int convo, qint64 before,
                                                    const QString &msgId)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery lookup = KorvoDBAdapter::forwardQuery();
    lookup.prepare(QStringLiteral("SELECT convo,((timestamp * 1000000) + usec) FROM Korvo_Message "
                                  "INDEXED BY " MSGID_INDEX " WHERE convo = ? AND msgID = ?"));
    lookup.addBindValue(convo);
    lookup.addBindValue(msgId);
    if (!lookup.exec()) {
        qCritical().noquote() << "CACHE QUERY FAILURE: Could not retrieve, Error=" + lookup.lastError().text();
        KorvoDBAdapter::checkSqlError(lookup.lastError());
        lookup.finish();
        return false;
    }
    qint64 since = 0;
    if (lookup.next())
        since = lookup.value(1).toLongLong();
    lookup.finish();
    if (since == 0)
        return false;
    return cacheMessagesQuery(query, convo, before, since, 0);
}

bool KorvoDBMessageQueries::buildRetrieveMessageRangeQuery(QSqlQuery &query, int convo, qint64 seconds,
                                                           qint64 usec, int older, int newer)
{
    if (seconds == 0) {
        qDebug() << "buildRetrieveMessageRangeQuery: Invalid timestamp" << seconds;
        return false;
    }
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    prepare(query, QStringLiteral(
        "SELECT * FROM ( SELECT * FROM Korvo_Message INDEXED BY " CONVO_TIME_INDEX " LEFT JOIN "
        "Korvo_Message_Translation B on _id = B.cid WHERE convo = ? AND (timestamp < ? OR (timestamp = ? "
        "AND usec <= ?)) ORDER BY timestamp DESC, usec DESC %1 ) UNION ALL SELECT * FROM ( SELECT * "
        "FROM Korvo_Message INDEXED BY " CONVO_TIME_INDEX " LEFT JOIN Korvo_Message_Translation B on "
        "_id = B.cid WHERE convo = ? AND (timestamp > ? OR (timestamp = ? AND usec > ?)) ORDER BY "
        "timestamp ASC, usec ASC %2 ) ORDER BY timestamp ASC, usec ASC")
                       .arg(limitClause(quint32(older) + 1u), limitClause(quint32(newer))));
    const QVariantList values = {convo, seconds, seconds, usec, convo, seconds, seconds, usec};
    for (const QVariant &value : values)
        query.addBindValue(value);
    return true;
}

bool KorvoDBMessageQueries::buildRetrieveMessageTimestampQuery(QSqlQuery &query, int convo,
                                                               const QString &msgId)
{
    if (!isValidMessageId(msgId)) {
        qDebug().noquote() << "buildRetrieveMessageTimestampQuery: Invalid msgId" << msgId;
        return false;
    }
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    prepare(query, msgId.size() == 64
                       ? QStringLiteral("SELECT timestamp, usec FROM Korvo_Message INDEXED BY " TEMP_ID_INDEX
                                        " WHERE convo = ? AND tMsgID = ?")
                       : QStringLiteral("SELECT timestamp, usec FROM Korvo_Message INDEXED BY " MSGID_INDEX
                                        " WHERE convo = ? AND msgID = ?"));
    query.addBindValue(convo);
    query.addBindValue(msgId);
    return true;
}

bool KorvoDBMessageQueries::buildControlMessagesQuery(QSqlQuery &query, int convo, qint64 before)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    if (before == -1) {
        prepare(query, QStringLiteral("SELECT * from Korvo_Message WHERE convo = ? AND type LIKE '4%' "
                                      " ORDER BY timestamp DESC, usec DESC"));
        query.addBindValue(convo);
        return true;
    }
    prepare(query, QStringLiteral("SELECT * FROM Korvo_Message WHERE convo = ? AND type LIKE '4%' "
                                  " AND (timestamp < ? OR (timestamp = ? AND usec < ?)) ORDER BY "
                                  "timestamp DESC, usec DESC"));
    query.addBindValue(convo);
    query.addBindValue(secondsOf(before));
    query.addBindValue(secondsOf(before));
    query.addBindValue(usecOf(before));
    return true;
}

bool KorvoDBMessageQueries::buildRecentCallMessagesQuery(QSqlQuery &query, int convo, qint64 since)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    prepare(query, QStringLiteral("SELECT * FROM Korvo_Message INDEXED BY " CONVO_TIME_INDEX " "
                                  "WHERE convo = ? AND type = '7000' AND isHidden = 0 AND timestamp >= ? "
                                  "ORDER BY timestamp DESC, usec DESC"));
    query.addBindValue(convo);
    query.addBindValue(since);
    return true;
}

bool KorvoDBMessageQueries::buildUnreadErrorIdsQuery(QSqlQuery &query, int convo,
                                                     const QList<int> &excludedTypes)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QString statement = QStringLiteral(
        "SELECT tMsgID FROM Korvo_Message WHERE convo = ? AND (isUnreadError = 1) AND class = 2");
    for (qsizetype i = 0; i < excludedTypes.size(); ++i)
        statement += QStringLiteral(" AND type != ?");
    prepare(query, statement);
    query.addBindValue(convo);
    for (int type : excludedTypes)
        query.addBindValue(QString::number(type));
    return true;
}

bool KorvoDBMessageQueries::buildNetworkErrorsBeforeQuery(QSqlQuery &query, int window, qint64 now)
{
    const qint64 cut = (now < 0 ? systemNow() : now) - window - 1;
    return prepareWithValue(query, QStringLiteral(
        "SELECT tMsgID, vgroupId FROM Korvo_Message WHERE timestamp < ? AND isNetworkError = 1 AND "
        "class = 2 ORDER BY timestamp DESC, usec DESC"), cut);
}

bool KorvoDBMessageQueries::buildNetworkErrorsSinceQuery(QSqlQuery &query, int window, qint64 now)
{
    const qint64 cut = (now < 0 ? systemNow() : now) - window - 1;
    return prepareWithValue(query, QStringLiteral(
        "SELECT tMsgID, vgroupId FROM Korvo_Message WHERE timestamp >= ? AND isNetworkError = 1 AND "
        "class = 2 ORDER BY timestamp DESC, usec DESC"), cut);
}

bool KorvoDBMessageQueries::buildOutboxMsnRangeQuery(QSqlQuery &query, qint64 first, qint64 last)
{
    if (last < first)
        return false;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    prepare(query, QStringLiteral("SELECT msgID, vGroupID, clientMSN FROM Korvo_Message WHERE class = 2 "
                                  "AND clientMSN >= ? AND clientMSN <= ? ORDER BY clientMSN ASC"));
    query.addBindValue(first);
    query.addBindValue(last);
    return true;
}

bool KorvoDBMessageQueries::buildNewestMessageIdQuery(QSqlQuery &query, const QString &vGroupID)
{
    return prepareWithId(query, QStringLiteral("SELECT msgID, tMsgID FROM Korvo_Message WHERE vgroupId = ? "
                                               "ORDER BY timestamp DESC, usec DESC LIMIT 1"), vGroupID);
}

bool KorvoDBMessageQueries::buildNewestUnreadErrorIdQuery(QSqlQuery &query, const QString &vGroupID)
{
    return prepareWithId(query, QStringLiteral("SELECT msgID, tMsgID FROM Korvo_Message WHERE vgroupId = ? "
                                               "AND isUnreadError = 1 ORDER BY timestamp DESC, usec DESC LIMIT 1"),
                         vGroupID);
}

bool KorvoDBMessageQueries::buildOldestMessageIdQuery(QSqlQuery &query, const QString &vGroupID)
{
    return prepareWithId(query, QStringLiteral("SELECT msgID, tMsgID FROM Korvo_Message WHERE vgroupId = ? "
                                               "ORDER BY timestamp, usec LIMIT 1"), vGroupID);
}

bool KorvoDBMessageQueries::buildOldestUnreadMentionIdQuery(QSqlQuery &query, const QString &vGroupID,
                                                            const QString &self)
{
    return prepareWithIdAndSelf(query, QStringLiteral(
        "SELECT msgID FROM Korvo_Message WHERE vgroupId = ? AND mention = 1 AND isRead = 0 AND "
        "senderUserID != ? ORDER BY timestamp, usec LIMIT 1"), vGroupID, self);
}

bool KorvoDBMessageQueries::buildOldestUnreadIdQuery(QSqlQuery &query, const QString &vGroupID,
                                                     const QString &self)
{
    return prepareWithIdAndSelf(query, QStringLiteral(
        "SELECT msgID, tMsgID FROM Korvo_Message WHERE isRead = 0 AND isHidden = 0 AND vgroupId = ? AND "
        "senderUserID != ? AND msgID IS NOT NULL ORDER BY timestamp, usec LIMIT 1"), vGroupID, self);
}

bool KorvoDBMessageQueries::buildRetrieveMessageQuery(QSqlQuery &query, int convo, const QString &msgId)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    prepare(query, msgId.size() == 64
                       ? QStringLiteral("SELECT * from Korvo_Message WM INDEXED BY " TEMP_ID_INDEX " ") + kJoin
                             + QStringLiteral(" WHERE WM.convo = ? AND WM.tMsgID = ?")
                       : QStringLiteral("SELECT * from Korvo_Message WM INDEXED BY " MSGID_INDEX " ") + kJoin
                             + QStringLiteral(" WHERE WM.convo = ? AND WM.msgID = ?"));
    query.addBindValue(convo);
    query.addBindValue(msgId);
    return true;
}

bool KorvoDBMessageQueries::buildRetrieveMessageByClientMSNQuery(QSqlQuery &query, int convo,
                                                                 qint64 clientMSN)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    // Only numbers above 0 are in the index; 0 (every received row) reads as before.
    prepare(query, clientMSN > 0
                       ? QStringLiteral("SELECT * from Korvo_Message WM INDEXED BY " CLIENT_MSN_INDEX " ") + kJoin
                             + QStringLiteral(" WHERE WM.convo = ? AND WM.clientMSN = ? AND WM.clientMSN > 0")
                       : QStringLiteral("SELECT * from Korvo_Message WM  ") + kJoin
                             + QStringLiteral(" WHERE WM.convo = ? AND WM.clientMSN = ?"));
    query.addBindValue(convo);
    query.addBindValue(clientMSN);
    return true;
}

bool KorvoDBMessageQueries::buildRetrieveAccountQuery(QSqlQuery &query, int accountId)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    if (accountId == -1) {
        prepare(query, QStringLiteral("SELECT * FROM Korvo_Account"));
        return true;
    }
    prepare(query, QStringLiteral("SELECT * FROM Korvo_Account WHERE _id = ?"));
    query.addBindValue(accountId);
    return true;
}

bool KorvoDBMessageQueries::buildRetrieveAppQuery(QSqlQuery &query, int appId)
{
    return prepareWithValue(query, QStringLiteral("SELECT * FROM Korvo_App WHERE _id = ?"), appId);
}

bool KorvoDBMessageQueries::buildRetrieveErrorQuery(QSqlQuery &query, int errorId)
{
    return prepareWithValue(query, QStringLiteral("SELECT * FROM Korvo_Error WHERE _id = ?"), errorId);
}

bool KorvoDBMessageQueries::buildRetrieveKeyPairQuery(QSqlQuery &query, qint64 identifier)
{
    return prepareWithValue(query, QStringLiteral("SELECT * FROM Korvo_KeyPair WHERE identifier = ?"),
                            identifier);
}

bool KorvoDBMessageQueries::buildRetrieveUserQuery(QSqlQuery &query, int userId)
{
    return prepareWithValue(query, QStringLiteral("SELECT * FROM Korvo_User WHERE _id = ?"), userId);
}

QString KorvoDBMessageQueries::dbGetUserIdHashFromAlias(const QString &aliasHash)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(QStringLiteral("SELECT userIDHash FROM Korvo_User WHERE userAliasHash = ?"));
    query.addBindValue(aliasHash);
    if (!query.exec()) {
        qCritical().noquote() << "KorvoDBAdapter::dbGetUserIdHashFromAlias: " + query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return QString();
    }
    return query.next() ? query.value(0).toString() : QString();
}

void KorvoDBMessageQueries::moveMessages(int fromConvo, int toConvo, const QString &toVGroupID)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(QStringLiteral("UPDATE Korvo_Message SET convo = ?, vGroupID = ? WHERE convo = ?"));
    query.addBindValue(qint64(toConvo));
    query.addBindValue(toVGroupID);
    query.addBindValue(qint64(fromConvo));
    if (query.exec()) {
        query.finish();
        return;
    }
    qCritical().noquote() << "KorvoDBAdapter::moveMessages: " + query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
}

QString KorvoDBMessageQueries::vGroupIDForClientMSN(qint64 clientMSN)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(clientMSN > 0 ? QStringLiteral("SELECT vGroupID FROM Korvo_Message INDEXED BY " CLIENT_MSN_INDEX
                                                 " WHERE clientMSN = ? AND clientMSN > 0")
                                : QStringLiteral("SELECT vGroupID FROM Korvo_Message WHERE clientMSN = ?"));
    query.addBindValue(clientMSN);
    if (!query.exec()) {
        qCritical().noquote() << "DATABASE QUERY: vGroupIDForClientMSN failed, error =" << query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return QString();
    }
    return query.next() ? query.value(0).toString() : QString();
}

int KorvoDBMessageQueries::messageRowID(const QString &msgId, bool pendingOnly)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(pendingOnly ? QStringLiteral("SELECT _id FROM Korvo_Message WHERE msgID = ? AND state = 1")
                              : QStringLiteral("SELECT _id FROM Korvo_Message WHERE msgID = ?"));
    query.addBindValue(msgId);
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool KorvoDBMessageQueries::prepareMlsMigrationsQuery(QSqlQuery &query)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    prepare(query, QStringLiteral("SELECT * FROM Korvo_MlsChatMigration"));
    return true;
}
