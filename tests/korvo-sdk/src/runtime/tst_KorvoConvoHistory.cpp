// A conversation's stored messages for the headless "history" command:
// every page of the database, the live messages beside them, oldest first.

#include "ConvoTestSupport.h"
#include "FakeMessageSession.h"

#include "database/KorvoDBAdapter.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "runtime/KorvoConvoHistory.h"

#include "MessageBody.pb.h"

#include <QtTest>

using namespace KorvoCore;

namespace {

constexpr qint32 kBase = 1700000100;

QString hexId(int n)
{
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

} // namespace

class tst_KorvoConvoHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unknownConversation();
    void everyPageOldestFirst_data();
    void everyPageOldestFirst();
    void liveMessagesJoinInTimeOrder();
    void editMarkAndStoredRowsByType();

private:
    KorvoConvo *storedConvo(int rows);
    bool insertRow(const KorvoConvo *convo, int rowId, qint32 seconds, qint32 usec, qint32 type,
                   qint32 msgClass = 1);

    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<FakeMessageSession> m_messages;
};

void tst_KorvoConvoHistory::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_messages = std::make_unique<FakeMessageSession>();
    m_messages->sharedContext = m_fx->session->cryptoContext();
    KorvoConvo::setMessageSession(m_messages.get());
    KorvoMessage::clearLiveMessages();
}

void tst_KorvoConvoHistory::cleanup()
{
    for (const QString &key : KorvoDBCaches::convoList()->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
            convo->messageList.clear();
    }
    KorvoMessage::clearLiveMessages();
    KorvoConvo::setMessageSession(nullptr);
    m_fx.reset();
    m_messages.reset();
}

bool tst_KorvoConvoHistory::insertRow(const KorvoConvo *convo, int rowId, qint32 seconds, qint32 usec, qint32 type,
                                      qint32 msgClass)
{
    QSqlQuery q(KorvoDBAdapter::getConnection());
    q.prepare(QStringLiteral("INSERT INTO Korvo_Message (_id, msgID, vGroupID, class, state, timestamp, usec, type, "
                             "convo, isRead, ttl, destructTime, tMsgID, senderUserID, skipCleanup, isHidden) "
                             "VALUES (?, ?, ?, ?, 4, ?, ?, ?, ?, 1, 0, -1, ?, 'bob@example.com', 0, 0)"));
    for (const QVariant &v : QVariantList{rowId, hexId(rowId), convo->vGroupID, msgClass, seconds, usec, type,
                                          convo->id, hexId(rowId)})
        q.addBindValue(v);
    return q.exec();
}

// A conversation whose rows are only in the database: row i is stored at
// second kBase + i / 2 (pairs differ in microseconds), inserted newest first
// so the row order is not the time order.
KorvoConvo *tst_KorvoConvoHistory::storedConvo(int rows)
{
    const QString id = QStringLiteral("%1").arg(7, 64, 16, QLatin1Char('0'));
    auto *convo = new KorvoConvo(m_fx->session.get(), id, QStringLiteral("title"),
                                 {m_fx->user(QStringLiteral("bob@example.com"))}, 3600, 0, true, false, true);
    KorvoConvo::convoAdd(id, convo, false);
    MessagingTestDatabase::exec(QStringLiteral("BEGIN"));
    for (int i = rows; i >= 1; --i) {
        if (!insertRow(convo, i, kBase + i / 2, i % 2, 1000))
            return nullptr;
    }
    MessagingTestDatabase::exec(QStringLiteral("COMMIT"));
    // Built again from its row: nothing is cached yet.
    convo->messageList.clear();
    delete KorvoConvo::removeFromConvoList(id);
    std::unique_ptr<KorvoConvo> loaded = m_fx->load(id);
    if (!loaded)
        return nullptr;
    KorvoConvo *raw = loaded.release();
    KorvoConvo::convoAdd(id, raw, false);
    return raw;
}

void tst_KorvoConvoHistory::unknownConversation()
{
    QList<KorvoConvoHistory::Row> rows{{}};
    QVERIFY(!KorvoConvoHistory::read(QStringLiteral("nosuch"), 0, rows));
    QVERIFY(rows.isEmpty());
}

void tst_KorvoConvoHistory::everyPageOldestFirst_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first"); // row id of the first line
    QTest::addColumn<int>("lines");
    // Several pages of 50, one of them partial.
    QTest::newRow("all of 130") << 130 << 0 << 1 << 130;
    QTest::newRow("newest 7 of 130") << 130 << 7 << 124 << 7;
    QTest::newRow("more asked than stored") << 12 << 50 << 1 << 12;
    QTest::newRow("empty") << 0 << 0 << 0 << 0;
}

void tst_KorvoConvoHistory::everyPageOldestFirst()
{
    QFETCH(int, stored);
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(int, lines);
    KorvoConvo *convo = storedConvo(stored);
    QVERIFY(convo);
    QList<KorvoConvoHistory::Row> rows;
    QVERIFY(KorvoConvoHistory::read(convo->vGroupID, count, rows));
    QCOMPARE(rows.size(), lines);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows.at(i).msgId, hexId(first + i));
        QCOMPARE(rows.at(i).sender, QStringLiteral("bob@example.com"));
        QCOMPARE(rows.at(i).state, 4);
    }
    // Asking again reads the same, now from the cache.
    QList<KorvoConvoHistory::Row> again;
    QVERIFY(KorvoConvoHistory::read(convo->vGroupID, count, again));
    QCOMPARE(again.size(), lines);
}

// Messages added while the client runs sit in the cache beside the stored
// pages; hidden ones are not listed.
void tst_KorvoConvoHistory::liveMessagesJoinInTimeOrder()
{
    KorvoConvo *convo = storedConvo(60);
    QVERIFY(convo);
    auto *reply = new KorvoInbox(KorvoMessage::Downloaded, false, hexId(900), QString(), 1000, 0, kBase + 100, 5,
                                 QStringLiteral("app"), QStringLiteral("bob@example.com"), 0, nullptr,
                                 m_messages.get());
    reply->bodyText = QStringLiteral("h\u00e9llo \U0001F600");
    convo->addMessage(reply);
    auto *mine = new KorvoOutbox(KorvoMessage::Sent, kBase + 100, 0, 1000, QByteArray("key"), hexId(901), 0, 0,
                                 QStringLiteral("alice@example.com"), QStringLiteral("app"), 0, m_messages.get());
    mine->bodyText = QStringLiteral("first of the second");
    convo->addMessage(mine);
    auto *hidden = new KorvoOutbox(KorvoMessage::Sent, kBase + 101, 0, 1000, QByteArray("key"), hexId(902), 0, 0,
                                   QStringLiteral("alice@example.com"), QStringLiteral("app"), 0, m_messages.get());
    hidden->isHidden = true;
    convo->addMessage(hidden);

    QList<KorvoConvoHistory::Row> rows;
    QVERIFY(KorvoConvoHistory::read(convo->vGroupID, 0, rows));
    QCOMPARE(rows.size(), 62);
    QCOMPARE(rows.at(59).msgId, hexId(60));
    QCOMPARE(rows.at(60).text, QStringLiteral("first of the second"));
    QCOMPARE(rows.at(61).text, QStringLiteral("h\u00e9llo \U0001F600"));
    QCOMPARE(rows.at(61).sender, QStringLiteral("bob@example.com"));
}

// An edited text carries its mark and edit time; the stored rows are
// counted by type, edits and control rows included, which the listing
// leaves out.
void tst_KorvoConvoHistory::editMarkAndStoredRowsByType()
{
    KorvoConvo *convo = storedConvo(3);
    QVERIFY(convo);
    QVERIFY(insertRow(convo, 10, kBase + 5, 0, 9000, 7));
    QVERIFY(insertRow(convo, 11, kBase + 6, 0, 4005, 3));
    auto *edited = new KorvoInbox(KorvoMessage::Downloaded, false, hexId(20), QString(), 1000, 0, kBase + 7, 0,
                                  QStringLiteral("app"), QStringLiteral("bob@example.com"), 0, nullptr,
                                  m_messages.get());
    MessageBody body;
    body.mutable_text()->set_text("new words");
    body.set_iscontentedited(true);
    body.set_edittimestamp(quint64(kBase + 8) * 1000000 + 25);
    edited->setMessageBody(body, true, false);
    convo->addMessage(edited);

    QList<KorvoConvoHistory::Row> rows;
    QVERIFY(KorvoConvoHistory::read(convo->vGroupID, 0, rows));
    QCOMPARE(rows.size(), 4);
    QVERIFY(!rows.at(0).edited);
    QCOMPARE(rows.at(0).editTime, 0);
    QCOMPARE(rows.at(3).text, QStringLiteral("new words"));
    QVERIFY(rows.at(3).edited);
    QCOMPARE(rows.at(3).editTime, qint64(kBase + 8) * 1000000 + 25);

    QMap<int, int> counts{{1, 1}};
    QVERIFY(KorvoConvoHistory::storedTypes(convo->vGroupID, counts));
    QCOMPARE(counts, (QMap<int, int>{{1000, 4}, {4005, 1}, {9000, 1}})); // the live text is saved too
    QVERIFY(!KorvoConvoHistory::storedTypes(QStringLiteral("nosuch"), counts));
    QVERIFY(counts.isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoConvoHistory)
#include "tst_KorvoConvoHistory.moc"
