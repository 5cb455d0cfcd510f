// Messages of a conversation: adding them, the cache and its paging, expiry
// and read marks.

#include "ConvoTestSupport.h"
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"
#include "support/LogCapture.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBMessageQueries.h"
#include "messaging/KorvoDispatch.h"
#include "messaging/KorvoConvoMessageHooks.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"

#include "MessageCollection.pb.h"

#include <QFile>
#include <QThread>

#include <atomic>
#include <QSignalSpy>
#include <QSqlDriver>

#include <sqlite3.h>

Q_DECLARE_OPAQUE_POINTER(sqlite3 *)
Q_DECLARE_METATYPE(sqlite3 *)
#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoOutbox;

namespace {

// Services whose message list is the conversation's own.
class ConvoServices : public FakeMessageServices
{
public:
    KorvoMessageList *messageList(KorvoDBObject *convo) const override { return KorvoConvo::messageListFor(convo); }
};

class RecordingHooks : public KorvoCore::KorvoConvoMessageHooks
{
public:
    void countReceivedMessage() const override { ++received; }
    void countReadSyncMark(bool local) const override { ++(local ? localMarks : deviceMarks); }
    void markMessagesRead(KorvoConvo *convo, bool isLocal) const override { reads << qMakePair(convo, isLocal); }
    void downloadLinkImages(KorvoMessage *message) const override { imageFetches << message; }

    mutable int received = 0;
    mutable int localMarks = 0;
    mutable int deviceMarks = 0;
    mutable QList<QPair<KorvoConvo *, bool>> reads;
    mutable QList<KorvoMessage *> imageFetches;
};

constexpr qint32 kBase = 1700000100;

qint64 micro(qint32 seconds, qint32 usec)
{
    return qint64(seconds) * 1000000 + usec;
}

QString hexId(int n, int width = 32)
{
    return QStringLiteral("%1").arg(n, width, 16, QLatin1Char('0'));
}

int MessageTestRowsCount()
{
    return MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message")).toInt();
}

} // namespace

class tst_KorvoConvoMessages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addMessageRules_data();
    void addMessageRules();
    void addMessageTwiceCountsOnce();
    void hiddenSentMessageMovesSortingOnlyFromZero();
    void addMessageWritesInOneCommit();

    void emptyHistoryAsksOnceAndNeverQueries();
    void pagesOf50ReuseCachedObjects();
    void unreadPreloadCachesWhatCountsAsUnread();
    void prefetchAtThreshold_data();
    void prefetchAtThreshold();
    void loadReusesLiveMessageAndFlagsRealDuplicates();
    void rowChecksOnTheWayIn();
    void lookupsByIdAndTemporaryId();

    void expiryPass();
    void databaseSweepWaitsForItsInterval();
    void expiredRowIsNotCachedOnLoad();

    void setLastRead_data();
    void setLastRead();
    void localReadSyncNeverGoesBelowZero();
    void markAllReadNeedsUnread();

    void deleteConvoDetachesCachedMessages();

    void windowFromMemoryMatchesDatabase_data();
    void windowFromMemoryMatchesDatabase();
    void windowEdgeCases();
    void exportedItems();

    void threadsShareTheCache();

private:
    // Ids and end flags of a window as the web view receives it.
    struct Window
    {
        QStringList ids;
        bool hasMoreBefore = false;
        bool hasMoreAfter = false;
        bool operator==(const Window &o) const
        {
            return ids == o.ids && hasMoreBefore == o.hasMoreBefore && hasMoreAfter == o.hasMoreAfter;
        }
    };
    static Window windowOf(const QString &vGroupID, const QString &id, int before, int after);
    KorvoConvo *seedLinear(int rows);

    KorvoConvo *makeConvo(int kind, const QString &id = {});
    KorvoInbox *inbox(const QString &msgID, qint32 type, qint32 seconds, qint32 usec = 0, qint32 ttl = 0);
    KorvoOutbox *outbox(const QString &tMsgID, qint32 type, qint32 seconds, qint32 ttl = 0, qint32 bor = 0);
    // One stored row of the conversation.
    static bool insertRow(const KorvoConvo *convo, int rowId, const QString &msgID, int rowClass, qint32 seconds,
                          qint32 usec, qint32 type, bool isRead, qint32 ttl = 0, qint32 destruct = -1,
                          const QString &tMsgID = {}, int state = 1);
    // The conversation rebuilt from its row, listed in place of the first.
    KorvoConvo *reload(KorvoConvo *convo);

    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<FakeMessageSession> m_messages;
    ConvoServices m_services;
    RecordingHooks m_hooks;
    int m_next = 0;
};

void tst_KorvoConvoMessages::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_messages = std::make_unique<FakeMessageSession>();
    m_messages->servicesAbove = &m_services;
    m_messages->sharedContext = m_fx->session->cryptoContext();
    m_hooks = RecordingHooks();
    KorvoConvo::setMessageSession(m_messages.get());
    KorvoConvo::setMessageHooks(&m_hooks);
    KorvoConvo::resetDbExpirySweep();
    KorvoMessage::clearLiveMessages();
}

void tst_KorvoConvoMessages::cleanup()
{
    for (const QString &key : KorvoDBCaches::convoList()->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
            convo->messageList.clear();
    }
    KorvoMessage::clearLiveMessages();
    KorvoConvo::setMessageHooks(nullptr);
    KorvoConvo::setMessageSession(nullptr);
    m_fx.reset();
    m_messages.reset();
}

KorvoConvo *tst_KorvoConvoMessages::makeConvo(int kind, const QString &given)
{
    const QString id = !given.isEmpty() ? given
                       : kind == KorvoConvo::OneToOne ? hexId(++m_next, 64)
                       : (kind == KorvoConvo::Room ? QStringLiteral("S") : QStringLiteral("G")) + hexId(++m_next, 63);
    QList<KorvoCore::KorvoUser *> members;
    members << m_fx->user(QStringLiteral("bob%1@example.com").arg(m_next));
    auto *convo = new KorvoConvo(m_fx->session.get(), id, QStringLiteral("title"), members, 3600, 0, true, false,
                                 true);
    KorvoConvo::convoAdd(id, convo, false);
    return convo;
}

KorvoInbox *tst_KorvoConvoMessages::inbox(const QString &msgID, qint32 type, qint32 seconds, qint32 usec, qint32 ttl)
{
    auto *message = new KorvoInbox(KorvoMessage::Downloaded, false, msgID, QString(), type, 0, seconds, usec,
                                   QStringLiteral("app"), QStringLiteral("sender-hash"), 0, nullptr,
                                   m_messages.get());
    message->ttl = ttl;
    message->destructTime = ttl ? seconds + ttl : 0;
    message->bodyText = QStringLiteral("hi");
    return message;
}

KorvoOutbox *tst_KorvoConvoMessages::outbox(const QString &tMsgID, qint32 type, qint32 seconds, qint32 ttl,
                                            qint32 bor)
{
    auto *message = new KorvoOutbox(KorvoMessage::Sent, seconds, 0, type, QByteArray("key"), tMsgID, ttl, bor,
                                    QStringLiteral("self"), QStringLiteral("app"), 0, m_messages.get());
    message->bodyText = QStringLiteral("hi");
    return message;
}

bool tst_KorvoConvoMessages::insertRow(const KorvoConvo *convo, int rowId, const QString &msgID, int rowClass,
                                       qint32 seconds, qint32 usec, qint32 type, bool isRead, qint32 ttl,
                                       qint32 destruct, const QString &tMsgID, int state)
{
    QSqlQuery q(KorvoDBAdapter::getConnection());
    q.prepare(QStringLiteral("INSERT INTO Korvo_Message (_id, msgID, vGroupID, class, state, timestamp, usec, type, "
                             "convo, isRead, ttl, destructTime, tMsgID, senderUserID, skipCleanup, isHidden) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'sender-hash', 0, 0)"));
    for (const QVariant &v : QVariantList{rowId, msgID, convo->vGroupID, rowClass, state, seconds, usec, type,
                                          convo->id, isRead ? 1 : 0, ttl, destruct, tMsgID})
        q.addBindValue(v);
    return q.exec();
}

KorvoConvo *tst_KorvoConvoMessages::reload(KorvoConvo *convo)
{
    const QString id = convo->vGroupID;
    convo->messageList.clear();
    delete KorvoConvo::removeFromConvoList(id);
    std::unique_ptr<KorvoConvo> loaded = m_fx->load(id);
    if (!loaded)
        return nullptr;
    KorvoConvo *raw = loaded.release();
    KorvoConvo::convoAdd(id, raw, false);
    return raw;
}

// ---- adding ------------------------------------------------------------------------

void tst_KorvoConvoMessages::addMessageRules_data()
{
    QTest::addColumn<bool>("received");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<bool>("behindReadMark");
    QTest::addColumn<bool>("screenshot");
    QTest::addColumn<int>("unread");
    QTest::addColumn<bool>("sortingMoves");
    QTest::addColumn<bool>("messageRead");
    QTest::addColumn<qint64>("convoTTL");
    QTest::addColumn<qint64>("convoBor");
    QTest::addColumn<qint32>("messageDestruct"); // -2: not checked

    const int dm = KorvoConvo::OneToOne, room = KorvoConvo::Room, group = KorvoConvo::Group;
    const qint32 policyDue = 1700000000 + 86400;
    // A received message without its own time to live gets the policy's.
    QTest::newRow("in text dm") << true << 1000 << dm << 0 << false << false << 1 << true << false << qint64(3600) << qint64(0) << policyDue;
    QTest::newRow("in text own ttl") << true << 1000 << room << 600 << false << false << 1 << true << false << qint64(3600) << qint64(0) << kBase + 600;
    QTest::newRow("in text behind mark") << true << 1000 << group << 600 << true << false << 0 << true << true << qint64(3600) << qint64(0) << -2;
    QTest::newRow("in read receipt") << true << 9200 << dm << 600 << false << false << 0 << true << false << qint64(3600) << qint64(0) << -2;
    QTest::newRow("in key verification") << true << 3000 << dm << 600 << false << false << 0 << true << false << qint64(3600) << qint64(0) << -2;
    QTest::newRow("in control") << true << 4002 << room << 600 << false << false << 0 << false << true << qint64(3600) << qint64(0) << -2;
    QTest::newRow("in create room") << true << 4001 << room << 600 << false << false << 0 << true << true << qint64(3600) << qint64(0) << -2;
    QTest::newRow("in call") << true << 7000 << group << 600 << false << false << 0 << false << true << qint64(3600) << qint64(0) << -2;
    // Sent messages pass their expiration to one-to-one conversations and groups.
    QTest::newRow("out text dm") << false << 1000 << dm << 7200 << false << false << 0 << true << false << qint64(7200) << qint64(30) << -2;
    QTest::newRow("out text group") << false << 1000 << group << 7200 << false << false << 0 << true << false << qint64(7200) << qint64(30) << -2;
    QTest::newRow("out text room") << false << 1000 << room << 7200 << false << false << 0 << true << false << qint64(3600) << qint64(0) << -2;
    QTest::newRow("out ttl below minimum") << false << 1000 << dm << 30 << false << false << 0 << true << false << qint64(3600) << qint64(30) << -2;
    QTest::newRow("out file") << false << 6000 << dm << 7200 << false << false << 0 << true << false << qint64(7200) << qint64(30) << -2;
    QTest::newRow("out screenshot") << false << 6000 << dm << 7200 << false << true << 0 << true << false << qint64(3600) << qint64(0) << -2;
    QTest::newRow("out control") << false << 4002 << group << 7200 << false << false << 0 << false << false << qint64(3600) << qint64(0) << -2;
}

void tst_KorvoConvoMessages::addMessageRules()
{
    QFETCH(bool, received);
    QFETCH(int, type);
    QFETCH(int, kind);
    QFETCH(int, ttl);
    QFETCH(bool, behindReadMark);
    QFETCH(bool, screenshot);
    m_fx->convoRules.ttl = 86400;
    KorvoConvo *convo = makeConvo(kind);
    convo->setDestructTime(3600);
    convo->bor = 0;
    convo->lastSortingTimestamp = 1;
    convo->lastTimestamp = 1;
    const qint64 t = micro(kBase, 5);
    if (behindReadMark)
        convo->lastReadTimestamp = t + 1;
    KorvoMessage *message = nullptr;
    if (received) {
        message = inbox(hexId(1), type, kBase, 5, ttl);
    } else {
        message = outbox(hexId(2, 64), type, kBase, ttl, 30);
        message->usec = 5;
        if (screenshot) {
            FileInfo file;
            file.hasScreenshot = true;
            message->fileEntries << file;
        }
    }
    convo->addMessage(message);

    QTEST(convo->unreadMessages.load(), "unread");
    QCOMPARE(convo->lastTimestamp.load(), t);
    QFETCH(bool, sortingMoves);
    QCOMPARE(convo->lastSortingTimestamp.load() == t, sortingMoves);
    if (received)
        QCOMPARE(convo->lastInboxTimestamp.load(), t);
    QTEST(message->isRead, "messageRead");
    QTEST(convo->destructTime, "convoTTL");
    QTEST(convo->bor, "convoBor");
    QFETCH(qint32, messageDestruct);
    if (messageDestruct != -2)
        QCOMPARE(message->destructTime, messageDestruct);
    QCOMPARE(convo->messageList.findItem(message->msgId()), message);
    QVERIFY(message->id > 0);
    QCOMPARE(message->convo.data(), convo);
}

void tst_KorvoConvoMessages::addMessageTwiceCountsOnce()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    KorvoMessage *message = inbox(hexId(7), 1000, kBase);
    convo->addMessage(message);
    const qint64 before = convo->lastTimestamp.load();
    KorvoMessage *again = inbox(hexId(7), 1000, kBase + 50);
    convo->addMessage(again);
    QCOMPARE(convo->unreadMessages.load(), 1);
    QCOMPARE(convo->lastTimestamp.load(), before);
    QCOMPARE(m_hooks.received, 1);
    delete again;
    // A data-retention message is processed again under the same id.
    KorvoMessage *policy = outbox(hexId(8, 64), 4999, kBase + 60, 7200, 0);
    convo->addMessage(policy);
    KorvoMessage *policyAgain = outbox(hexId(8, 64), 4999, kBase + 70, 7200, 0);
    convo->addMessage(policyAgain);
    QCOMPARE(convo->lastTimestamp.load(), micro(kBase + 70, 0));
    QCOMPARE(convo->messageList.findItem(hexId(8, 64)), policy);
    delete policyAgain;
}

// The message row and the conversation row of one added message reach the
// database in one commit; inside a caller's transaction they join it and
// commit nothing of their own.
void tst_KorvoConvoMessages::addMessageWritesInOneCommit()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::OneToOne);
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    auto *handle = db.driver()->handle().value<sqlite3 *>();
    QVERIFY(handle);
    int commits = 0;
    sqlite3_commit_hook(handle, [](void *count) { ++*static_cast<int *>(count); return 0; }, &commits);
    const auto stored = [convo](const QString &msgID) {
        return MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE msgID = '%1' "
                                                            "AND convo = %2").arg(msgID).arg(convo->id)).toInt();
    };
    const auto convoTime = [convo] {
        return MessagingTestDatabase::scalar(QStringLiteral("SELECT lastTimestamp FROM Korvo_Convo WHERE _id = %1")
                                                 .arg(convo->id)).toLongLong();
    };

    convo->addMessage(inbox(hexId(21), 1000, kBase + 10));
    QCOMPARE(commits, 1);
    QCOMPARE(stored(hexId(21)), 1);
    QCOMPARE(convoTime(), micro(kBase + 10, 0)); // the conversation row went with it

    commits = 0;
    QVERIFY(db.transaction());
    convo->addMessage(inbox(hexId(22), 1000, kBase + 20));
    QCOMPARE(commits, 0);
    QVERIFY(db.rollback());
    QCOMPARE(stored(hexId(22)), 0); // written inside the caller's transaction, undone with it
    QCOMPARE(convoTime(), micro(kBase + 10, 0));
    sqlite3_commit_hook(handle, nullptr, nullptr);
}

void tst_KorvoConvoMessages::hiddenSentMessageMovesSortingOnlyFromZero()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::OneToOne);
    convo->lastSortingTimestamp = 0;
    KorvoMessage *hidden = outbox(hexId(3, 64), 1000, kBase);
    hidden->isHidden = true;
    convo->addMessage(hidden);
    QCOMPARE(convo->lastSortingTimestamp.load(), qint64(1));
    KorvoMessage *later = outbox(hexId(4, 64), 1000, kBase + 1);
    later->isHidden = true;
    convo->addMessage(later);
    QCOMPARE(convo->lastSortingTimestamp.load(), qint64(1));
}

// ---- cache ---------------------------------------------------------------------------

// The list load's unread-only preload caches the messages that the unread
// count counts: a hidden received message (a file caption) is never unread,
// so it stays out, as read, sent, control and call messages do.
void tst_KorvoConvoMessages::unreadPreloadCachesWhatCountsAsUnread()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    QVERIFY(insertRow(convo, 1, hexId(1), 1, kBase, 0, 1000, false));
    QVERIFY(insertRow(convo, 2, hexId(2), 1, kBase + 1, 0, 1000, false)); // hidden below
    QVERIFY(insertRow(convo, 3, hexId(3), 1, kBase + 2, 0, 1000, true));
    QVERIFY(insertRow(convo, 4, hexId(4), 2, kBase + 3, 0, 1000, false));
    QVERIFY(insertRow(convo, 5, hexId(5), 1, kBase + 4, 0, 4002, false));
    QVERIFY(insertRow(convo, 6, hexId(6), 1, kBase + 5, 0, 7000, false));
    QVERIFY(insertRow(convo, 7, hexId(7), 1, kBase + 6, 0, 1000, false));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("UPDATE Korvo_Message SET isHidden = 1 WHERE _id = 2")));
    convo = reload(convo);
    QVERIFY(convo);

    QVERIFY(convo->cacheMessages(0, KorvoConvo::unreadPreloadLimit));
    QStringList cached = convo->messageList.keys();
    cached.sort();
    QCOMPARE(cached, (QStringList{hexId(1), hexId(7)}));
    // Exactly the unread text messages the database count sees.
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE convo = %1 AND "
                                                          "class = 1 AND isRead = 0 AND isHidden = 0 AND type = '1000'")
                                               .arg(convo->id))
                 .toInt(),
             int(cached.size()));
}

void tst_KorvoConvoMessages::emptyHistoryAsksOnceAndNeverQueries()
{
    KorvoConvo *convo = reload(makeConvo(KorvoConvo::Group));
    QVERIFY(convo);
    QVERIFY(!convo->allOlderMessagesCached() || convo->oldestPersistedTime() == -2);
    QVERIFY(convo->cacheMessages(0, KorvoConvo::messagePageSize));
    QVERIFY(convo->messagesCached.load());
    QCOMPARE(convo->messageList.count(), 0);
    QVERIFY(convo->allOlderMessagesCached());
    // A row stored afterwards is not looked for: nothing older can exist.
    QVERIFY(insertRow(convo, 900, hexId(900), 1, kBase, 0, 1000, false));
    QCOMPARE(convo->messageForMsgID(hexId(900), false), nullptr);
    KorvoMessage *forced = convo->messageForMsgID(hexId(900), true);
    QVERIFY(forced);
    QCOMPARE(forced->id, 900);
}

void tst_KorvoConvoMessages::pagesOf50ReuseCachedObjects()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    MessagingTestDatabase::exec(QStringLiteral("BEGIN"));
    // 500 rows, pairs of messages sharing a second and differing in microseconds.
    for (int i = 0; i < 500; ++i)
        QVERIFY(insertRow(convo, i + 1, hexId(i + 1), 1 + (i % 3 == 0), kBase + i / 2, i % 2, 1000, true, 0, -1,
                          hexId(i + 1, 64)));
    MessagingTestDatabase::exec(QStringLiteral("COMMIT"));
    convo = reload(convo);
    QVERIFY(convo);

    QVERIFY(convo->cacheMessages(0, KorvoConvo::messagePageSize));
    QCOMPARE(convo->messageList.count(), 50);
    QCOMPARE(convo->oldestCachedTime(), micro(kBase + 225, 0));
    QCOMPARE(convo->oldestPersistedTime(), micro(kBase, 0));
    // The newest page is linked newest to oldest.
    auto *newest = qobject_cast<KorvoMessage *>(convo->messageList.findItem(hexId(500)));
    QVERIFY(newest);
    QCOMPARE(newest->newerMessage, nullptr);
    QVERIFY(newest->olderMessage);
    QCOMPARE(newest->olderMessage->msgId(), hexId(499));
    QCOMPARE(newest->olderMessage->newerMessage, newest);

    int pages = 1;
    while (!convo->allOlderMessagesCached()) {
        convo->cacheMessages(0, KorvoConvo::messagePageSize);
        ++pages;
        QVERIFY(pages <= 10);
    }
    QCOMPARE(pages, 10);
    QCOMPARE(convo->messageList.count(), 500);
    // A load of rows already in memory builds no second object.
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    QVERIFY(KorvoDBMessageQueries::cacheMessagesQuery(query, convo->id, -1, 0, 50));
    int count = -7;
    QVERIFY(convo->loadMessagesGeneral(query, count));
    QCOMPARE(count, -7);
    QCOMPARE(convo->messageList.findItem(hexId(500)), newest);
    QCOMPARE(convo->messageList.count(), 500);
}

void tst_KorvoConvoMessages::prefetchAtThreshold_data()
{
    QTest::addColumn<quint32>("index");
    QTest::addColumn<int>("cached");
    // 50 cached, all loaded: more than 15 beyond the shown one loads nothing.
    QTest::newRow("far from the end") << 10u << 50;
    QTest::newRow("15 beyond") << 34u << 50;
    QTest::newRow("14 beyond") << 35u << 100;
    QTest::newRow("last") << 49u << 100;
    // An index past the end wraps around in unsigned arithmetic: no load.
    QTest::newRow("past the end") << 60u << 50;
}

void tst_KorvoConvoMessages::prefetchAtThreshold()
{
    QFETCH(quint32, index);
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    MessagingTestDatabase::exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < 120; ++i)
        QVERIFY(insertRow(convo, i + 1, hexId(i + 1), 1, kBase + i, 0, 1000, true));
    MessagingTestDatabase::exec(QStringLiteral("COMMIT"));
    convo = reload(convo);
    convo->cacheMessages(0, KorvoConvo::messagePageSize);
    QCOMPARE(convo->messageList.count(), 50);
    convo->cacheLoadPending = true;
    convo->prefetchMessages(index);
    QCOMPARE(convo->messageList.count(), 50);
    convo->cacheLoadPending = false;
    convo->prefetchMessages(index);
    QTEST(convo->messageList.count(), "cached");
    QVERIFY(!convo->cacheLoadPending.load());
}

void tst_KorvoConvoMessages::loadReusesLiveMessageAndFlagsRealDuplicates()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    QVERIFY(insertRow(convo, 1, hexId(1), 1, kBase - 100, 0, 1000, true));
    convo = reload(convo);
    KorvoMessage *added = inbox(hexId(5), 1000, kBase);
    convo->addMessage(added);
    QVERIFY(added->id > 1);
    LogCapture log;
    // A direct load of the row of a message added meanwhile keeps that object.
    int count = 0;
    QCOMPARE(KorvoConvo::cacheMessagesFor(hexId(5), convo->vGroupID, 1, count), 1);
    QCOMPARE(count, 1);
    QCOMPARE(convo->messageList.findItem(hexId(5)), added);
    QVERIFY(!log.contains(QStringLiteral("DUPLICATE RECORD DETECTED")));
    // A sent message held by a send in flight, out of the cache: a lookup
    // caches that object again instead of a second one.
    KorvoMessage *sending = outbox(hexId(6, 64), 1000, kBase + 1);
    convo->addMessage(sending);
    convo->messageList.removeItem(sending->msgId());
    QCOMPARE(convo->messageForMsgID(hexId(6, 64), true), sending);
    QCOMPARE(convo->messageList.findItem(hexId(6, 64)), sending);
    QCOMPARE(convo->messageList.count(), 2);
    QVERIFY(!log.contains(QStringLiteral("DUPLICATE RECORD DETECTED")));

    // Two different rows under one key: the second replaces the first.
    QVERIFY(insertRow(convo, 801, hexId(77), 1, kBase - 10, 0, 1000, true));
    QVERIFY(insertRow(convo, 802, hexId(77), 1, kBase - 9, 0, 1000, true));
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    QVERIFY(KorvoDBMessageQueries::buildRetrieveMessageQuery(query, convo->id, hexId(77)));
    QList<KorvoMessage *> loaded;
    QVERIFY(convo->loadMessagesDirect(query, &loaded));
    QCOMPARE(loaded.size(), 2);
    QVERIFY(log.contains(QStringLiteral("DUPLICATE RECORD DETECTED (inbox")));
    QCOMPARE(convo->messageList.findItem(hexId(77)), loaded.last());
}

void tst_KorvoConvoMessages::rowChecksOnTheWayIn()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    MessagingTestDatabase::exec(QStringLiteral("BEGIN"));
    QVERIFY(insertRow(convo, 1, hexId(1), 1, kBase, 0, 1000, true));
    QVERIFY(insertRow(convo, 2, hexId(2), 2, kBase + 1, 0, 1000, true, 0, -1, hexId(2, 64), 2));
    QVERIFY(insertRow(convo, 3, hexId(3), 1, kBase + 2, 0, 1000, true));
    QVERIFY(insertRow(convo, 4, hexId(4), 7, kBase + 3, 0, 1000, true));
    // Not yet downloaded: a broken destruct time is only a cleanup time.
    QVERIFY(insertRow(convo, 5, hexId(5), 1, kBase + 4, 0, 1000, true, 600, -5, QString(), 0));
    MessagingTestDatabase::exec(QStringLiteral("COMMIT"));
    // Row 3 names another conversation identifier; row 4 has no known class.
    MessagingTestDatabase::exec(QStringLiteral("UPDATE Korvo_Message SET vGroupID = 'Gother' WHERE _id = 3"));
    // Row 1 was sent by the account's own user.
    MessagingTestDatabase::exec(
        QStringLiteral("UPDATE Korvo_Message SET senderUserID = '%1' WHERE _id = 1").arg(m_fx->self->userIDHash));
    convo = reload(convo);
    LogCapture log;
    convo->cacheMessages(0, 0);
    QCOMPARE(convo->messageList.count(), 3);
    QVERIFY(log.contains(QStringLiteral("CACHE CONSISTENCY CHECK")));
    QVERIFY(log.contains(QStringLiteral("INBOX FROM SELF")));
    auto *fromSelf = qobject_cast<KorvoMessage *>(convo->messageList.findItem(hexId(1)));
    QVERIFY(fromSelf && !fromSelf->isInbox());
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT class FROM Korvo_Message WHERE _id = 1")).toInt(), 2);
    auto *unsent = qobject_cast<KorvoMessage *>(convo->messageList.findItem(hexId(2)));
    QVERIFY(unsent);
    QCOMPARE(unsent->state, qint32(KorvoMessage::SentError));
    // A received message with a broken destruct time expires no later than one
    // second after it was sent.
    QCOMPARE(convo->nextCacheExpiration.load(), kBase + 5);
}

void tst_KorvoConvoMessages::lookupsByIdAndTemporaryId()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    for (int i = 0; i < 80; ++i)
        QVERIFY(insertRow(convo, i + 1, hexId(i + 1), 2, kBase + i, 0, 1000, true, 0, -1, hexId(i + 1, 64), 4));
    convo = reload(convo);
    convo->cacheMessages(0, KorvoConvo::messagePageSize);
    QCOMPARE(convo->messageList.count(), 50);
    KorvoMessage *cached = convo->cachedMessageForTMsgID(hexId(70, 64));
    QVERIFY(cached);
    QCOMPARE(convo->cachedMessageForTMsgID(QString()), nullptr);
    QCOMPARE(convo->cachedMessageForId(hexId(5)), nullptr);
    // An older row is read by its 64-character temporary id and joins the cache.
    KorvoMessage *older = convo->messageForMsgID(hexId(5, 64), false);
    QVERIFY(older);
    QCOMPARE(older->id, 5);
    QCOMPARE(convo->messageForMsgID(hexId(5), false), older);
    QCOMPARE(convo->messageList.count(), 51);
}

// ---- expiry ---------------------------------------------------------------------------

void tst_KorvoConvoMessages::expiryPass()
{
    m_fx->convoRules.clock = kBase;
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    KorvoMessage *soon = inbox(hexId(1), 1000, kBase - 100, 0, 150);   // due at kBase + 50
    KorvoMessage *later = inbox(hexId(2), 1000, kBase - 100, 1, 600);  // due at kBase + 500
    KorvoMessage *keep = inbox(hexId(3), 1000, kBase - 100, 2, 0);     // no expiry
    convo->addMessage(soon);
    convo->addMessage(later);
    convo->addMessage(keep);
    keep->destructTime = -1; // never got one: evicted, not deleted
    QCOMPARE(convo->unreadMessages.load(), 3);
    QCOMPARE(convo->nextCacheExpiration.load(), kBase + 50);
    const int keptRow = keep->id;
    QSignalSpy expiredSpy(KorvoCore::KorvoDispatch::instance(), &KorvoCore::KorvoDispatch::signalMessageExpired);

    m_fx->convoRules.clock = kBase + 49;
    KorvoConvo::processCacheExpirations(nullptr, kBase + 49, 300);
    QCOMPARE(convo->messageList.count(), 3);

    m_fx->convoRules.clock = kBase + 50;
    LogCapture log;
    KorvoConvo::processCacheExpirations(nullptr, kBase + 50, 300);
    QCOMPARE(expiredSpy.count(), 1);
    QCOMPARE(expiredSpy.first().first().toString(), hexId(1));
    QVERIFY(!convo->messageList.contains(hexId(1)));
    QCOMPARE(soon->removalReason, QStringLiteral("expired"));
    QVERIFY(!convo->messageList.contains(hexId(3)));
    QCOMPARE(keep->removalReason, QStringLiteral("other"));
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE _id = %1").arg(keptRow)).toInt(), 1);
    QCOMPARE(convo->unreadMessages.load(), 2);
    QCOMPARE(convo->nextCacheExpiration.load(), kBase + 500);
    QVERIFY(log.contains(QStringLiteral("CACHE MAINTENANCE (cache expirations): 1 messages expired (cached), 0 messages expired (non-cached).")));

    // The unread count never drops below zero.
    convo->unreadMessages = 0;
    m_fx->convoRules.clock = kBase + 500;
    KorvoConvo::processCacheExpirations(nullptr, kBase + 500, 300);
    QCOMPARE(convo->unreadMessages.load(), 0);
    QCOMPARE(convo->messageList.count(), 0);
    QCOMPARE(convo->nextCacheExpiration.load(), KorvoConvo::noExpiration);
}

void tst_KorvoConvoMessages::databaseSweepWaitsForItsInterval()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    QVERIFY(insertRow(convo, 10, hexId(10), 1, kBase - 1000, 0, 1000, true, 100, kBase - 900));
    QVERIFY(insertRow(convo, 11, hexId(11), 1, kBase + 1, 0, 1000, true, 0, -1));
    convo = reload(convo);
    convo->cacheMessages(0, 1); // only the newest: the expired row stays uncached
    QVERIFY(!convo->allOlderMessagesCached());
    KorvoConvo::processCacheExpirations(nullptr, kBase, 300);
    QCOMPARE(MessageTestRowsCount(), 2);
    KorvoConvo::processCacheExpirations(nullptr, kBase + 299, 300);
    QCOMPARE(MessageTestRowsCount(), 2);
    LogCapture log;
    KorvoConvo::processCacheExpirations(nullptr, kBase + 300, 300);
    QCOMPARE(MessageTestRowsCount(), 1);
    QVERIFY(log.contains(QStringLiteral("0 messages expired (cached), 1 messages expired (non-cached).")));
}

void tst_KorvoConvoMessages::expiredRowIsNotCachedOnLoad()
{
    m_fx->convoRules.clock = kBase;
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    QVERIFY(insertRow(convo, 20, hexId(20), 1, kBase - 1000, 0, 1000, false, 100, kBase - 900));
    MessagingTestDatabase::exec(QStringLiteral("UPDATE Korvo_Convo SET unreadMessages = 1"));
    convo = reload(convo);
    QCOMPARE(convo->unreadMessages.load(), 1);
    QSignalSpy expiredSpy(KorvoCore::KorvoDispatch::instance(), &KorvoCore::KorvoDispatch::signalMessageExpired);
    LogCapture log;
    convo->cacheMessages(0, 0);
    QCOMPARE(convo->messageList.count(), 0);
    QCOMPARE(expiredSpy.count(), 0);
    QCOMPARE(convo->unreadMessages.load(), 0);
    QVERIFY(log.contains(QStringLiteral("LOAD INBOX TO CACHE: Deleting expired message.")));
    QCOMPARE(MessageTestRowsCount(), 0);
}

// ---- read marks -----------------------------------------------------------------------

void tst_KorvoConvoMessages::setLastRead_data()
{
    QTest::addColumn<qint64>("view");
    QTest::addColumn<qint64>("read");
    QTest::addColumn<bool>("result");
    QTest::addColumn<qint64>("viewAfter");
    QTest::addColumn<qint64>("readAfter");
    QTest::addColumn<int>("unreadAfter");
    QTest::addColumn<int>("syncs");
    // The mark is at 1000 with view 500; the newest received message at 5000.
    QTest::newRow("later mark") << qint64(600) << qint64(2000) << true << qint64(600) << qint64(2000) << 1 << 1;
    QTest::newRow("mark at the newest") << qint64(600) << qint64(5000) << true << qint64(600) << qint64(5000) << 0 << 1;
    QTest::newRow("same mark, earlier view") << qint64(400) << qint64(1000) << true << qint64(400) << qint64(1000) << 3 << 1;
    QTest::newRow("same mark, same view") << qint64(500) << qint64(1000) << true << qint64(500) << qint64(1000) << 3 << 0;
    QTest::newRow("same mark, later view") << qint64(700) << qint64(1000) << false << qint64(500) << qint64(1000) << 3 << 0;
    QTest::newRow("stale mark") << qint64(900) << qint64(999) << false << qint64(500) << qint64(1000) << 3 << 0;
}

void tst_KorvoConvoMessages::setLastRead()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    // Stored unread messages at 0.0015 s, 0.003 s and 0.005 s.
    QVERIFY(insertRow(convo, 1, hexId(1), 1, 0, 1500, 1000, false));
    QVERIFY(insertRow(convo, 2, hexId(2), 1, 0, 3000, 1000, false));
    QVERIFY(insertRow(convo, 3, hexId(3), 1, 0, 5000, 1000, false));
    convo->lastReadTimestamp = 1000;
    convo->lastViewTimestamp = 500;
    convo->lastInboxTimestamp = 5000;
    convo->unreadMessages = 3;
    QFETCH(qint64, view);
    QFETCH(qint64, read);
    QTEST(convo->setLastRead(view, read), "result");
    QTEST(convo->lastViewTimestamp.load(), "viewAfter");
    QTEST(convo->lastReadTimestamp.load(), "readAfter");
    QFETCH(int, unreadAfter);
    // The count of the stored messages newer than 2000 is 2.
    QCOMPARE(convo->unreadMessages.load(), unreadAfter == 1 ? 2 : unreadAfter);
    QTEST(int(m_hooks.reads.size()), "syncs");
    for (const auto &read : std::as_const(m_hooks.reads))
        QVERIFY(!read.second);
}

void tst_KorvoConvoMessages::localReadSyncNeverGoesBelowZero()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    QList<KorvoMessage *> unread;
    for (int i = 0; i < 3; ++i) {
        unread << inbox(hexId(i + 1), 1000, kBase + i);
        convo->addMessage(unread.last());
    }
    KorvoMessage *call = inbox(hexId(10), 7000, kBase + 3);
    KorvoMessage *control = inbox(hexId(11), 4002, kBase + 4);
    convo->addMessage(call);
    convo->addMessage(control);
    // Calls and control messages are read on arrival; force them unread to
    // see that the read-sync leaves them alone.
    call->isRead = false;
    control->isRead = false;
    convo->unreadMessages = 2;
    convo->lastViewTimestamp = kBase + 100;
    QVERIFY(convo->markReadUpTo(micro(kBase + 10, 0)));
    QCOMPARE(m_hooks.reads.size(), 1);
    QVERIFY(m_hooks.reads.first().second);
    KorvoConvo::deviceSyncMarkMessages(convo, true);
    QCOMPARE(convo->unreadMessages.load(), 0);
    for (KorvoMessage *message : std::as_const(unread)) {
        QVERIFY(message->isRead);
        QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT isRead FROM Korvo_Message WHERE _id = %1").arg(message->id)).toInt(), 1);
    }
    QVERIFY(!call->isRead);
    QVERIFY(!control->isRead);
    QCOMPARE(m_hooks.localMarks, 3);
    QVERIFY(convo->readStateChanged.load());
    QCOMPARE(convo->lastReadSyncTtl, 0);
}

void tst_KorvoConvoMessages::markAllReadNeedsUnread()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::OneToOne);
    convo->lastInboxTimestamp = 9000;
    convo->lastReadTimestamp = 10;
    QVERIFY(!convo->markAllRead());
    QCOMPARE(convo->lastReadTimestamp.load(), qint64(10));
    QVERIFY(m_hooks.reads.isEmpty());
    convo->unreadMessages = 4;
    QVERIFY(convo->markAllRead());
    QCOMPARE(convo->lastReadTimestamp.load(), qint64(9000));
    QCOMPARE(convo->lastViewTimestamp.load(), m_fx->convoRules.clock);
    QCOMPARE(convo->unreadMessages.load(), 0);
    QCOMPARE(KorvoConvo::totalUnreadMessages(), 0);
}

void tst_KorvoConvoMessages::deleteConvoDetachesCachedMessages()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    KorvoMessage *message = inbox(hexId(1), 1000, kBase);
    convo->addMessage(message);
    QPointer<KorvoConvo> guard(convo);
    KorvoConvo::deleteConvo(convo, 2, true);
    QCOMPARE(message->convo.data(), nullptr);
    QVERIFY(message->deleted);
    QCOMPARE(convo->messageList.count(), 0);
    QCOMPARE(MessageTestRowsCount(), 0);
    delete message;
    delete convo;
}

// ---- pages ---------------------------------------------------------------------------

tst_KorvoConvoMessages::Window tst_KorvoConvoMessages::windowOf(const QString &vGroupID, const QString &id,
                                                                int before, int after)
{
    Window window;
    std::unique_ptr<MessageCollection> collection(KorvoConvo::toMessageCollection(false, vGroupID, id, before, after));
    if (!collection)
        return window;
    for (const auto &item : collection->msgitem())
        window.ids << QString::fromStdString(item.msgmeta().msgid());
    window.hasMoreBefore = collection->hasmorebefore();
    window.hasMoreAfter = collection->hasmoreafter();
    return window;
}

// Rows 1..n, one a second; row i has msgID hexId(i) and tMsgID hexId(i, 64).
KorvoConvo *tst_KorvoConvoMessages::seedLinear(int rows)
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    MessagingTestDatabase::exec(QStringLiteral("BEGIN"));
    for (int i = 1; i <= rows; ++i)
        insertRow(convo, i, hexId(i), 1 + (i % 4 == 0), kBase + i, i % 3, 1000, true, 0, -1, hexId(i, 64), 4);
    MessagingTestDatabase::exec(QStringLiteral("COMMIT"));
    return reload(convo);
}

void tst_KorvoConvoMessages::windowFromMemoryMatchesDatabase_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("moreBefore");
    QTest::addColumn<bool>("moreAfter");
    QTest::newRow("middle") << 15 << 5 << 5 << 10 << 20 << true << true;
    QTest::newRow("reaches the newest") << 28 << 3 << 2 << 25 << 30 << true << false;
    QTest::newRow("only after") << 10 << 0 << 4 << 10 << 14 << true << true;
    QTest::newRow("exact oldest") << 6 << 5 << 1 << 1 << 7 << false << true;
}

void tst_KorvoConvoMessages::windowFromMemoryMatchesDatabase()
{
    QFETCH(int, anchor);
    QFETCH(int, before);
    QFETCH(int, after);
    KorvoConvo *convo = seedLinear(30);
    const QString vGroupID = convo->vGroupID;

    // From the database: nothing cached yet.
    LogCapture dbLog;
    const Window fromDb = windowOf(vGroupID, hexId(anchor), before, after);
    QVERIFY(dbLog.contains(QStringLiteral("buildRetrieveMessageRangeQuery")) || !fromDb.ids.isEmpty());

    // From memory: the whole conversation cached and linked by a page load.
    convo = reload(convo);
    convo->cacheMessages(0, 0);
    QCOMPARE(convo->messageList.count(), 30);
    const int before0 = MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message")).toInt();
    const Window fromMemory = windowOf(vGroupID, hexId(anchor), before, after);
    QCOMPARE(before0, 30);

    QFETCH(int, first);
    QFETCH(int, last);
    QStringList expected;
    for (int i = first; i <= last; ++i)
        expected << hexId(i);
    QCOMPARE(fromMemory.ids, expected);
    QCOMPARE(fromDb.ids, expected);
    QTEST(fromMemory.hasMoreBefore, "moreBefore");
    QTEST(fromMemory.hasMoreAfter, "moreAfter");
    QVERIFY(fromDb == fromMemory);
}

void tst_KorvoConvoMessages::windowEdgeCases()
{
    KorvoConvo *convo = seedLinear(30);
    const QString vGroupID = convo->vGroupID;
    // Fewer older messages than asked for: starts at the oldest.
    Window w = windowOf(vGroupID, hexId(3), 10, 2);
    QCOMPARE(w.ids.first(), hexId(1));
    QCOMPARE(w.ids.size(), 5);
    QVERIFY(!w.hasMoreBefore);
    QVERIFY(w.hasMoreAfter);
    // A 64-character anchor is a temporary id.
    convo = reload(convo);
    w = windowOf(vGroupID, hexId(12, 64), 1, 1);
    QCOMPARE(w.ids, (QStringList{hexId(11), hexId(12), hexId(13)}));
    // No window: one message; unknown anchors and conversations.
    w = windowOf(vGroupID, hexId(12), 0, 0);
    QCOMPARE(w.ids, QStringList{hexId(12)});
    QVERIFY(windowOf(vGroupID, hexId(99), 2, 2).ids.isEmpty());
    QCOMPARE(KorvoConvo::toMessageCollection(false, QStringLiteral("Gnone"), QString(), 0, 0), nullptr);
    QCOMPARE(KorvoConvo::toMessageCollection(false, QString(), QString(), 0, 0), nullptr);
    // Landmarks.
    QCOMPARE(KorvoConvo::lastMessageId(vGroupID), hexId(30));
    QCOMPARE(KorvoConvo::firstMessageId(vGroupID), hexId(1));
}

void tst_KorvoConvoMessages::exportedItems()
{
    KorvoConvo *convo = makeConvo(KorvoConvo::Group);
    KorvoMessage *text = inbox(hexId(1), 1000, kBase, 7, 600);
    text->messageBody->mutable_text()->set_text("see links");
    for (int i = 0; i < 2; ++i) {
        Link *link = text->messageBody->mutable_text()->add_links();
        link->set_url("https://example.com/" + std::to_string(i));
        link->set_imageurl(i == 0 ? "https://example.com/og.png" : "");
        link->set_faviconurl("https://example.com/favicon.ico");
    }
    text->bodyParsed = true;
    text->fieldRecord.linkImageState = 3;
    text->isMsgStarred = true;
    convo->addMessage(text);
    KorvoMessage *pending = inbox(hexId(2), 1000, kBase + 1);
    *pending->messageBody = *text->messageBody;
    pending->bodyParsed = true;
    pending->fieldRecord.linkImageState = 1;
    convo->addMessage(pending);
    KorvoMessage *sent = outbox(hexId(3, 64), 1000, kBase + 2, 3600, 0);
    sent->state = KorvoMessage::SentError;
    sent->retryCount = 3;
    sent->isUnreadError = true;
    sent->fieldRecord.linkImageState = 4; // no images
    convo->addMessage(sent);

    std::unique_ptr<MessageCollection> all(KorvoConvo::toMessageCollection(false, convo->vGroupID, QString(), 0, 0));
    QVERIFY(all);
    QCOMPARE(all->msgitem_size(), 3);
    QVERIFY(!all->has_hasmorebefore());
    const auto &first = all->msgitem(0);
    const QString prefix = QStringLiteral("korvoweb://image/message/%1/%2").arg(convo->vGroupID, hexId(1));
    QCOMPARE(QString::fromStdString(first.msgbody().text().links(0).imageurl()), prefix + QStringLiteral("/image/0"));
    QCOMPARE(QString::fromStdString(first.msgbody().text().links(0).faviconurl()), prefix + QStringLiteral("/favicon/0"));
    QVERIFY(first.msgbody().text().links(1).imageurl().empty());
    QCOMPARE(first.msgmeta().timestamp(), quint64(micro(kBase, 7)));
    QCOMPARE(first.msgmeta().ttl(), quint64(600));
    QVERIFY(first.msgmeta().starred());
    QVERIFY(!first.msgmeta().outbox());
    QVERIFY(!first.msgmeta().has_outboxstatus());
    QVERIFY(!first.msgmeta().has_retrycount());
    QCOMPARE(first.msgmeta().senderhash(), std::string("0"));
    // Images not fetched yet: blanked, and a fetch is asked for.
    QVERIFY(all->msgitem(1).msgbody().text().links(0).imageurl().empty());
    QCOMPARE(m_hooks.imageFetches, QList<KorvoMessage *>{pending});
    const auto &third = all->msgitem(2).msgmeta();
    QVERIFY(third.outbox());
    QCOMPARE(int(third.outboxstatus()), 4);
    QCOMPARE(third.retrycount(), quint64(3));
    QVERIFY(third.unacknowledgedsenderror());
    QCOMPARE(QString::fromStdString(third.msgid()), hexId(3, 64));

    // The serialised collection for the independent reader.
    const QByteArray out = qgetenv("KORVO_COLLECTION_OUT");
    if (!out.isEmpty()) {
        QFile file(QString::fromLocal8Bit(out));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::string bytes = all->SerializeAsString();
        file.write(bytes.data(), qint64(bytes.size()));
        QFile group(QString::fromLocal8Bit(out) + QStringLiteral(".vgroup"));
        QVERIFY(group.open(QIODevice::WriteOnly));
        group.write(convo->vGroupID.toUtf8());
    }
}

// ---- threads -------------------------------------------------------------------------

// A commit thread adds messages while this (GUI) thread exports windows and
// a database thread runs expiry and read-sync. Run under the thread and
// address checkers; here it checks that no message is lost or doubled.
void tst_KorvoConvoMessages::threadsShareTheCache()
{
    m_fx->convoRules.clock = kBase;
    QList<KorvoConvo *> convos;
    for (int i = 0; i < 3; ++i)
        convos << makeConvo(KorvoConvo::Group);
    const int perConvo = qEnvironmentVariableIntValue("KORVO_STRESS_MESSAGES") > 0
                             ? qEnvironmentVariableIntValue("KORVO_STRESS_MESSAGES")
                             : 80;
    // Every tenth message expires at once (its time to live is over).
    const auto expires = [](int n) { return n % 10 == 0; };
    std::atomic<bool> done{false};
    std::atomic<int> added{0};

    QThread *commit = QThread::create([&] {
        for (int n = 0; n < perConvo; ++n) {
            for (int c = 0; c < convos.size(); ++c) {
                const int serial = c * 100000 + n;
                auto *message = new KorvoInbox(KorvoMessage::Downloaded, false, hexId(serial + 1), QString(),
                                               1000, 0, expires(n) ? kBase - 100 : kBase + n, 0,
                                               QStringLiteral("app"), QStringLiteral("sender-hash"), 0, nullptr,
                                               m_messages.get());
                message->bodyText = QStringLiteral("hi");
                message->ttl = expires(n) ? 10 : 0;
                message->destructTime = expires(n) ? kBase - 90 : 0;
                convos[c]->addMessage(message);
                ++added;
            }
        }
        done = true;
    });
    QThread *database = QThread::create([&] {
        while (!done.load()) {
            KorvoConvo::processCacheExpirations(nullptr, kBase, 300);
            for (KorvoConvo *convo : std::as_const(convos)) {
                convo->lastReadTimestamp = micro(kBase + perConvo / 2, 0);
                KorvoConvo::deviceSyncMarkMessages(convo, true);
            }
            QThread::yieldCurrentThread();
        }
    });
    commit->start();
    database->start();
    int exports = 0;
    while (!done.load() || exports < 5) {
        for (KorvoConvo *convo : std::as_const(convos)) {
            std::unique_ptr<MessageCollection> all(
                KorvoConvo::toMessageCollection(false, convo->vGroupID, QString(), 0, 0));
            QVERIFY(all);
            const QString newest = KorvoConvo::lastMessageId(convo->vGroupID);
            if (!newest.isEmpty())
                std::unique_ptr<MessageCollection>(KorvoConvo::toMessageCollection(false, convo->vGroupID, newest, 3, 3));
        }
        ++exports;
    }
    commit->wait();
    database->wait();
    delete commit;
    delete database;
    KorvoConvo::processCacheExpirations(nullptr, kBase, 300);

    QCOMPARE(added.load(), perConvo * int(convos.size()));
    int kept = 0;
    for (int n = 0; n < perConvo; ++n)
        kept += expires(n) ? 0 : 1;
    for (KorvoConvo *convo : std::as_const(convos)) {
        QCOMPARE(convo->messageList.count(), kept);
        QCOMPARE(MessagingTestDatabase::scalar(
                     QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE convo = %1").arg(convo->id)).toInt(),
                 kept);
        QCOMPARE(MessagingTestDatabase::scalar(
                     QStringLiteral("SELECT COUNT(DISTINCT msgID) FROM Korvo_Message WHERE convo = %1").arg(convo->id)).toInt(),
                 kept);
        QVERIFY(convo->unreadMessages.load() >= 0);
    }
}

QTEST_GUILESS_MAIN(tst_KorvoConvoMessages)
#include "tst_KorvoConvoMessages.moc"
