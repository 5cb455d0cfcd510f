// The room status and recovery request (87): which unsynced rooms it asks
// again, the lines it writes for them, and its duration text.
#include "ConvoTestSupport.h"
#include "SubscriberTestDoubles.h"
#include "support/LogCapture.h"

#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messageservice/KorvoRoomStatusAndRecoveryContext.h"
#include "messageservice/KorvoSendContext.h"
#include "process/KorvoLog.h"

#include <QtTest>

using namespace KorvoCore;

namespace {

constexpr qint64 kNow = 1700000000;
constexpr int kTwoDays = 172800;

class RecoveryManager : public KorvoMsgSubscriber
{
public:
    explicit RecoveryManager(KorvoSubscriberSendPath *path) : KorvoMsgSubscriber(path, nullptr) {}
    bool acceptsMessage(int, int, bool) override { return false; }
    bool processInbox(KorvoMessage *) override { return true; }
};

QString roomId(char c)
{
    return QLatin1Char('S') + QString(32, QLatin1Char(c));
}

} // namespace

class tst_KorvoRoomStatusAndRecoveryContext : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formatDuration_data();
    void formatDuration();
    void windowZeroAsksEveryUnsyncedRoom();
    void windowRetriesOnlyFreshFirstFormRooms();
    void withoutManagerNothingIsRetried();
    void allSyncedAndMlsLines();
    void linesAreRedacted();

private:
    KorvoConvo *makeConvo(const QString &vGroupID, bool isMls = false);
    // Runs a context that is not deleted by itself; true when it completed.
    bool run(int window);
    QStringList askedRooms() const;

    std::unique_ptr<ConvoTestFixture> m_fx;
    RecordingSendPath m_path;
    std::unique_ptr<RecoveryManager> m_mgr;
};

void tst_KorvoRoomStatusAndRecoveryContext::init()
{
    KorvoLog::setProduction(false);
    KorvoLog::setEmulateProduction(false);
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_fx->convoRules.clock = kNow;
    m_path = RecordingSendPath();
    m_mgr = std::make_unique<RecoveryManager>(&m_path);
    KorvoMsgSubscriberMgr::Managers managers;
    managers.room = m_mgr.get();
    KorvoMsgSubscriberMgr::instance()->registerManagers(managers, 1);
}

void tst_KorvoRoomStatusAndRecoveryContext::cleanup()
{
    KorvoMsgSubscriberMgr::instance()->clear();
    KorvoLog::resetProduction();
    for (const QPointer<KorvoSendContext> &context : std::as_const(m_path.submitted))
        delete context.data();
    m_mgr.reset();
    m_fx.reset();
}

KorvoConvo *tst_KorvoRoomStatusAndRecoveryContext::makeConvo(const QString &vGroupID, bool isMls)
{
    auto *convo = new KorvoConvo(m_fx->session.get(), vGroupID, QStringLiteral("Secret plans"), {}, 3600, 0, true,
                                 isMls, true);
    KorvoConvo::convoAdd(vGroupID, convo, false);
    return convo;
}

bool tst_KorvoRoomStatusAndRecoveryContext::run(int window)
{
    KorvoRoomStatusAndRecoveryContext context(nullptr, window, 7);
    QSignalSpy completed(&context, &KorvoRoomStatusAndRecoveryContext::signalRequestCompleted);
    const bool result = context.runLocalTask();
    return result && completed.size() == 1;
}

QStringList tst_KorvoRoomStatusAndRecoveryContext::askedRooms() const
{
    QStringList rooms;
    for (const QPointer<KorvoSendContext> &context : m_path.submitted) {
        if (context && context->messageType == 4006)
            rooms.append(context->convo->vGroupID);
    }
    rooms.sort();
    return rooms;
}

void tst_KorvoRoomStatusAndRecoveryContext::formatDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "* 0d 0h 0m 00s";
    QTest::newRow("59") << qint64(59) << "* 0d 0h 0m 59s";
    QTest::newRow("3600") << qint64(3600) << "* 0d 1h 0m 00s";
    QTest::newRow("90061") << qint64(90061) << "* 1d 1h 1m 01s";
    QTest::newRow("three days and a bit") << qint64(3 * 86400 + 23 * 3600 + 59 * 60 + 9) << "* 3d 23h 59m 09s";
}

void tst_KorvoRoomStatusAndRecoveryContext::formatDuration()
{
    QFETCH(qint64, seconds);
    QTEST(KorvoRoomStatusAndRecoveryContext::formatDuration(seconds), "text");
}

void tst_KorvoRoomStatusAndRecoveryContext::windowZeroAsksEveryUnsyncedRoom()
{
    makeConvo(roomId('a'));
    makeConvo(QLatin1Char('G') + QString(32, QLatin1Char('b')));
    makeConvo(roomId('c'), true);                 // MLS: synced
    makeConvo(roomId('d'))->isMLSDowngrade = true; // downgraded: synced
    makeConvo(QString(32, QLatin1Char('e')));      // one-to-one: synced

    LogCapture log;
    QVERIFY(run(0));

    QCOMPARE(askedRooms(), (QStringList{QLatin1Char('G') + QString(32, QLatin1Char('b')), roomId('a')}));
    QVERIFY(!log.contains(QStringLiteral("Unrecovered room")));
    QVERIFY(!log.contains(QStringLiteral("All rooms are synced.")));
}

void tst_KorvoRoomStatusAndRecoveryContext::windowRetriesOnlyFreshFirstFormRooms()
{
    struct Room
    {
        char id;
        qint64 lastRecover;
        int pendingRecovery;
        bool expired;
        bool asked;
    };
    const QList<Room> rooms{
        {'a', kNow - 3 * 86400, 1, true, false},  // asked three days ago: expired
        {'b', 0, 1, false, true},                 // never asked: never expired
        {'c', kNow - 3600, 1, false, true},       // asked an hour ago
        {'d', kNow - 3600, 2, false, false},      // request already confirmed
        {'e', kNow - 3600, 3, false, false},      // another form of recovery
    };
    for (const Room &room : rooms) {
        KorvoConvo *convo = makeConvo(roomId(room.id));
        convo->lastRecoverTimestamp = room.lastRecover;
        convo->pendingRecovery = room.pendingRecovery;
    }

    LogCapture log;
    QVERIFY(run(kTwoDays));

    QStringList expectedAsked;
    const QStringList lines = log.lines();
    for (const Room &room : rooms) {
        const QString id = roomId(room.id);
        const QStringList unrecovered = lines.filter(QStringLiteral(
            "ROOM STATUS AND RECOVERY: Unrecovered room, attempting legacy room state recovery { vgroupId : ") + id);
        QCOMPARE(unrecovered.size(), 1);
        QCOMPARE(unrecovered.first().contains(QStringLiteral(" (EXPIRED)")), room.expired);
        QVERIFY2(unrecovered.first().contains(QStringLiteral(", recoveryState : ")
                                              + KorvoConvo::recoveryStateName(room.pendingRecovery) + " }"),
                 qPrintable(unrecovered.first()));
        const QString retry = QStringLiteral("ROOM STATUS AND RECOVERY: Retrying recovery on room, { vgroupId : ") + id;
        QCOMPARE(log.contains(retry), room.asked);
        if (room.asked)
            expectedAsked.append(id);
    }
    QCOMPARE(askedRooms(), expectedAsked);
    const QString expiredLine = lines.filter(roomId('a')).value(0);
    QVERIFY2(expiredLine.contains(QStringLiteral("recoveryDate : (") + QString::number(kNow - 3 * 86400)
                                  + QStringLiteral(") 2023-11-11T22:13:20Z, unsyncedTime : * 3d 0h 0m 00s (0 messages)")),
             qPrintable(expiredLine));
    QVERIFY(!log.contains(QStringLiteral("All rooms are synced.")));
}

void tst_KorvoRoomStatusAndRecoveryContext::withoutManagerNothingIsRetried()
{
    KorvoMsgSubscriberMgr::instance()->clear();
    KorvoConvo *convo = makeConvo(roomId('a'));
    convo->pendingRecovery = 1;
    LogCapture log;
    QVERIFY(run(kTwoDays));
    QVERIFY(log.contains(QStringLiteral("Unrecovered room")));
    QVERIFY(!log.contains(QStringLiteral("Retrying recovery")));
    QVERIFY(run(0));
    QVERIFY(m_path.submitted.isEmpty());
}

void tst_KorvoRoomStatusAndRecoveryContext::allSyncedAndMlsLines()
{
    makeConvo(roomId('c'), true)->isMLSSynced = true;
    {
        LogCapture log;
        QVERIFY(run(kTwoDays));
        QVERIFY(log.contains(QStringLiteral("ROOM STATUS AND RECOVERY: All rooms are synced.")));
        QVERIFY(!log.contains(QStringLiteral("Non-Synced MLS chat")));
    }
    makeConvo(roomId('d'), true);
    LogCapture log;
    QVERIFY(run(kTwoDays));
    QCOMPARE(log.lines(QtWarningMsg).filter(QStringLiteral(
                 "ROOM STATUS AND RECOVERY: Non-Synced MLS chat, { vgroupId : ") + roomId('d')).size(), 1);
    // An unsynced MLS chat is still synced as far as room state goes.
    QVERIFY(log.contains(QStringLiteral("All rooms are synced.")));
    QVERIFY(m_path.submitted.isEmpty());

    // Submitted to delete itself, it completes without a signal.
    QPointer<KorvoRoomStatusAndRecoveryContext> own(new KorvoRoomStatusAndRecoveryContext(nullptr, 0, 8));
    own->autoDelete = true;
    QSignalSpy completed(own.data(), &KorvoRoomStatusAndRecoveryContext::signalRequestCompleted);
    QVERIFY(own->runLocalTask());
    QCOMPARE(completed.size(), 0);
    QTRY_VERIFY(own.isNull());
}

void tst_KorvoRoomStatusAndRecoveryContext::linesAreRedacted()
{
    makeConvo(roomId('a'))->pendingRecovery = 1;
    makeConvo(roomId('m'), true);
    KorvoLog::setEmulateProduction(true);
    LogCapture log;
    QVERIFY(run(kTwoDays));
    const QStringList lines = log.lines().filter(QStringLiteral("ROOM STATUS AND RECOVERY: "));
    QCOMPARE(lines.filter(QStringLiteral("roomName : <redacted>")).size(), 3);
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(QStringLiteral("Secret plans")), qPrintable(line));
        QVERIFY2(!line.contains(roomId('a')) && !line.contains(roomId('m')), qPrintable(line));
    }
    QVERIFY(lines.filter(QStringLiteral("{ vgroupId : ") + roomId('a').left(15) + QStringLiteral(",")).size() == 2);
}

QTEST_GUILESS_MAIN(tst_KorvoRoomStatusAndRecoveryContext)
#include "tst_KorvoRoomStatusAndRecoveryContext.moc"
