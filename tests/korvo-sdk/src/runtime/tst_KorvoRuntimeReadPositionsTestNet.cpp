// Two devices of one user on the local test network. The second device's
// link reads and moves the real conversation list through the runtime's read
// positions; the first stands in for another process with its own view.
#include "../transport/TestNetServer.h"
#include "ConvoTestSupport.h"
#include "SwitchboardTestKit.h"

#include "messaging/KorvoConvo.h"
#include "runtime/KorvoRuntimeReadPositions.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QRandomGenerator>
#include <QTest>

using namespace KorvoCore;

class tst_KorvoRuntimeReadPositionsTestNet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readOnOneDeviceShowsOnTheOther();

private:
    std::unique_ptr<KorvoSwitchboardService> startLink(FakeSwitchboardHost &host, KorvoReadPositions *positions);

    std::unique_ptr<TestNetServer> m_net;
};

void tst_KorvoRuntimeReadPositionsTestNet::initTestCase()
{
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY(m_net->start());
}

std::unique_ptr<KorvoSwitchboardService>
tst_KorvoRuntimeReadPositionsTestNet::startLink(FakeSwitchboardHost &host, KorvoReadPositions *positions)
{
    host.url = m_net->origin() + QStringLiteral("/switchboard");
    KorvoSwitchboardOptions options;
    options.host = &host;
    options.readPositions = positions;
    options.connectTimeoutMs = 1000;
    options.logonTimeoutMs = 2000;
    options.backoffUnitMs = 20;
    return std::make_unique<KorvoSwitchboardService>(options);
}

void tst_KorvoRuntimeReadPositionsTestNet::readOnOneDeviceShowsOnTheOther()
{
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    const QString dm = QString(64, QLatin1Char('f'));
    const QString room = QStringLiteral("Smls-room-1");
    KorvoConvo *dmConvo = new KorvoConvo(fx.session.get(), dm, QStringLiteral("dm"),
                                         {fx.user(QStringLiteral("bob@example.com"))}, 3600, 0, true, false, true);
    KorvoConvo::convoAdd(dm, dmConvo, false);
    KorvoConvo *roomConvo = new KorvoConvo(fx.session.get(), room, QStringLiteral("room"),
                                           {fx.user(QStringLiteral("bob@example.com"))}, 3600, 0, true, true, true);
    KorvoConvo::convoAdd(room, roomConvo, false);
    roomConvo->lastReadTimestamp = 1700000090000000;
    roomConvo->lastViewTimestamp = 90;
    roomConvo->unreadMessages = 3;

    const QString uname = QStringLiteral("rp-user-%1").arg(QRandomGenerator::global()->generate());
    const QJsonObject first = m_net->control({{"action", "add_device"}, {"uname", uname}});
    QVERIFY(first.value("ok").toBool());
    const QString key = first.value("session_key").toString();
    const QJsonObject second = m_net->control({{"action", "add_device"}, {"uname", uname}, {"session_key", key}});
    QVERIFY(second.value("ok").toBool());
    SwitchboardTestSession session;
    session.useKey(QByteArray::fromBase64(key.toLatin1()));
    KorvoSession::setCorrelationId(QStringLiteral("41"));

    FakeSwitchboardHost hostA;
    FakeSwitchboardHost hostB;
    FakeReadPositions positionsA;
    positionsA.convos.insert(dm, {0, 0, 0});
    positionsA.convos.insert(QStringLiteral("mls-room-1"), {0, 0, 0});
    auto linkA = startLink(hostA, &positionsA);
    auto linkB = startLink(hostB, &KorvoRuntimeReadPositions::instance());
    LogCapture log;
    linkA->login(session.session.get(), uname, first.value("appid").toString(),
                 first.value("switchboard_token").toString(), QStringLiteral("testnet"), true);
    linkB->login(session.session.get(), uname, second.value("appid").toString(),
                 second.value("switchboard_token").toString(), QStringLiteral("testnet"), true);
    QTRY_COMPARE(linkA->linkState(), int(SBLoggedIn));
    QTRY_COMPARE(linkB->linkState(), int(SBLoggedIn));
    QTRY_COMPARE(log.count(QStringLiteral("User Device Sync is empty")), 2);

    // Device A reads the direct conversation: B's conversation shows it.
    emit linkA->signalReportDeviceSync(session.session.get(), dm, 50, 1700000040123456ull, 0, QString(), -1,
                                       QStringLiteral("Read Sync"));
    QTRY_COMPARE(dmConvo->lastReadTimestamp.load(), qint64(1700000040123456));
    QCOMPARE(dmConvo->lastViewTimestamp.load(), qint64(50));

    // B has read the room further: A's older position is corrected from B's
    // own conversation, unread total included.
    emit linkA->signalReportDeviceSync(session.session.get(), room, 75, 1700000075000000ull, 0, QString(), -1,
                                       QStringLiteral("Read Sync"));
    QTRY_COMPARE(positionsA.convos.value(QStringLiteral("mls-room-1")).read, 1700000090000000ull);
    QCOMPARE(positionsA.convos.value(QStringLiteral("mls-room-1")).view, 90ull);
    QCOMPARE(roomConvo->lastReadTimestamp.load(), qint64(1700000090000000));

    linkA.reset();
    linkB.reset();
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeReadPositionsTestNet)
#include "tst_KorvoRuntimeReadPositionsTestNet.moc"
