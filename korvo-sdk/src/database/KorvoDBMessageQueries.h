#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class QSqlQuery;

// The read side of the message table and the one-row loaders. Almost every
// operation is a builder: it attaches the caller's query to the calling
// thread's connection, prepares and binds the statement and returns; the
// caller executes it and reads the rows by column name. Builders never log a
// database error; a refusal prepares nothing and returns false.
//
// Message times passed as one number are timestamp * 1000000 + usec, -1 for
// none. Lists are ordered by (timestamp, usec) with no further tie-break.
class KorvoDBMessageQueries
{
public:
    KorvoDBMessageQueries() = delete;

    // --- Lists ---
    // Messages of a conversation, newest first, joined with their translation.
    // before -1: no upper bound; since 0: no lower bound. limit > 0 caps the
    // list (ignored with a lower bound), 0 takes all, -1 only the unread,
    // not hidden received messages that are neither control messages nor calls.
    static bool cacheMessagesQuery(QSqlQuery &query, int convo, qint64 before, qint64 since, int limit);
    // The messages from the one with that server id up to before.
    static bool cacheMessagesSinceQuery(QSqlQuery &query, int convo, qint64 before, const QString &msgId);
    // Up to older + 1 messages at or before the anchor time and up to newer
    // after it, oldest first.
    static bool buildRetrieveMessageRangeQuery(QSqlQuery &query, int convo, qint64 seconds,
                                               qint64 usec, int older, int newer);
    static bool buildRetrieveMessageTimestampQuery(QSqlQuery &query, int convo, const QString &msgId);
    static bool buildControlMessagesQuery(QSqlQuery &query, int convo, qint64 before);
    static bool buildRecentCallMessagesQuery(QSqlQuery &query, int convo, qint64 since);
    static bool buildUnreadErrorIdsQuery(QSqlQuery &query, int convo, const QList<int> &excludedTypes);
    // Sent messages that failed for a network reason before / since now - window.
    static bool buildNetworkErrorsBeforeQuery(QSqlQuery &query, int window, qint64 now = -1);
    static bool buildNetworkErrorsSinceQuery(QSqlQuery &query, int window, qint64 now = -1);
    static bool buildOutboxMsnRangeQuery(QSqlQuery &query, qint64 first, qint64 last);

    // --- Boundary identifiers of a conversation (by vGroupID) ---
    // selfUserIdHash is the signed-in user's userIDHash; empty refuses.
    static bool buildNewestMessageIdQuery(QSqlQuery &query, const QString &vGroupID);
    static bool buildNewestUnreadErrorIdQuery(QSqlQuery &query, const QString &vGroupID);
    static bool buildOldestMessageIdQuery(QSqlQuery &query, const QString &vGroupID);
    static bool buildOldestUnreadMentionIdQuery(QSqlQuery &query, const QString &vGroupID,
                                                const QString &selfUserIdHash);
    static bool buildOldestUnreadIdQuery(QSqlQuery &query, const QString &vGroupID,
                                         const QString &selfUserIdHash);

    // --- Single rows ---
    static bool buildRetrieveMessageQuery(QSqlQuery &query, int convo, const QString &msgId);
    static bool buildRetrieveMessageByClientMSNQuery(QSqlQuery &query, int convo, qint64 clientMSN);
    static bool buildRetrieveAccountQuery(QSqlQuery &query, int accountId);
    static bool buildRetrieveAppQuery(QSqlQuery &query, int appId);
    static bool buildRetrieveErrorQuery(QSqlQuery &query, int errorId);
    static bool buildRetrieveKeyPairQuery(QSqlQuery &query, qint64 identifier);
    static bool buildRetrieveUserQuery(QSqlQuery &query, int userId);
    static QString dbGetUserIdHashFromAlias(const QString &aliasHash);

    // --- Moves and lookups ---
    static void moveMessages(int fromConvo, int toConvo, const QString &toVGroupID);
    static QString vGroupIDForClientMSN(qint64 clientMSN);
    static int messageRowID(const QString &msgId, bool pendingOnly);
    static bool prepareMlsMigrationsQuery(QSqlQuery &query);

    // A message identifier: 32 or 64 hexadecimal digits.
    static bool isValidMessageId(const QString &msgId);
};
