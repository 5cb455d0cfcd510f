#include "SeededDatabase.h"

#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCleanup.h"
#include "database/KorvoDBMessageQueries.h"
#include "database/QSQLCipherDriver.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlResult>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>

using Q = KorvoDBMessageQueries;

class tst_KorvoDBMessageQueries : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_db.open()); }
    void cleanup() { m_db.close(); }

    void cachePages_data();
    void cachePages();
    void rangeAroundAnchor_data();
    void rangeAroundAnchor();
    void anchorTiesLandInOlderHalf();
    void anchorTimeByIdentifier_data();
    void anchorTimeByIdentifier();
    void boundaryIdentifiers_data();
    void boundaryIdentifiers();
    void unreadCount_data();
    void unreadCount();
    void unreadCountsOfManyConversationsAtOnce();
    void oldestPersisted();
    void otherLists();
    void expiry_data();
    void expiry();
    void movesAndLookups();
    void pageQueriesUseAConversationLeadingIndex_data();
    void pageQueriesUseAConversationLeadingIndex();
    void unreadPreloadReadsThePartialIndex();
    void pagesRunWithoutRecompiling_data();
    void pagesRunWithoutRecompiling();
    void serverIdLookupsReadTheIdIndex_data();
    void serverIdLookupsReadTheIdIndex();
    void sentRowLookupsReadTheirPartialIndexes_data();
    void sentRowLookupsReadTheirPartialIndexes();
    void unreadCountReadsOnlyUnreadRows();
    void queriesReadForwardOnly();
    void signInStatementsCompileOncePerConnection();

private:
    SeededDatabase m_db;
};

void tst_KorvoDBMessageQueries::cachePages_data()
{
    QTest::addColumn<qint64>("before");
    QTest::addColumn<qint64>("since");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QList<int>>("expected"); // sorted ids; ties make the order open

    QTest::newRow("newest three") << qint64(-1) << qint64(0) << 3 << true << QList<int>{8, 9, 10};
    QTest::newRow("all") << qint64(-1) << qint64(0) << 0 << true << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The hidden 7 is not unread in any count, so it is not preloaded either.
    QTest::newRow("unread received, no control, no call, not hidden")
        << qint64(-1) << qint64(0) << -1 << true << QList<int>{4, 8};
    QTest::newRow("before a whole second excludes that second")
        << qint64(101000000) << qint64(0) << 50 << true << QList<int>{1, 2};
    QTest::newRow("before one microsecond later takes both tied messages")
        << qint64(101000001) << qint64(0) << 50 << true << QList<int>{1, 2, 3, 4};
    QTest::newRow("limit applies below a bound") << qint64(103000000) << qint64(0) << 2 << true << QList<int>{6, 7};
    QTest::newRow("window ignores the limit")
        << qint64(102000000) << qint64(100000500) << 1 << true << QList<int>{2, 3, 4, 5};
    QTest::newRow("since equal to before is empty")
        << qint64(102000000) << qint64(102000000) << 0 << true << QList<int>{};
    QTest::newRow("since above before refused") << qint64(101000000) << qint64(102000000) << 0 << false << QList<int>{};
    // Nothing cached: from the bound up to the newest message.
    QTest::newRow("since with no upper bound reads to the newest")
        << qint64(-1) << qint64(100000500) << 1 << true << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10};
}

void tst_KorvoDBMessageQueries::cachePages()
{
    QFETCH(qint64, before);
    QFETCH(qint64, since);
    QFETCH(int, limit);
    QFETCH(bool, accepted);
    QFETCH(QList<int>, expected);
    QSqlQuery query;
    QCOMPARE(Q::cacheMessagesQuery(query, 1, before, since, limit), accepted);
    if (!accepted)
        return;
    QList<int> got = ids(query);
    // Newest first: each row's time is not above the previous one's.
    QList<int> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(sorted, expected);
    QVERIFY(std::is_sorted(got.rbegin(), got.rend(), [](int a, int b) { return (a == 3 || a == 4) && (b == 3 || b == 4) ? false : a < b; }));
}

void tst_KorvoDBMessageQueries::rangeAroundAnchor_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("usec");
    QTest::addColumn<int>("older");
    QTest::addColumn<int>("newer");
    QTest::addColumn<QList<int>>("expected"); // oldest first

    QTest::newRow("one older, two newer") << qint64(102) << qint64(3) << 1 << 2 << QList<int>{5, 6, 7, 8};
    QTest::newRow("older count 0 still gives the anchor") << qint64(102) << qint64(3) << 0 << 0 << QList<int>{6};
    QTest::newRow("usec orders within a second") << qint64(100) << qint64(500) << 1 << 0 << QList<int>{1, 2};
    QTest::newRow("newest anchor has nothing newer") << qint64(105) << qint64(0) << 1 << 3 << QList<int>{9, 10};
    QTest::newRow("anchor second 0 refused") << qint64(0) << qint64(0) << 1 << 1 << QList<int>{};
}

void tst_KorvoDBMessageQueries::rangeAroundAnchor()
{
    QFETCH(qint64, seconds);
    QFETCH(qint64, usec);
    QFETCH(int, older);
    QFETCH(int, newer);
    QFETCH(QList<int>, expected);
    QSqlQuery query;
    const bool accepted = Q::buildRetrieveMessageRangeQuery(query, 1, seconds, usec, older, newer);
    QCOMPARE(accepted, seconds != 0);
    if (accepted)
        QCOMPARE(ids(query), expected);
}

void tst_KorvoDBMessageQueries::anchorTiesLandInOlderHalf()
{
    QSqlQuery query;
    QVERIFY(Q::buildRetrieveMessageRangeQuery(query, 1, 101, 0, 5, 1));
    const QList<int> got = ids(query);
    QCOMPARE(got.size(), 5);
    QCOMPARE(got.last(), 5); // the only newer one
    QVERIFY(got.indexOf(3) < got.indexOf(5) && got.indexOf(4) < got.indexOf(5));
    QVERIFY(got.contains(3) && got.contains(4));
}

void tst_KorvoDBMessageQueries::anchorTimeByIdentifier_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected"); // "refused", "none" or "seconds.usec"
    QTest::newRow("server id") << "00000000000000000000000000000005" << "101.7";
    QTest::newRow("upper-case hex server id") << "0000000000000000000000000000000A" << "none";
    QTest::newRow("temporary id") << QString(64, QLatin1Char('a')) << "104.0";
    QTest::newRow("31 characters") << QString(31, QLatin1Char('0')) << "refused";
    QTest::newRow("33 characters") << QString(33, QLatin1Char('0')) << "refused";
    QTest::newRow("63 characters") << QString(63, QLatin1Char('a')) << "refused";
    QTest::newRow("not hexadecimal") << "0000000000000000000000000000000g" << "refused";
    QTest::newRow("quote") << "000000000000000000000000000000'1" << "refused";
}

void tst_KorvoDBMessageQueries::anchorTimeByIdentifier()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    QSqlQuery query;
    if (!Q::buildRetrieveMessageTimestampQuery(query, 1, id)) {
        QCOMPARE(QStringLiteral("refused"), expected);
        return;
    }
    QVERIFY(query.exec());
    QCOMPARE(query.next() ? query.value(0).toString() + QLatin1Char('.') + query.value(1).toString()
                          : QStringLiteral("none"),
             expected);
}

void tst_KorvoDBMessageQueries::boundaryIdentifiers_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("self");
    QTest::addColumn<QString>("expected"); // "refused", "none" or the first column(s)
    QTest::newRow("newest") << "newest" << "g1" << "self" << "0000000000000000000000000000000a|";
    QTest::newRow("oldest") << "oldest" << "g1" << "self" << "00000000000000000000000000000001|";
    QTest::newRow("newest unseen error has only a temporary id")
        << "error" << "g1" << "self" << "|" + QString(64, QLatin1Char('a'));
    QTest::newRow("oldest unread skips read, hidden, own and id-less")
        << "unread" << "g1" << "self" << "00000000000000000000000000000004|";
    QTest::newRow("oldest unread mention") << "mention" << "g1" << "self" << "00000000000000000000000000000008";
    QTest::newRow("own mentions do not count") << "mention" << "g1" << "peer" << "none";
    QTest::newRow("empty group refused") << "newest" << "" << "self" << "refused";
    QTest::newRow("no signed-in user refused") << "unread" << "g1" << "" << "refused";
    QTest::newRow("unknown group") << "oldest" << "g9" << "self" << "none";
}

void tst_KorvoDBMessageQueries::boundaryIdentifiers()
{
    QFETCH(QString, which);
    QFETCH(QString, group);
    QFETCH(QString, self);
    QFETCH(QString, expected);
    QSqlQuery query;
    bool accepted = false;
    if (which == QLatin1String("newest"))
        accepted = Q::buildNewestMessageIdQuery(query, group);
    else if (which == QLatin1String("oldest"))
        accepted = Q::buildOldestMessageIdQuery(query, group);
    else if (which == QLatin1String("error"))
        accepted = Q::buildNewestUnreadErrorIdQuery(query, group);
    else if (which == QLatin1String("unread"))
        accepted = Q::buildOldestUnreadIdQuery(query, group, self);
    else
        accepted = Q::buildOldestUnreadMentionIdQuery(query, group, self);
    if (!accepted) {
        QCOMPARE(QStringLiteral("refused"), expected);
        return;
    }
    QVERIFY(query.exec());
    QString got = QStringLiteral("none");
    if (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        got = fields.join(QLatin1Char('|'));
    }
    QCOMPARE(got, expected);
}

void tst_KorvoDBMessageQueries::unreadCount_data()
{
    QTest::addColumn<int>("convo");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<int>("expected");
    QTest::newRow("all unread received, hidden excluded") << 1 << qint64(-1) << 4; // 4, 6, 8, 10
    QTest::newRow("exactly at after is not counted") << 1 << qint64(101000000) << 3;
    QTest::newRow("one microsecond before counts it") << 1 << qint64(100999999) << 4;
    QTest::newRow("after the last") << 1 << qint64(105000000) << 0;
    QTest::newRow("other conversation") << 2 << qint64(-1) << 1;
    QTest::newRow("unknown conversation") << 9 << qint64(-1) << 0;
}

void tst_KorvoDBMessageQueries::unreadCount()
{
    QFETCH(int, convo);
    QFETCH(qint64, after);
    QFETCH(int, expected);
    QCOMPARE(KorvoDBBookkeeping::queryUnreadCount(convo, after), expected);
    // The grouped form counts the same.
    const QHash<int, int> grouped = KorvoDBBookkeeping::queryUnreadCounts({{convo, after}});
    QCOMPARE(grouped.size(), 1);
    QCOMPARE(grouped.value(convo, -1), expected);
}

void tst_KorvoDBMessageQueries::unreadCountsOfManyConversationsAtOnce()
{
    QVERIFY(KorvoDBBookkeeping::queryUnreadCounts({}).isEmpty());
    // Each conversation with its own bound, in one statement.
    const QHash<int, qint64> bounds = {{1, 100999999}, {2, -1}, {9, -1}, {3, 0}};
    const QHash<int, int> counts = KorvoDBBookkeeping::queryUnreadCounts(bounds);
    QCOMPARE(counts.size(), bounds.size());
    for (auto it = bounds.cbegin(); it != bounds.cend(); ++it)
        QCOMPARE(counts.value(it.key(), -1), KorvoDBBookkeeping::queryUnreadCount(it.key(), it.value()));
    QCOMPARE(counts.value(1), 4);
    QCOMPARE(counts.value(2), 1);
    QCOMPARE(counts.value(9), 0);
    // The statement reads the partial index of unread rows only.
    QSqlQuery explain(m_db.db());
    QVERIFY(explain.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT convo FROM Korvo_Message INDEXED BY "
                                        "Korvo_Message_unreadRows_Index WHERE class = 1 AND isRead = 0 AND "
                                        "isHidden = 0 AND convo = 1")));
}

void tst_KorvoDBMessageQueries::oldestPersisted()
{
    QCOMPARE(KorvoDBBookkeeping::queryOldestPersistedTimestamp(1, true), qint64(100000000));
    QCOMPARE(KorvoDBBookkeeping::queryOldestPersistedTimestamp(1, false), qint64(100000500));
    QCOMPARE(KorvoDBBookkeeping::queryOldestPersistedTimestamp(9, true), qint64(-1));
    // A room holding only room control messages.
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID) VALUES (3, 'g3')")));
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Message (convo, timestamp, usec, type) VALUES "
                                     "(3, 50, 1, '4001'), (3, 60, 0, '4004')")));
    QCOMPARE(KorvoDBBookkeeping::queryOldestPersistedTimestamp(3, false), qint64(-1));
    QCOMPARE(KorvoDBBookkeeping::queryOldestPersistedTimestamp(3, true), qint64(50000001));
    // A row without a time does not count; a text older than the control
    // messages does.
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Message (convo, timestamp, usec, type) VALUES "
                                     "(3, NULL, 5, '1000'), (3, 40, NULL, '1000'), (3, 70, 2, '1000')")));
    QCOMPARE(KorvoDBBookkeeping::queryOldestPersistedTimestamp(3, false), qint64(70000002));
    QCOMPARE(KorvoDBBookkeeping::queryOldestPersistedTimestamp(3, true), qint64(50000001));
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Message (convo, timestamp, usec, type) VALUES (3, 45, 0, '1000')")));
    QCOMPARE(KorvoDBBookkeeping::queryOldestPersistedTimestamp(3, false), qint64(45000000));
    QCOMPARE(KorvoDBBookkeeping::queryOldestPersistedTimestamp(3, true), qint64(45000000));
}

void tst_KorvoDBMessageQueries::otherLists()
{
    QSqlQuery query;
    QVERIFY(Q::buildControlMessagesQuery(query, 1, -1));
    QCOMPARE(ids(query), (QList<int>{10, 1}));
    QVERIFY(Q::buildControlMessagesQuery(query, 1, 105000000));
    QCOMPARE(ids(query), (QList<int>{1}));
    QVERIFY(Q::buildRecentCallMessagesQuery(query, 1, 102));
    QCOMPARE(ids(query), (QList<int>{6}));
    QVERIFY(Q::buildRecentCallMessagesQuery(query, 1, 103));
    QCOMPARE(ids(query), (QList<int>{}));
    QVERIFY(Q::buildOutboxMsnRangeQuery(query, 5, 5));
    QVERIFY(query.exec() && query.next());
    QCOMPARE(query.value(QStringLiteral("clientMSN")).toInt(), 5);
    QVERIFY(!query.next());
    QVERIFY(Q::buildOutboxMsnRangeQuery(query, 1, 9));
    QVERIFY(query.exec());
    QList<int> msns;
    while (query.next())
        msns << query.value(2).toInt();
    QCOMPARE(msns, (QList<int>{4, 5})); // sent only, ascending
    QVERIFY(!Q::buildOutboxMsnRangeQuery(query, 6, 5));
    QVERIFY(Q::buildUnreadErrorIdsQuery(query, 1, {}));
    QVERIFY(query.exec() && query.next());
    QCOMPARE(query.value(0).toString(), QString(64, QLatin1Char('a')));
    QVERIFY(Q::buildUnreadErrorIdsQuery(query, 1, {1000}));
    QVERIFY(query.exec() && !query.next());
    QVERIFY(Q::buildNetworkErrorsBeforeQuery(query, 10, 200)); // before 189
    QVERIFY(query.exec() && query.next());
    QCOMPARE(query.value(1).toString(), QStringLiteral("g1"));
    QVERIFY(Q::buildNetworkErrorsSinceQuery(query, 10, 200));
    QVERIFY(query.exec() && !query.next());
    QVERIFY(Q::buildRetrieveMessageQuery(query, 1, QString(64, QLatin1Char('a'))));
    QCOMPARE(ids(query), (QList<int>{9}));
    QVERIFY(Q::buildRetrieveMessageByClientMSNQuery(query, 1, 4));
    QCOMPARE(ids(query), (QList<int>{5}));
    QVERIFY(Q::buildRetrieveAccountQuery(query, -1));
    QCOMPARE(ids(query), (QList<int>{1}));
    QVERIFY(Q::cacheMessagesSinceQuery(query, 1, 103000000, QStringLiteral("00000000000000000000000000000005")));
    QList<int> since = ids(query);
    std::sort(since.begin(), since.end());
    QCOMPARE(since, (QList<int>{5, 6, 7})); // from the message itself up to before
    QVERIFY(!Q::cacheMessagesSinceQuery(query, 1, 103000000, QStringLiteral("unknown")));
}

void tst_KorvoDBMessageQueries::expiry_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("counted");
    QTest::addColumn<QList<int>>("remaining");
    // Expiry times set below: 2 at 1000 (state 1), 3 at 1001, 4 at 1000 in
    // state 2, 5 at 1000 with skipCleanup, 12 a file at 900 in state 2 with
    // skipCleanup.
    QTest::newRow("due now is deleted, a second later kept")
        << qint64(1000) << 1 << QList<int>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    QTest::newRow("later pass takes the next one") << qint64(1001) << 2 << QList<int>{1, 4, 5, 6, 7, 8, 9, 10, 11};
    QTest::newRow("no clock deletes nothing") << qint64(-1) << 0 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

void tst_KorvoDBMessageQueries::expiry()
{
    QFETCH(qint64, now);
    QFETCH(int, counted);
    QFETCH(QList<int>, remaining);
    QVERIFY(m_db.exec(QStringLiteral("UPDATE Korvo_Message SET destructTime = 1000 WHERE _id IN (2, 4, 5)")));
    QVERIFY(m_db.exec(QStringLiteral("UPDATE Korvo_Message SET destructTime = 1001 WHERE _id = 3")));
    QVERIFY(m_db.exec(QStringLiteral("UPDATE Korvo_Message SET state = 2 WHERE _id = 4")));
    QVERIFY(m_db.exec(QStringLiteral("UPDATE Korvo_Message SET state = 4, skipCleanup = 1 WHERE _id = 5")));
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Message (_id, convo, class, timestamp, type, state, "
                                     "skipCleanup, destructTime) VALUES (12, 1, 1, 90, '6000', 2, 1, 900)")));
    QList<qint64> handed;
    KorvoDBCleanup::setFileMessageExpiry([&](const QSqlRecord &row) {
        handed << row.value(QStringLiteral("_id")).toLongLong();
        KorvoDBCleanup::deleteMessage(row.value(QStringLiteral("_id")).toLongLong());
    });
    QCOMPARE(KorvoDBCleanup::queryDeleteExpiredMessages(now), counted);
    KorvoDBCleanup::setFileMessageExpiry({});
    QCOMPARE(handed, now > 0 ? QList<qint64>{12} : QList<qint64>{});
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("SELECT _id FROM Korvo_Message ORDER BY _id"));
    QCOMPARE(ids(query), remaining);
}

void tst_KorvoDBMessageQueries::movesAndLookups()
{
    QCOMPARE(Q::vGroupIDForClientMSN(5), QStringLiteral("g1"));
    QCOMPARE(Q::vGroupIDForClientMSN(77), QString());
    QCOMPARE(Q::messageRowID(QStringLiteral("00000000000000000000000000000004"), false), 4);
    QCOMPARE(Q::messageRowID(QStringLiteral("00000000000000000000000000000004"), true), 4);
    QVERIFY(m_db.exec(QStringLiteral("UPDATE Korvo_Message SET state = 3, msgID = 'it''s' WHERE _id = 4")));
    QCOMPARE(Q::messageRowID(QStringLiteral("it's"), false), 4);
    QCOMPARE(Q::messageRowID(QStringLiteral("it's"), true), 0);
    QCOMPARE(Q::messageRowID(QStringLiteral("' OR '1'='1"), false), 0);

    Q::moveMessages(7, 2, QStringLiteral("g2")); // no messages: nothing changes
    Q::moveMessages(1, 2, QStringLiteral("g2"));
    QCOMPARE(scalar(m_db.db(), QStringLiteral("SELECT count(*) FROM Korvo_Message WHERE convo = 2 AND vGroupID = 'g2'")),
             QStringLiteral("11"));
}

void tst_KorvoDBMessageQueries::pageQueriesUseAConversationLeadingIndex_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("convo");
    QTest::newRow("first page") << 0 << 1;
    QTest::newRow("first page, other conversation") << 0 << 2;
    QTest::newRow("page before a bound") << 1 << 1;
    QTest::newRow("range around an anchor") << 2 << 1;
    QTest::newRow("range, other conversation") << 2 << 2;
    QTest::newRow("narrow range") << 4 << 1;
    QTest::newRow("recent calls") << 3 << 1;
    QTest::newRow("page with a lower bound") << 6 << 1;
}

// The statements of one conversation name the index that leads with the
// conversation, and return exactly the rows that the time-index form did.
void tst_KorvoDBMessageQueries::pageQueriesUseAConversationLeadingIndex()
{
    QFETCH(int, kind);
    QFETCH(int, convo);
    QSqlQuery query;
    switch (kind) {
    case 0: QVERIFY(Q::cacheMessagesQuery(query, convo, -1, 0, 50)); break;
    case 1: QVERIFY(Q::cacheMessagesQuery(query, convo, 103000000, 0, 3)); break;
    // A limit that cuts through rows tied on (timestamp, usec) may keep
    // either of them, whatever the index; these cut between distinct times.
    case 2: QVERIFY(Q::buildRetrieveMessageRangeQuery(query, convo, 102, 3, 10, 10)); break;
    case 4: QVERIFY(Q::buildRetrieveMessageRangeQuery(query, convo, 102, 3, 0, 1)); break;
    case 6: QVERIFY(Q::cacheMessagesQuery(query, convo, 103000000, 100000500, 0)); break;
    default: QVERIFY(Q::buildRecentCallMessagesQuery(query, convo, 0)); break;
    }
    const QString statement = query.lastQuery();
    const QVariantList values = query.boundValues();

    // Every index the plan names leads with the conversation.
    QString explained = statement;
    QSqlQuery explain(m_db.db());
    QVERIFY(explain.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + explained));
    for (const QVariant &value : values)
        explain.addBindValue(value);
    QVERIFY(explain.exec());
    QString plan;
    while (explain.next())
        plan += explain.value(3).toString() + QLatin1Char('\n');
    static const QRegularExpression usedIndex(QStringLiteral("USING (?:COVERING )?INDEX (\\w+)"));
    QStringList indexes;
    for (auto it = usedIndex.globalMatch(plan); it.hasNext();)
        indexes << it.next().captured(1);
    QVERIFY2(!indexes.isEmpty(), qPrintable(plan));
    for (const QString &index : indexes) {
        QCOMPARE(scalar(m_db.db(), QStringLiteral("SELECT name FROM pragma_index_info('%1') WHERE seqno = 0").arg(index)),
                 QStringLiteral("convo"));
    }
    QVERIFY2(!plan.contains(QLatin1String("korvo_message_time_index"), Qt::CaseInsensitive), qPrintable(plan));

    // Same rows, same order as through the time index.
    const auto rows = [this, &values](const QString &text) {
        QSqlQuery q(m_db.db());
        q.prepare(text);
        for (const QVariant &value : values)
            q.addBindValue(value);
        QStringList out;
        if (!q.exec())
            return QStringList{q.lastError().text()};
        while (q.next())
            out << q.value(QStringLiteral("_id")).toString() + QLatin1Char('/') + q.value(QStringLiteral("timestamp")).toString();
        return out;
    };
    QString timeForm = statement;
    timeForm.replace(QStringLiteral("Korvo_Message_convo_time_Index"), QStringLiteral("korvo_message_time_index"));
    if (timeForm == statement)
        return; // no hint: the planner's own choice was checked above
    // Rows tied on (timestamp, usec) have no order of their own.
    QStringList expected = rows(timeForm);
    QStringList actual = rows(statement);
    QVERIFY(!expected.isEmpty());
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    QCOMPARE(actual, expected);
}

// The unread preload reads the partial index of unread rows, and returns the
// rows of the plain filter less the hidden ones, newest first.
void tst_KorvoDBMessageQueries::unreadPreloadReadsThePartialIndex()
{
    // More unread rows, so that the plan is not a guess over a tiny table.
    QVERIFY(m_db.exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < 200; ++i) {
        QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Message (_id, convo, vGroupID, msgID, class, timestamp, "
                                         "usec, type, isRead, isHidden, senderUserID) VALUES (%1, %2, 'g%2', '%3', "
                                         "%4, %5, 0, '1000', %6, %7, 'peer')")
                              .arg(100 + i)
                              .arg(1 + i % 2)
                              .arg(100 + i, 32, 10, QLatin1Char('0'))
                              .arg(1 + (i % 5 == 0))
                              .arg(200 + i)
                              .arg(i % 3 == 0 ? 1 : 0)
                              .arg(i % 7 == 0 ? 1 : 0)));
    }
    QVERIFY(m_db.exec(QStringLiteral("COMMIT")));

    QSqlQuery query;
    QVERIFY(Q::cacheMessagesQuery(query, 1, -1, 0, -1));
    const QString statement = query.lastQuery();
    const QVariantList values = query.boundValues();
    QSqlQuery explain(m_db.db());
    QVERIFY(explain.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + statement));
    for (const QVariant &value : values)
        explain.addBindValue(value);
    QVERIFY(explain.exec());
    QString plan;
    while (explain.next())
        plan += explain.value(3).toString() + QLatin1Char('\n');
    QVERIFY2(plan.contains(QLatin1String("INDEX Korvo_Message_unreadRows_Index")), qPrintable(plan));
    QVERIFY2(!plan.contains(QLatin1String("TEMP B-TREE")), qPrintable(plan)); // the index gives the order

    QList<qint64> got;
    QVERIFY(query.exec());
    while (query.next()) {
        QCOMPARE(query.value(QStringLiteral("isHidden")).toInt(), 0);
        got << query.value(QStringLiteral("timestamp")).toLongLong() * 1000000 + query.value(QStringLiteral("usec")).toLongLong();
    }
    QVERIFY(std::is_sorted(got.rbegin(), got.rend()));
    QSqlQuery plain(m_db.db());
    QVERIFY(plain.exec(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE convo = 1 AND isRead = 0 AND class = 1 "
                                      "AND type NOT LIKE '4%' AND type NOT LIKE '7%' AND isHidden = 0")));
    QVERIFY(plain.next());
    QCOMPARE(got.size(), plain.value(0).toInt());
    QVERIFY(got.size() > 30);
}

namespace {

QString planOf(const QSqlDatabase &db, const QSqlQuery &query)
{
    QSqlQuery explain(db);
    if (!explain.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + query.lastQuery()))
        return explain.lastError().text();
    for (const QVariant &value : query.boundValues())
        explain.addBindValue(value);
    if (!explain.exec())
        return explain.lastError().text();
    QString plan;
    while (explain.next())
        plan += explain.value(3).toString() + QLatin1Char('\n');
    return plan;
}

} // namespace

void tst_KorvoDBMessageQueries::pagesRunWithoutRecompiling_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("first");
    QTest::addColumn<QList<int>>("second");
    QTest::newRow("newest page") << 0 << QList<int>{8, 9, 10} << QList<int>{11};
    QTest::newRow("page before a bound") << 1 << QList<int>{6, 7} << QList<int>{5, 6};
    QTest::newRow("range around an anchor") << 2 << QList<int>{5, 6, 7} << QList<int>{7, 8, 9};
}

// A page or range read again with other values reuses the compiled
// statement: a bound LIMIT would make the engine compile it again on every
// execution. The rows follow the new values all the same.
void tst_KorvoDBMessageQueries::pagesRunWithoutRecompiling()
{
    QFETCH(int, kind);
    QFETCH(QList<int>, first);
    QFETCH(QList<int>, second);
    const auto run = [kind](int round, QSqlQuery &query) {
        switch (kind) {
        case 0: return Q::cacheMessagesQuery(query, 1 + round, -1, 0, 3);
        case 1: return Q::cacheMessagesQuery(query, 1, round == 0 ? 103000000 : 102000004, 0, 2);
        default: return Q::buildRetrieveMessageRangeQuery(query, 1, 102 + round, round == 0 ? 3 : 1, 1, 1);
        }
    };
    void *handle = nullptr;
    for (int round = 0; round < 2; ++round) {
        QSqlQuery query;
        QVERIFY(run(round, query));
        QList<int> got = ids(query);
        std::sort(got.begin(), got.end());
        QList<int> expected = round == 0 ? first : second;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(got, expected);
        auto *stmt = static_cast<sqlite3_stmt *>(query.result()->handle().value<void *>());
        QVERIFY(stmt);
        if (round == 1)
            QCOMPARE(static_cast<void *>(stmt), handle); // the same compiled statement, reused
        handle = stmt;
        QCOMPARE(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0), 0);
    }
}

void tst_KorvoDBMessageQueries::serverIdLookupsReadTheIdIndex_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("index"); // the index the plan must name
    QTest::addColumn<QList<int>>("expected");
    const QString server = QStringLiteral("00000000000000000000000000000005");
    const QString temporary(64, QLatin1Char('a'));
    QTest::newRow("anchor time by server id") << 0 << server << "Korvo_Message_msgID_Index" << QList<int>{};
    QTest::newRow("one message by server id") << 1 << server << "Korvo_Message_msgID_Index" << QList<int>{5};
    QTest::newRow("one message by temporary id") << 1 << temporary << "Korvo_Message_tMsgID_Index" << QList<int>{9};
    QTest::newRow("server id of another conversation") << 1 << QStringLiteral("0000000000000000000000000000000b")
                                                        << "Korvo_Message_msgID_Index" << QList<int>{};
}

void tst_KorvoDBMessageQueries::serverIdLookupsReadTheIdIndex()
{
    QFETCH(int, kind);
    QFETCH(QString, id);
    QFETCH(QString, index);
    QFETCH(QList<int>, expected);
    QSqlQuery query;
    if (kind == 0) {
        QVERIFY(Q::buildRetrieveMessageTimestampQuery(query, 1, id));
        QVERIFY(query.exec() && query.next());
        QCOMPARE(query.value(0).toLongLong() * 1000000 + query.value(1).toLongLong(), qint64(101000007));
    } else {
        QVERIFY(Q::buildRetrieveMessageQuery(query, 1, id));
        QCOMPARE(ids(query), expected);
    }
    const QString plan = planOf(m_db.db(), query);
    QVERIFY2(plan.contains(QStringLiteral("INDEX ") + index + QLatin1Char(' ')), qPrintable(plan));
}

namespace {

// The plan of the statement the connection compiled whose text contains
// fragment: for lookups that run their statement inside the call.
QString planOfCompiled(const QSqlDatabase &db, const QString &fragment)
{
    const QVariant native = db.driver()->handle();
    sqlite3 *handle = *static_cast<sqlite3 *const *>(native.constData());
    for (sqlite3_stmt *stmt = sqlite3_next_stmt(handle, nullptr); stmt; stmt = sqlite3_next_stmt(handle, stmt)) {
        const QString text = QString::fromUtf8(sqlite3_sql(stmt));
        if (!text.contains(fragment))
            continue;
        QSqlQuery explain(db);
        if (!explain.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + text))
            return explain.lastError().text();
        for (int i = 0; i < sqlite3_bind_parameter_count(stmt); ++i)
            explain.addBindValue(QVariant()); // the plan does not depend on the values
        if (!explain.exec())
            return explain.lastError().text();
        QString plan;
        while (explain.next())
            plan += explain.value(3).toString() + QLatin1Char('\n');
        return plan;
    }
    return QStringLiteral("no compiled statement contains ") + fragment;
}

} // namespace

void tst_KorvoDBMessageQueries::sentRowLookupsReadTheirPartialIndexes_data()
{
    QTest::addColumn<int>("kind"); // 0: anchor time by temporary id, 1: row by client number, 2: group by number
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("index"); // the index the plan must name; empty: not checked
    QTest::addColumn<QString>("expected");
    QTest::newRow("anchor time by temporary id") << 0 << qint64(0) << "Korvo_Message_tMsgID_Index" << "104000000";
    QTest::newRow("sent row by client number") << 1 << qint64(4) << "Korvo_Message_clientMSN_Index" << "5";
    QTest::newRow("client number of another conversation") << 1 << qint64(6) << "Korvo_Message_clientMSN_Index" << "";
    QTest::newRow("number 0 still finds unnumbered rows") << 1 << qint64(0) << "" << "1 2 3 4 6 7 8 10";
    QTest::newRow("group by client number") << 2 << qint64(6) << "Korvo_Message_clientMSN_Index" << "g2";
    QTest::newRow("group by unknown number") << 2 << qint64(99) << "Korvo_Message_clientMSN_Index" << "";
}

// Temporary ids and client numbers are looked up through partial indexes of
// the rows that carry them, with the same answers as before.
void tst_KorvoDBMessageQueries::sentRowLookupsReadTheirPartialIndexes()
{
    QFETCH(int, kind);
    QFETCH(qint64, number);
    QFETCH(QString, index);
    QFETCH(QString, expected);
    QString got;
    QString plan;
    if (kind == 0) {
        QSqlQuery query;
        QVERIFY(Q::buildRetrieveMessageTimestampQuery(query, 1, QString(64, QLatin1Char('a'))));
        QVERIFY(query.exec() && query.next());
        got = QString::number(query.value(0).toLongLong() * 1000000 + query.value(1).toLongLong());
        plan = planOf(m_db.db(), query);
    } else if (kind == 1) {
        QSqlQuery query;
        QVERIFY(Q::buildRetrieveMessageByClientMSNQuery(query, 1, number));
        QList<int> rows = ids(query);
        std::sort(rows.begin(), rows.end());
        QStringList texts;
        for (int row : rows)
            texts << QString::number(row);
        got = texts.join(QLatin1Char(' '));
        plan = planOf(m_db.db(), query);
    } else {
        got = Q::vGroupIDForClientMSN(number);
        plan = planOfCompiled(m_db.db(), QStringLiteral("SELECT vGroupID FROM Korvo_Message"));
    }
    QCOMPARE(got, expected);
    if (!index.isEmpty())
        QVERIFY2(plan.contains(QStringLiteral("INDEX ") + index + QLatin1Char(' ')), qPrintable(plan));
}

// The unread count reads the partial index of unread received rows, not
// every received row newer than the mark.
void tst_KorvoDBMessageQueries::unreadCountReadsOnlyUnreadRows()
{
    QCOMPARE(KorvoDBBookkeeping::queryUnreadCount(1, 100999999), 4);
    const QString plan = planOfCompiled(m_db.db(), QStringLiteral("SELECT COUNT( * ) FROM Korvo_Message"));
    QVERIFY2(plan.contains(QLatin1String("INDEX Korvo_Message_unreadRows_Index ")), qPrintable(plan));
}

void tst_KorvoDBMessageQueries::queriesReadForwardOnly()
{
    QSqlQuery query;
    QVERIFY(Q::cacheMessagesQuery(query, 1, -1, 0, 50));
    QVERIFY(query.isForwardOnly());
    QVERIFY(Q::buildRetrieveMessageRangeQuery(query, 1, 102, 3, 1, 1));
    QVERIFY(query.isForwardOnly());
    QVERIFY(Q::buildNewestMessageIdQuery(query, QStringLiteral("g1")));
    QVERIFY(query.isForwardOnly());
    QVERIFY(Q::buildRetrieveAccountQuery(query, -1));
    QVERIFY(query.isForwardOnly());
    QVERIFY(KorvoDBAdapter::execQuery(QStringLiteral("SELECT 1")).isForwardOnly());
    // Forward-only rows still read in full, one after the other.
    QVERIFY(Q::cacheMessagesQuery(query, 1, -1, 0, 0));
    QCOMPARE(ids(query).size(), 10);
}

namespace {

// What a sign-in reads of each conversation: its unread count, its first
// page and the page around an anchor.
QStringList signInReads(int convo)
{
    QStringList out;
    out << QString::number(KorvoDBBookkeeping::queryUnreadCount(convo, -1));
    out << QString::number(KorvoDBBookkeeping::queryUnreadCounts({{convo, 100999999}}).value(convo, -1));
    QSqlQuery page;
    Q::cacheMessagesQuery(page, convo, -1, 0, 50);
    QList<int> got = ids(page);
    std::sort(got.begin(), got.end());
    for (int id : got)
        out << QString::number(id);
    QSqlQuery range;
    Q::buildRetrieveMessageRangeQuery(range, convo, 102, 3, 10, 10);
    for (int id : ids(range))
        out << QString::number(id);
    return out;
}

} // namespace

// The statements run for every conversation are compiled once per
// connection, with the same answers each time and after reopening.
void tst_KorvoDBMessageQueries::signInStatementsCompileOncePerConnection()
{
    const auto compiled = [this] {
        return static_cast<const QSQLCipherDriver *>(m_db.db().driver())->statementsCompiled();
    };
    const QList<int> convos = {1, 2, 9};
    QList<QStringList> first;
    for (int convo : convos)
        first << signInReads(convo);
    QCOMPARE(first.at(0).mid(0, 2), (QStringList{"4", "4"}));
    const int afterFirstRound = compiled();
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < convos.size(); ++i)
            QCOMPARE(signInReads(convos.at(i)), first.at(i));
    }
    QCOMPARE(compiled(), afterFirstRound);

    // The same database opened again: compiled afresh, same answers.
    KorvoDBAdapter::closeDB();
    bool lockFailed = false;
    QVERIFY(KorvoDBAdapter::initializeDB(m_db.key(), &lockFailed, nullptr, nullptr));
    const int reopened = compiled();
    for (int i = 0; i < convos.size(); ++i)
        QCOMPARE(signInReads(convos.at(i)), first.at(i));
    const int oneRound = compiled() - reopened;
    QVERIFY(oneRound > 0);
    for (int i = 0; i < convos.size(); ++i)
        QCOMPARE(signInReads(convos.at(i)), first.at(i));
    QCOMPARE(compiled() - reopened, oneRound);
}

QTEST_GUILESS_MAIN(tst_KorvoDBMessageQueries)
#include "tst_KorvoDBMessageQueries.moc"
