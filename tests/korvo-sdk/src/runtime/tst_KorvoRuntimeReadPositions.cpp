// The switchboard's device sync answered from the real conversation list:
// types, read positions and unread totals, and the link moving or correcting
// a conversation's position from its own thread.
#include "ConvoTestSupport.h"
#include "SealedSwitchboardServer.h"
#include "SwitchboardTestKit.h"

#include "messaging/KorvoConvo.h"
#include "runtime/KorvoRuntimeReadPositions.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QtTest>

using namespace KorvoCore;

class tst_KorvoRuntimeReadPositions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void convoTypes_data();
    void convoTypes();
    void readPositions_data();
    void readPositions();
    void totalUnreadSumsTheCachedConversations();
    void sentFormOfAnId_data();
    void sentFormOfAnId();
    void linkAppliesAndCorrectsPositions();

private:
    KorvoConvo *addConvo(const QString &vGroupID, qint64 readUs, qint64 viewTime, bool isMls = false);

    std::unique_ptr<ConvoTestFixture> m_fx;
};

void tst_KorvoRuntimeReadPositions::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
}

void tst_KorvoRuntimeReadPositions::cleanup()
{
    m_fx.reset();
}

KorvoConvo *tst_KorvoRuntimeReadPositions::addConvo(const QString &vGroupID, qint64 readUs, qint64 viewTime,
                                                    bool isMls)
{
    auto *convo = new KorvoConvo(m_fx->session.get(), vGroupID, QStringLiteral("title"),
                                 {m_fx->user(QStringLiteral("bob@example.com"))}, 3600, 0, true, isMls, true);
    KorvoConvo::convoAdd(vGroupID, convo, false);
    convo->save();
    convo->lastReadTimestamp = readUs;
    convo->lastViewTimestamp = viewTime;
    return convo;
}

void tst_KorvoRuntimeReadPositions::convoTypes_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<int>("type");
    QTest::newRow("one-to-one") << QString(64, QLatin1Char('c')) << false << 0;
    QTest::newRow("room") << QStringLiteral("Sroom-1") << false << 1;
    QTest::newRow("group") << QStringLiteral("Ggroup-1") << false << 2;
    QTest::newRow("deleted but still listed") << QStringLiteral("Sroom-2") << true << -1;
}

void tst_KorvoRuntimeReadPositions::convoTypes()
{
    QFETCH(QString, vGroupID);
    QFETCH(bool, deleted);
    QFETCH(int, type);
    KorvoConvo *convo = addConvo(vGroupID, 0, 0);
    if (deleted)
        convo->markDeleted();
    KorvoRuntimeReadPositions &positions = KorvoRuntimeReadPositions::instance();
    QCOMPARE(positions.convoType(vGroupID), type);
    QCOMPARE(positions.convoType(QStringLiteral("Sunknown-1")), -1);
    QCOMPARE(positions.convoType(QString()), -1);
}

void tst_KorvoRuntimeReadPositions::readPositions_data()
{
    QTest::addColumn<quint64>("view");
    QTest::addColumn<quint64>("read");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<quint64>("viewAfter");
    QTest::addColumn<quint64>("readAfter");
    // The conversation starts at view 50, read 2000000300.
    QTest::newRow("newer read") << 70ull << 2000000400ull << true << 70ull << 2000000400ull;
    QTest::newRow("older read") << 90ull << 2000000200ull << false << 50ull << 2000000300ull;
    QTest::newRow("same read, earlier view") << 40ull << 2000000300ull << true << 40ull << 2000000300ull;
    QTest::newRow("same read, same view") << 50ull << 2000000300ull << true << 50ull << 2000000300ull;
    QTest::newRow("same read, later view") << 60ull << 2000000300ull << false << 50ull << 2000000300ull;
}

void tst_KorvoRuntimeReadPositions::readPositions()
{
    QFETCH(quint64, view);
    QFETCH(quint64, read);
    QFETCH(bool, accepted);
    QFETCH(quint64, viewAfter);
    QFETCH(quint64, readAfter);
    const QString id = QStringLiteral("Groom-7");
    addConvo(id, 2000000300, 50);
    KorvoRuntimeReadPositions &positions = KorvoRuntimeReadPositions::instance();
    QCOMPARE(positions.setLastRead(id, view, read), accepted);
    quint64 ownView = 1;
    quint64 ownRead = 1;
    QVERIFY(positions.lastRead(id, &ownView, &ownRead));
    QCOMPARE(ownView, viewAfter);
    QCOMPARE(ownRead, readAfter);
}

void tst_KorvoRuntimeReadPositions::totalUnreadSumsTheCachedConversations()
{
    KorvoRuntimeReadPositions &positions = KorvoRuntimeReadPositions::instance();
    QCOMPARE(positions.totalUnreadMessages(), 0);
    addConvo(QStringLiteral("Sa-1"), 0, 0)->unreadMessages = 3;
    addConvo(QStringLiteral("Gb-1"), 0, 0)->unreadMessages = 4;
    addConvo(QString(64, QLatin1Char('d')), 0, 0)->unreadMessages = 0;
    QCOMPARE(positions.totalUnreadMessages(), 7);

    // Unknown conversations: no position, and nothing to refuse.
    quint64 view = 9;
    quint64 read = 9;
    QVERIFY(!positions.lastRead(QStringLiteral("Snone-1"), &view, &read));
    QCOMPARE(view, 9ull);
    QVERIFY(positions.setLastRead(QStringLiteral("Snone-1"), 1, 1));
    // A view time taken without an application clock is -1: sent as none.
    addConvo(QStringLiteral("Sc-1"), 5, -1);
    QVERIFY(positions.lastRead(QStringLiteral("Sc-1"), &view, &read));
    QCOMPARE(view, 0ull);
    QCOMPARE(read, 5ull);
}

// Another device names a room or group by the id the link sends, without its
// first letter. An MLS room or group is registered under that id and so is
// found; any other conversation is known only by its whole id.
void tst_KorvoRuntimeReadPositions::sentFormOfAnId_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<bool>("isMls");
    QTest::addColumn<QString>("received");
    QTest::addColumn<int>("type");
    QTest::newRow("MLS room") << "Smls-room" << true << "mls-room" << 1;
    QTest::newRow("MLS group") << "Gmls-group" << true << "mls-group" << 2;
    QTest::newRow("MLS room, whole id") << "Smls-room" << true << "Smls-room" << 1;
    QTest::newRow("room") << "Splain-room" << false << "plain-room" << -1;
}

void tst_KorvoRuntimeReadPositions::sentFormOfAnId()
{
    QFETCH(QString, vGroupID);
    QFETCH(bool, isMls);
    QFETCH(QString, received);
    QFETCH(int, type);
    addConvo(vGroupID, 2000000300, 50, isMls);
    KorvoRuntimeReadPositions &positions = KorvoRuntimeReadPositions::instance();
    QCOMPARE(positions.convoType(received), type);
    quint64 view = 0;
    quint64 read = 0;
    QCOMPARE(positions.lastRead(received, &view, &read), type >= 0);
    if (type >= 0) {
        QVERIFY(positions.setLastRead(received, 60, 2000000400));
        QCOMPARE(KorvoConvo::convoForVGroupID(vGroupID)->lastReadTimestamp.load(), qint64(2000000400));
    }
}

// The link asks on its own thread: a newer position from another device moves
// the conversation, an older one is answered with the conversation's own.
void tst_KorvoRuntimeReadPositions::linkAppliesAndCorrectsPositions()
{
    const QString newer = QString(64, QLatin1Char('e'));
    const QString older = QStringLiteral("Sown-1");
    KorvoConvo *moved = addConvo(newer, 1000000000, 20);
    addConvo(older, 5000000123, 77)->unreadMessages = 4;

    SwitchboardTestSession session;
    FakeSwitchboardHost host;
    SealedSwitchboardServer server(&session);
    host.url = server.url();
    KorvoSwitchboardOptions options;
    options.host = &host;
    options.readPositions = &KorvoRuntimeReadPositions::instance();
    KorvoSwitchboardService service(options);
    service.login(session.session.get(), QStringLiteral("user-hash"), QStringLiteral("app-hash"),
                  QStringLiteral("token"), QStringLiteral("net-1"), true);
    QTRY_COMPARE(service.linkState(), int(SBLoggedIn));
    SwitchboardMessage empty;
    empty.mutable_device_sync();
    server.send(empty); // the log-on's first sync: nothing to defer

    SwitchboardMessage sync;
    auto *ahead = sync.mutable_device_sync()->add_vgroup();
    ahead->set_vgroup_id(newer.toStdString());
    ahead->set_read_time(30);
    ahead->set_secs(1500);
    ahead->set_micro_secs(7);
    auto *behind = sync.mutable_device_sync()->add_vgroup();
    behind->set_vgroup_id(older.toStdString());
    behind->set_read_time(10);
    behind->set_secs(4000);
    server.send(sync);

    QTRY_COMPARE(moved->lastReadTimestamp.load(), qint64(1500000007));
    QCOMPARE(moved->lastViewTimestamp.load(), qint64(30));
    SwitchboardMessage correction;
    QTRY_VERIFY([&] {
        for (const SwitchboardMessage &m : server.received)
            if (m.has_device_sync()) {
                correction = m;
                return true;
            }
        return false;
    }());
    const auto &sent = correction.device_sync();
    QCOMPARE(sent.unread_message_count(), 4);
    QCOMPARE(sent.vgroup_size(), 1);
    QCOMPARE(sent.vgroup(0).vgroup_id(), std::string("own-1"));
    QCOMPARE(sent.vgroup(0).read_time(), 77ull);
    QCOMPARE(sent.vgroup(0).secs(), 5000ull);
    QCOMPARE(sent.vgroup(0).micro_secs(), 123ull);
    QCOMPARE(KorvoConvo::convoForVGroupID(older)->lastReadTimestamp.load(), qint64(5000000123));
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeReadPositions)
#include "tst_KorvoRuntimeReadPositions.moc"
