// The link over a real loopback WebSocket: the upgrade headers, the log-on,
// every disconnection branch, the logout options, the log-on time-out and
// the recovery, with the intervals shrunk to milliseconds.
#include "SealedSwitchboardServer.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "switchboard/KorvoSwitchboardTypes.h"

#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

namespace {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

} // namespace

class tst_KorvoSwitchboardLink : public QObject
{
    Q_OBJECT

private slots:
    void webSocketUrl_data();
    void webSocketUrl();
    void backoffDelayBounds_data();
    void backoffDelayBounds();

    void init();
    void cleanup();

    void logOnSendsTheTenHeadersInOrder();
    void serverCloses_data();
    void serverCloses();
    void logoutOptions_data();
    void logoutOptions();
    void logoutBlanksTheHeadersAndStopsRecovery();
    void logonTimeoutThenDelayedRecoveries();
    void secondLoginOnlyUpdatesCredentials();

private:
    void start(int logonTimeoutMs = 2000);
    void logIn();

    std::unique_ptr<SwitchboardTestSession> m_session;
    std::unique_ptr<FakeSwitchboardHost> m_host;
    std::unique_ptr<SealedSwitchboardServer> m_server;
    std::unique_ptr<KorvoSwitchboardService> m_service;
};

void tst_KorvoSwitchboardLink::webSocketUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("http") << "http://Host:8080/Sb" << "ws://Host:8080/Sb";
    QTest::newRow("https in capitals keeps the rest") << "HTTPS://Host.Example/A/switchboard"
                                                      << "wss://Host.Example/A/switchboard";
    QTest::newRow("ws unchanged") << "ws://h/x" << "ws://h/x";
    QTest::newRow("wss unchanged") << "WSS://h/x" << "WSS://h/x";
    QTest::newRow("no scheme") << "host/switchboard" << "wss://host/switchboard";
}

void tst_KorvoSwitchboardLink::webSocketUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(KorvoSwitchboardTypes::webSocketUrl(url), expected);
}

void tst_KorvoSwitchboardLink::backoffDelayBounds_data()
{
    QTest::addColumn<quint32>("n");
    QTest::addColumn<quint32>("random");
    QTest::addColumn<quint32>("delay");
    QTest::newRow("n 0 like n 1, lowest") << 0u << 0u << 2u;
    QTest::newRow("n 1 highest") << 1u << 0xffffffffu << 3u;
    QTest::newRow("n 1 middle") << 1u << 0x80000000u << 3u;
    QTest::newRow("n 2 lowest") << 2u << 0u << 2u;
    QTest::newRow("n 2 highest") << 2u << 0xffffffffu << 7u;
    QTest::newRow("n 2 a third") << 2u << 0x55555556u << 4u;
}

void tst_KorvoSwitchboardLink::backoffDelayBounds()
{
    QFETCH(quint32, n);
    QFETCH(quint32, random);
    QFETCH(quint32, delay);
    QCOMPARE(KorvoSwitchboardTypes::backoffDelay(n, random), delay);
}

void tst_KorvoSwitchboardLink::init()
{
    m_session = std::make_unique<SwitchboardTestSession>();
    KorvoSession::setCorrelationId(QStringLiteral("3141592653"));
    m_host = std::make_unique<FakeSwitchboardHost>();
    m_server = std::make_unique<SealedSwitchboardServer>(m_session.get());
    m_host->url = m_server->url();
}

void tst_KorvoSwitchboardLink::cleanup()
{
    m_service.reset();
    m_server.reset();
    m_host.reset();
    m_session.reset();
}

void tst_KorvoSwitchboardLink::start(int logonTimeoutMs)
{
    KorvoSwitchboardOptions options;
    options.host = m_host.get();
    options.connectTimeoutMs = logonTimeoutMs;
    options.logonTimeoutMs = logonTimeoutMs;
    options.backoffUnitMs = 20;
    m_service = std::make_unique<KorvoSwitchboardService>(options);
}

void tst_KorvoSwitchboardLink::logIn()
{
    m_service->login(m_session->session.get(), QStringLiteral("user-hash"), QStringLiteral("app-hash"),
                     QStringLiteral("token"), QStringLiteral("net-1"), true);
    QTRY_COMPARE(m_service->linkState(), int(SBLoggedIn));
}

void tst_KorvoSwitchboardLink::logOnSendsTheTenHeadersInOrder()
{
    m_host->lastMsn = 77;
    start();
    LogCapture log;
    logIn();
    QCOMPARE(m_server->upgrades.size(), 1);
    const HeaderList expected = {
        {"korvo-user", "user-hash"},
        {"korvo-appid", "app-hash"},
        {"korvo-auth-token", "token"},
        {"korvo-platform", "Win"},
        {"korvo-network-id", "net-1"},
        {"korvo-api-version", "2"},
        {"korvo-last-msg-id", "77"},
        {"legacy-download", "false"},
        {"korvo-correlation-id", "3141592653"},
        {"korvo-enable-socket-diagnostics", "false"},
    };
    QCOMPARE(m_server->upgrades.at(0), expected);
    QVERIFY(m_service->connectUrlText().startsWith(QStringLiteral("ws://127.0.0.1:")));
    // The log-on reply is answered with the presence, sealed with the session key.
    QTRY_COMPARE(m_server->received.size(), 1);
    QCOMPARE(m_server->received.at(0).presence().status(), SwitchboardMessage::Presence::ACTIVE);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Logging In.")));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Connected.")));
}

void tst_KorvoSwitchboardLink::serverCloses_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("recovers");
    QTest::newRow("1008 restart") << 1008 << "" << int(SBLoginTimeout)
                                  << "Switchboard server restart detected, you are being logged out." << true;
    QTest::newRow("going away") << 1001 << "bye" << int(SBNetworkError) << "bye" << true;
    QTest::newRow("lower-case login timeout is generic") << 1000 << "login timeout" << int(SBNetworkError)
                                                         << "login timeout" << true;
    QTest::newRow("validation failure") << 1000 << "Validation Failure" << int(SBSenderValidationError) << ""
                                        << false;
}

void tst_KorvoSwitchboardLink::serverCloses()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, recovers);
    start();
    logIn();
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    QSignalSpy flush(m_service.get(), &KorvoSwitchboardService::signalCommitFlush);
    LogCapture log;
    m_host->lastMsn = 123;
    m_server->close(code, reason);
    QTRY_COMPARE(state.count(), 1);
    QCOMPARE(state.at(0), (QVariantList{int(ServiceOffline), status, text, quint64(0)}));
    QCOMPARE(m_service->linkState(), int(SBDisconnected));
    QCOMPARE(flush.count(), 1);
    QCOMPARE(flush.at(0).at(0).toInt(), recovers ? int(SyncOnFlushWithAck) : int(SyncOnFlushNoAck));

    if (!recovers) {
        // A flush without acknowledgement: nothing brings the link back.
        QTest::qWait(100);
        QCOMPARE(m_server->upgrades.size(), 1);
        return;
    }
    // The commit worker acknowledges the flush: the first recovery runs at once.
    emit m_service->signalDownloadFlushComplete(m_session->session.get());
    QTRY_COMPARE(m_server->upgrades.size(), 2);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Recovery backoff delay 0secs. (initial retry from loss)")));
    QVERIFY(m_server->upgrades.at(1).contains(qMakePair(QByteArray("korvo-last-msg-id"), QByteArray("123"))));
    QTRY_COMPARE(m_service->linkState(), int(SBLoggedIn));
    QCOMPARE(state.last().at(1).toInt(), int(SBSessionOpened));
    QCOMPARE(m_service->syncPhase(), int(SyncOnRecovery));
}

void tst_KorvoSwitchboardLink::logoutOptions_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("flushAsked");
    QTest::addColumn<bool>("reported");
    QTest::newRow("0: flush, then report") << 0 << true << true;
    QTest::newRow("1 silent: flush, no report") << 1 << true << false;
    QTest::newRow("2 noflush: report at once") << 2 << false << true;
    QTest::newRow("3 silent and noflush: report at once") << 3 << false << true;
}

void tst_KorvoSwitchboardLink::logoutOptions()
{
    QFETCH(int, options);
    QFETCH(bool, flushAsked);
    QFETCH(bool, reported);
    start();
    logIn();
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    QSignalSpy flush(m_service.get(), &KorvoSwitchboardService::signalCommitFlush);
    m_service->logout(options);
    if (flushAsked) {
        QTRY_COMPARE(flush.count(), 1);
        QCOMPARE(m_service->linkState(), int(SBLoggedOut));
        emit m_service->signalDownloadFlushComplete(m_session->session.get());
    }
    QTRY_COMPARE(m_service->linkState(), int(SBDisconnected));
    QTest::qWait(50);
    QCOMPARE(state.count(), reported ? 1 : 0);
    if (reported)
        QCOMPARE(state.at(0), (QVariantList{int(ServiceOffline), int(SBLogoutUser), QString(), quint64(0)}));
    QCOMPARE(flush.count(), flushAsked ? 1 : 0);
    QCOMPARE(m_service->serviceState(), int(ServiceOffline));
    QVERIFY(m_service->offlineSince() > 0);
}

void tst_KorvoSwitchboardLink::logoutBlanksTheHeadersAndStopsRecovery()
{
    start();
    logIn();
    m_service->logout(SBLogoffNoFlush);
    QTRY_COMPARE(m_service->linkState(), int(SBDisconnected));
    const QNetworkRequest request = m_service->worker()->upgradeRequest();
    QCOMPARE(request.rawHeader("korvo-platform"), QByteArray("Unknown"));
    QCOMPARE(request.rawHeader("legacy-download"), QByteArray("false"));
    QCOMPARE(request.rawHeader("korvo-auth-token"), QByteArray());
    QCOMPARE(request.rawHeader("korvo-api-version"), QByteArray());
    // A flush acknowledgement now goes to a recovery that has no credentials.
    LogCapture log;
    emit m_service->signalDownloadFlushComplete(m_session->session.get());
    QTRY_VERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Network request not configured.")));
    QCOMPARE(m_server->upgrades.size(), 1);
    // A later log-on connects again.
    logIn();
    QCOMPARE(m_server->upgrades.size(), 2);
}

void tst_KorvoSwitchboardLink::logonTimeoutThenDelayedRecoveries()
{
    m_server->answerLogon = false;
    m_host->random = 0xffffffffu;
    start(150);
    LogCapture log;
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    m_service->login(m_session->session.get(), QStringLiteral("u"), QStringLiteral("a"), QStringLiteral("t"),
                     QStringLiteral("n"), false);
    QTRY_COMPARE(state.count(), 1);
    QCOMPARE(state.at(0), (QVariantList{int(ServiceOffline), int(SBLoginTimeout),
                                        QStringLiteral("Login timeout. Did not received login response within "
                                                       "wait interval."),
                                        quint64(0)}));
    // Then 3 units (the first delayed recovery), then 7 units each time.
    QTRY_VERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Recovery backoff delay 3secs.")));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->upgrades.size(), 3, 5000);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Recovery backoff delay 7secs.")));
    QVERIFY(!log.contains(QStringLiteral("initial retry from loss")));
    // A late log-on reply is still taken and resets the retries.
    m_server->send(logonFrame());
    QTRY_COMPARE(m_service->linkState(), int(SBLoggedIn));
}

void tst_KorvoSwitchboardLink::secondLoginOnlyUpdatesCredentials()
{
    start();
    logIn();
    LogCapture log;
    m_service->login(m_session->session.get(), QStringLiteral("user-hash"), QStringLiteral("app-hash"),
                     QStringLiteral("token-2"), QStringLiteral("net-1"), true);
    QTRY_VERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Updated login credentials.")));
    QVERIFY(!log.contains(QStringLiteral("configure watchdog")));
    QCOMPARE(m_service->worker()->upgradeRequest().rawHeader("korvo-auth-token"), QByteArray("token-2"));
    QCOMPARE(m_server->upgrades.size(), 1);
}

QTEST_GUILESS_MAIN(tst_KorvoSwitchboardLink)
#include "tst_KorvoSwitchboardLink.moc"
