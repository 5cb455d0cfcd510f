// The conversation record: its type, names, what a new conversation does with
// a bad expiration, the repairs made while reading a row, titles and setters.
#include "ConvoTestSupport.h"

#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoUser;

class tst_KorvoConvo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typeAndRecoveryNames_data();
    void typeAndRecoveryNames();
    void newConvoExpiration_data();
    void newConvoExpiration();
    void rowRepairs_data();
    void rowRepairs();
    void titles();
    void titleTagRules();
    void settersSaveOnlyAcceptedValues();
    void unpersistedConvoIsWrittenOnce();

private:
    std::unique_ptr<ConvoTestFixture> m_fx;
};

namespace {

QVariant scalar(const QString &statement)
{
    return MessagingTestDatabase::scalar(statement);
}

bool exec(const QString &statement)
{
    return MessagingTestDatabase::exec(statement);
}

} // namespace

void tst_KorvoConvo::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
}

void tst_KorvoConvo::cleanup()
{
    m_fx.reset();
}

void tst_KorvoConvo::typeAndRecoveryNames_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("recovery");
    QTest::addColumn<QString>("recoveryName");
    QTest::newRow("room") << "S0a1" << 1 << 0 << "RECOVERY NOT NEEDED";
    QTest::newRow("group") << "G0a1" << 2 << 1 << "RECOVERY_V1_NEEDED";
    QTest::newRow("other letter") << "a0a1" << 0 << 2 << "RECOVERY_V1_SENT";
    QTest::newRow("lower-case s") << "s0a1" << 0 << 3 << "RECOVERY_V2_NEEDED";
    QTest::newRow("empty") << "" << 0 << 4 << "RECOVERY_V2_ROOMKEY_REQUST_SENT";
    QTest::newRow("unknown recovery") << "9" << 0 << 7 << "RECOVERY_NOT_NEEDED";
    QTest::newRow("negative recovery") << "S" << 1 << -1 << "RECOVERY_NOT_NEEDED";
}

void tst_KorvoConvo::typeAndRecoveryNames()
{
    QFETCH(QString, vGroupID);
    QFETCH(int, type);
    QFETCH(int, recovery);
    QFETCH(QString, recoveryName);
    QCOMPARE(KorvoConvo::convoTypeForVGroupID(vGroupID), type);
    QCOMPARE(KorvoConvo::recoveryStateName(recovery), recoveryName);
}

void tst_KorvoConvo::newConvoExpiration_data()
{
    QTest::addColumn<qint64>("given");
    QTest::addColumn<qint64>("policy");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("warned");
    QTest::newRow("30 s falls back") << qint64(30) << qint64(3600) << qint64(3600) << true;
    QTest::newRow("59 s falls back") << qint64(59) << qint64(3600) << qint64(3600) << true;
    QTest::newRow("60 s kept") << qint64(60) << qint64(3600) << qint64(60) << false;
    QTest::newRow("-1 counts as large") << qint64(-1) << qint64(3600) << qint64(-1) << false;
    QTest::newRow("both too small") << qint64(30) << qint64(45) << qint64(45) << true;
}

void tst_KorvoConvo::newConvoExpiration()
{
    QFETCH(qint64, given);
    QFETCH(qint64, policy);
    QFETCH(qint64, expected);
    QFETCH(bool, warned);
    m_fx->convoRules.ttl = policy;
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    LogCapture log;
    auto *convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("abc"), QString(), {bob}, given, 0, true,
                                 false, true);
    QCOMPARE(convo->destructTime, expected);
    QCOMPARE(log.contains(QStringLiteral("CONVO CREATE WARNING: ")), warned);
    // The row is written whatever the expiration was.
    QVERIFY(convo->id > 0);
    QCOMPARE(scalar(QStringLiteral("SELECT destructTime FROM Korvo_Convo WHERE _id = %1").arg(convo->id))
                 .toLongLong(),
             expected);
    QCOMPARE(convo->lastTimestamp.load(), m_fx->convoRules.clock * 1000000);
    QCOMPARE(KorvoDBCaches::convoList()->findItem(QStringLiteral("abc")), convo);
}

void tst_KorvoConvo::rowRepairs_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<qint64>("storedTime");
    QTest::addColumn<int>("storedErrors");
    QTest::addColumn<QStringList>("memberIds"); // "self" is the signed-in user
    QTest::addColumn<bool>("selfModerator");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<int>("errors");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("memberRows");
    QTest::addColumn<bool>("master");
    QTest::addColumn<QString>("logged");

    const qint64 e15 = 1000000000000000LL;
    QTest::newRow("milliseconds repaired") << "abc" << e15 - 1 << 0 << QStringList{"bob"} << false
                                           << (e15 - 1) * 1000 << 0 << false << 1 << 1 << false << "";
    QTest::newRow("microseconds kept") << "abc" << e15 << 0 << QStringList{"bob"} << false << e15 << 0 << false
                                       << 1 << 1 << false << "";
    QTest::newRow("stale unread errors") << "abc" << e15 << 5 << QStringList{"bob"} << false << e15 << 2 << true
                                         << 1 << 1 << false << "";
    QTest::newRow("self member dropped") << "abc" << e15 << 0 << QStringList{"bob", "self"} << false << e15 << 0
                                         << false << 1 << 1 << false
                                         << "CONVO SOFT RULE VIOLATION: attempting to add self user to convo "
                                            "users list (PATCHING), File: (";
    QTest::newRow("two members in 1:1") << "abc" << e15 << 0 << QStringList{"bob", "carol"} << false << e15 << 0
                                        << false << 2 << 2 << false << "More than one user in 1:1";
    QTest::newRow("no member in 1:1") << "abc" << e15 << 0 << QStringList{} << false << e15 << 0 << false << 0
                                      << 0 << false << "No user in 1:1";
    QTest::newRow("room master repaired") << "Sabc" << e15 << 0 << QStringList{"bob"} << true << e15 << 0 << false
                                          << 1 << 1 << true << "fixing incorrect value of isModeratorOfRoom";
}

void tst_KorvoConvo::rowRepairs()
{
    QFETCH(QString, vGroupID);
    QFETCH(qint64, storedTime);
    QFETCH(int, storedErrors);
    QFETCH(QStringList, memberIds);
    QFETCH(bool, selfModerator);

    QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID, lastTimestamp, unreadErrors, convoType, "
                                "masterOfRoom, account) VALUES (7, '%1', %2, %3, %4, 0, 1)")
                     .arg(vGroupID)
                     .arg(storedTime)
                     .arg(storedErrors)
                     .arg(KorvoConvo::convoTypeForVGroupID(vGroupID))));
    for (const QString &name : memberIds) {
        KorvoUser *user = name == QLatin1String("self") ? m_fx->self
                                                        : m_fx->user(name + QStringLiteral("@example.org"));
        QVERIFY(user && user->id > 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_ConvoUser (user, convo) VALUES (%1, 7)").arg(user->id)));
    }
    if (selfModerator)
        QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_RoomMaster (master, room) VALUES (%1, 7)").arg(m_fx->self->id)));
    QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID, account) VALUES (8, 'other', 1)")));
    // Two flagged sent messages count; one without a server id, one received
    // and one not flagged do not.
    const char *messages[] = {"(7, 1, 2, 'm1')", "(7, 1, 2, 'm2')", "(7, 1, 2, '')", "(7, 1, 1, 'm3')",
                              "(7, 0, 2, 'm4')", "(8, 1, 2, 'm5')"};
    for (const char *values : messages)
        QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_Message (convo, isUnreadError, class, tMsgID) VALUES ")
                     + QLatin1String(values)));

    LogCapture log;
    std::unique_ptr<KorvoConvo> convo = m_fx->load(vGroupID);
    QVERIFY(convo);
    QTEST(convo->lastTimestamp.load(), "time");
    QTEST(convo->unreadErrors, "errors");
    QTEST(convo->dirty, "dirty");
    QTEST(int(convo->memberList().size()), "members");
    QVERIFY(!convo->memberList().contains(m_fx->self));
    QTEST(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_ConvoUser WHERE convo = 7")).toInt(), "memberRows");
    QTEST(convo->masterOfRoom, "master");
    QFETCH(QString, logged);
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(logged));
    QCOMPARE(convo->id, 7);
    QCOMPARE(convo->vGroupID, vGroupID);
}

void tst_KorvoConvo::titles()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    auto *room = new KorvoConvo(m_fx->session.get(), QStringLiteral("S1"), QString(), {bob}, 60, 0, false, false,
                                true);
    QCOMPARE(room->title(), QStringLiteral("<restoring room>"));
    auto *lonely = new KorvoConvo(m_fx->session.get(), QStringLiteral("d1"), QString(), {}, 60, 0, false, false,
                                  true);
    QCOMPARE(lonely->title(), QStringLiteral("<no members>"));
    auto *direct = new KorvoConvo(m_fx->session.get(), QStringLiteral("d2"), QString(), {bob}, 60, 0, false, false,
                                  true);
    KorvoUser *first = nullptr;
    QCOMPARE(direct->title(&first), bob->displayName(true));
    QCOMPARE(first, bob);
    auto *named = new KorvoConvo(m_fx->session.get(), QStringLiteral("S2"), QStringLiteral("Plans"), {bob}, 60, 0,
                                 false, false, true);
    QCOMPARE(named->title(), QStringLiteral("Plans"));
    // Stored encrypted: a new object decrypts it.
    std::unique_ptr<KorvoConvo> reloaded = m_fx->load(QStringLiteral("S2"));
    QCOMPARE(reloaded->title(), QStringLiteral("Plans"));
    QVERIFY(!reloaded->vGroupTagSec.contains("Plans"));
}

void tst_KorvoConvo::titleTagRules()
{
    auto *room = new KorvoConvo(m_fx->session.get(), QStringLiteral("S1"), QStringLiteral("Room"), {}, 60, 0, false,
                                false, true);
    auto *group = new KorvoConvo(m_fx->session.get(), QStringLiteral("G1"), QStringLiteral("Group"), {}, 60, 0,
                                 false, false, true);
    QSignalSpy changed(KorvoDBCaches::convoList(), &KorvoNotifyList::changedItem);
    {
        LogCapture log;
        room->setVGroupTag(QStringLiteral("   "));
        QCOMPARE(room->vGroupTag(), QStringLiteral("Room"));
        QVERIFY(log.contains(QStringLiteral("CLEAR VGROUPTAG GUARD: ")));
        QCOMPARE(changed.count(), 0);
    }
    {
        LogCapture log;
        group->setVGroupTag(QStringLiteral(" "));
        QVERIFY(log.contains(QStringLiteral("CLEAR VGROUPTAG: Clearing GROUP title/vTag")));
        QVERIFY(group->vGroupTag().isEmpty());
        QVERIFY(group->vGroupTagSec.isEmpty());
        QCOMPARE(changed.count(), 1);
        QVERIFY(scalar(QStringLiteral("SELECT vGroupTagSec FROM Korvo_Convo WHERE vGroupID = 'G1'"))
                    .toByteArray()
                    .isEmpty());
    }
    const QString longTitle(1500, QLatin1Char('x'));
    room->setVGroupTag(longTitle);
    QCOMPARE(room->vGroupTag(), longTitle.left(1000));
    QCOMPARE(changed.count(), 2);
    room->setVGroupTag(longTitle); // the same once cut: nothing written
    QCOMPARE(changed.count(), 2);
    QCOMPARE(m_fx->load(QStringLiteral("S1"))->vGroupTag().size(), 1000);
}

void tst_KorvoConvo::settersSaveOnlyAcceptedValues()
{
    auto *convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("d1"), QString(), {}, 3600, 0, false, false,
                                 true);
    QVERIFY(!convo->setDestructTime(59));
    QCOMPARE(convo->destructTime, 3600);
    QVERIFY(convo->setDestructTime(60));
    QCOMPARE(scalar(QStringLiteral("SELECT destructTime FROM Korvo_Convo WHERE vGroupID = 'd1'")).toInt(), 60);

    convo->setPinned(true);
    convo->setBotWarning(true, true);
    QCOMPARE(scalar(QStringLiteral("SELECT convoFlags FROM Korvo_Convo WHERE vGroupID = 'd1'")).toInt(), 6);
    convo->setPinned(false);
    QCOMPARE(scalar(QStringLiteral("SELECT convoFlags FROM Korvo_Convo WHERE vGroupID = 'd1'")).toInt(), 4);

    convo->adjustUnreadErrors(false); // never below zero
    QCOMPARE(convo->unreadErrors, 0);

    m_fx->convoRules.production = true;
    convo->setLocalFlag(true);
    QVERIFY(!convo->markedAsUnread);
    m_fx->convoRules.production = false;
    convo->setLocalFlag(true);
    QVERIFY(convo->markedAsUnread);
}

void tst_KorvoConvo::unpersistedConvoIsWrittenOnce()
{
    QSignalSpy added(KorvoDBCaches::convoList(), &KorvoNotifyList::addedItem);
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    auto *convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("d1"), QString(), {bob}, 3600, 0, false, false,
                                 false);
    QVERIFY(!convo->persist);
    QCOMPARE(added.count(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Convo")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_ConvoUser")).toInt(), 1);
    convo->dirty = true;
    convo->unreadMessages = 9;
    QVERIFY(!convo->save());
    QCOMPARE(scalar(QStringLiteral("SELECT unreadMessages FROM Korvo_Convo")).toInt(), 0);
}

QTEST_GUILESS_MAIN(tst_KorvoConvo)
#include "tst_KorvoConvo.moc"
