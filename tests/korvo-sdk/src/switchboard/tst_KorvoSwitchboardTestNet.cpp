// The switchboard link against the local test network, with its timers
// shrunk: log-on, pushes, every way of losing the link and coming back, the
// heartbeat and the probe, a wrong session key, and the throttled backlog.
#include "../transport/TestNetServer.h"
#include "SwitchboardTestKit.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

class tst_KorvoSwitchboardTestNet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void logOnWithTheTenHeadersThenPushesAndReconnect();
    void serverRestartCloseReportsLogout();
    void refusedLogonDoesNotRecover();
    void silentServerGivesImmediateThenDelayedRecoveries();
    void heartbeatAndProbeFindADeadLink();
    void framesUnderAnotherKeyAreDropped();
    void repeatedServerMsnIsDropped();
    void backlogIsThrottledAndResumed();

private:
    // The watchdog's interval: short only where the watchdog is what is
    // tested, since three missed pongs end the link (a busy machine easily
    // holds the test server up for 300 ms, and the link then waits for a
    // message-service flush no test sends).
    void startLink(int heartbeatMs = 5000, int logonTimeoutMs = 300);
    void logIn();
    QJsonObject control(QJsonObject request);
    QList<QPair<QString, QString>> lastUpgradeHeaders();
    bool sendFromAnotherUser(int count);

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<SwitchboardTestSession> m_session;
    std::unique_ptr<FakeSwitchboardHost> m_host;
    std::unique_ptr<FakeSenderDirectory> m_directory;
    std::unique_ptr<KorvoSwitchboardService> m_service;
    QString m_uname;
    QString m_appid;
    QString m_token;
};

void tst_KorvoSwitchboardTestNet::initTestCase()
{
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY(m_net->start());
}

void tst_KorvoSwitchboardTestNet::init()
{
    m_session = std::make_unique<SwitchboardTestSession>();
    KorvoSession::setCorrelationId(QStringLiteral("271828"));
    const QJsonObject device = control({{"action", "add_device"}, {"uname", QStringLiteral("sb-user-%1").arg(QRandomGenerator::global()->generate())}});
    QVERIFY(device.value("ok").toBool());
    m_uname = device.value("uname").toString();
    m_appid = device.value("appid").toString();
    m_token = device.value("switchboard_token").toString();
    m_session->useKey(QByteArray::fromBase64(device.value("session_key").toString().toLatin1()));
    m_host = std::make_unique<FakeSwitchboardHost>();
    m_directory = std::make_unique<FakeSenderDirectory>();
    m_host->url = m_net->origin() + QStringLiteral("/switchboard");
    m_host->random = 0xffffffffu;
    control({{"action", "logon"}, {"mode", "normal"}});
}

void tst_KorvoSwitchboardTestNet::cleanup()
{
    m_service.reset();
    m_directory.reset();
    m_host.reset();
    m_session.reset();
}

QJsonObject tst_KorvoSwitchboardTestNet::control(QJsonObject request)
{
    if (!request.contains("device") && request.value("action") != "add_device" && request.value("action") != "logon")
        request.insert("device", m_appid);
    return m_net->control(request);
}

QList<QPair<QString, QString>> tst_KorvoSwitchboardTestNet::lastUpgradeHeaders()
{
    QList<QPair<QString, QString>> headers;
    const QJsonArray all = control({{"action", "upgrade_headers"}}).value("headers").toArray();
    for (const QJsonValue &pair : all) {
        const QString name = pair.toArray().at(0).toString().toLower();
        if (name.startsWith("korvo-") || name == "legacy-download")
            headers.append({name, pair.toArray().at(1).toString()});
    }
    return headers;
}

bool tst_KorvoSwitchboardTestNet::sendFromAnotherUser(int count)
{
    QString error;
    const QByteArray out = m_net->runHelper(QStringLiteral(SB_SENDER_SCRIPT),
                                            {m_net->baseUrl(), m_appid, QString::number(count)}, &error);
    if (out.trimmed() != QByteArray::number(count))
        qWarning().noquote() << "sender failed:" << error;
    return out.trimmed() == QByteArray::number(count);
}

void tst_KorvoSwitchboardTestNet::startLink(int heartbeatMs, int logonTimeoutMs)
{
    KorvoSwitchboardOptions options;
    options.host = m_host.get();
    options.senderDirectory = m_directory.get();
    options.connectTimeoutMs = 1000;
    options.logonTimeoutMs = logonTimeoutMs;
    options.heartbeatMs = heartbeatMs;
    options.probeMs = 50;
    options.backoffUnitMs = 20;
    m_service = std::make_unique<KorvoSwitchboardService>(options);
}

void tst_KorvoSwitchboardTestNet::logIn()
{
    m_service->login(m_session->session.get(), m_uname, m_appid, m_token, QStringLiteral("testnet"), true);
    QTRY_COMPARE(m_service->linkState(), int(SBLoggedIn));
}

void tst_KorvoSwitchboardTestNet::logOnWithTheTenHeadersThenPushesAndReconnect()
{
    startLink();
    LogCapture log;
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    logIn();
    const QList<QPair<QString, QString>> expected = {
        {"korvo-user", m_uname},        {"korvo-appid", m_appid},      {"korvo-auth-token", m_token},
        {"korvo-platform", "Win"},      {"korvo-network-id", "testnet"}, {"korvo-api-version", "2"},
        {"korvo-last-msg-id", "0"},     {"legacy-download", "false"},  {"korvo-correlation-id", "271828"},
        {"korvo-enable-socket-diagnostics", "false"},
    };
    QCOMPARE(lastUpgradeHeaders(), expected);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Logged In\nVersion info:")));
    // The log-on reply is answered with the device's presence (enabled here).
    QTRY_COMPARE(control({{"action", "presence"}}).value("presence").toString(), QStringLiteral("ACTIVE"));
    // The log-on, then the end of the (empty) log-on download.
    QTRY_COMPARE(state.count(), 2);
    QCOMPARE(state.at(0), (QVariantList{int(ServiceOnline), int(SBSessionOpened), QString(), quint64(0)}));
    QCOMPARE(state.at(1).at(1).toInt(), int(SBSessionSyncEnd));
    QSignalSpy alert(m_service.get(), &KorvoSwitchboardService::signalPushNotification);
    QSignalSpy kick(m_service.get(), &KorvoSwitchboardService::signalAdminUserSuspend);
    control({{"action", "push"}, {"kind", "alert"}, {"fields", QJsonObject{{"text", "hello"}}}});
    control({{"action", "push"}, {"kind", "kick_user"}, {"fields", QJsonObject{{"code", "OIDC_NEED_MIGRATE"}}}});
    QTRY_COMPARE(kick.count(), 1);
    QCOMPARE(alert.at(0).at(0).toString(), QStringLiteral("hello"));
    QCOMPARE(kick.at(0).at(1).toString(), QStringLiteral("SSO Migration Required."));
    QCOMPARE(m_service->linkState(), int(SBLoggedIn));

    // Any other close: status 8, a flush with acknowledgement, an immediate
    // reconnect carrying the account's last server MSN.
    QSignalSpy flush(m_service.get(), &KorvoSwitchboardService::signalCommitFlush);
    m_host->lastMsn = 5;
    control({{"action", "close"}, {"code", 1001}, {"reason", "going away"}});
    QTRY_COMPARE(state.count(), 3);
    QCOMPARE(state.at(2), (QVariantList{int(ServiceOffline), int(SBNetworkError), QStringLiteral("going away"), quint64(0)}));
    QTRY_COMPARE(flush.count(), 1);
    emit m_service->signalDownloadFlushComplete(m_session->session.get());
    QTRY_VERIFY(state.count() >= 4);
    QCOMPARE(state.at(3).at(1).toInt(), int(SBSessionOpened));
    QVERIFY(lastUpgradeHeaders().contains(qMakePair(QStringLiteral("korvo-last-msg-id"), QStringLiteral("5"))));
}

void tst_KorvoSwitchboardTestNet::serverRestartCloseReportsLogout()
{
    startLink();
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    logIn();
    QTRY_COMPARE(state.count(), 2); // opened, sync end
    control({{"action", "close"}, {"code", 1008}, {"reason", "restart"}});
    QTRY_COMPARE(state.count(), 3);
    QCOMPARE(state.at(2), (QVariantList{int(ServiceOffline), int(SBLoginTimeout),
                                        QStringLiteral("Switchboard server restart detected, you are being logged out."),
                                        quint64(0)}));
}

void tst_KorvoSwitchboardTestNet::refusedLogonDoesNotRecover()
{
    startLink();
    control({{"action", "logon"}, {"mode", "refuse"}, {"device", m_appid}});
    LogCapture log;
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    m_service->login(m_session->session.get(), m_uname, m_appid, m_token, QStringLiteral("testnet"), false);
    QTRY_COMPARE(state.count(), 1);
    QCOMPARE(state.at(0), (QVariantList{int(ServiceOffline), int(SBLoginAuthFailed), QString(), quint64(0)}));
    QTest::qWait(300);
    QCOMPARE(log.count(QStringLiteral("SWITCHBOARD THREAD: Logging In.")), 1);
    QCOMPARE(m_service->linkState(), int(SBDisconnected));
}

void tst_KorvoSwitchboardTestNet::silentServerGivesImmediateThenDelayedRecoveries()
{
    startLink();
    logIn();
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    control({{"action", "logon"}, {"mode", "silent"}, {"device", m_appid}});
    LogCapture log;
    control({{"action", "close"}, {"code", 1001}, {"reason", "gone"}});
    QTRY_VERIFY(log.contains(QStringLiteral("Signaling message service to perform message flush.")));
    emit m_service->signalDownloadFlushComplete(m_session->session.get());
    const QString timeout = QStringLiteral("Login timeout. Did not received login response within wait interval.");
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("SWITCHBOARD THREAD: Recovery backoff delay 7secs.")) >= 1, 5000);
    const QStringList delays = log.lines().filter(QStringLiteral("Recovery backoff delay"));
    QCOMPARE(delays.at(0), QStringLiteral("SWITCHBOARD THREAD: Recovery backoff delay 0secs. (initial retry from loss)"));
    QCOMPARE(delays.at(1), QStringLiteral("SWITCHBOARD THREAD: Recovery backoff delay 3secs."));
    QCOMPARE(delays.at(2), QStringLiteral("SWITCHBOARD THREAD: Recovery backoff delay 7secs."));
    bool sawTimeout = false;
    for (const QList<QVariant> &report : state)
        sawTimeout |= report.at(1).toInt() == SBLoginTimeout && report.at(2).toString() == timeout;
    QVERIFY(sawTimeout);
}

void tst_KorvoSwitchboardTestNet::heartbeatAndProbeFindADeadLink()
{
    startLink(100);
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    logIn();
    QTRY_COMPARE(state.count(), 2); // opened, sync end
    state.clear();
    // Pongs answered: the heartbeat keeps the link for many ticks.
    QTest::qWait(600);
    QCOMPARE(m_service->linkState(), int(SBLoggedIn));

    control({{"action", "pong"}, {"enabled", false}});
    LogCapture log;
    QTRY_COMPARE(state.count(), 1);
    QCOMPARE(state.at(0), (QVariantList{int(ServiceOffline), int(SBNetworkError), QStringLiteral("Inactivity Timeout"),
                                        quint64(0)}));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Socket closing, heartbeat inactivity timeout.")));

    // Back on line, then the probe: ten pings 50 ms apart, closed on the eleventh tick.
    control({{"action", "pong"}, {"enabled", true}});
    emit m_service->signalDownloadFlushComplete(m_session->session.get());
    QTRY_COMPARE(m_service->linkState(), int(SBLoggedIn));
    QTRY_COMPARE(state.count(), 3); // opened, sync end
    control({{"action", "pong"}, {"enabled", false}});
    log.clear();
    QElapsedTimer took;
    took.start();
    QVERIFY(m_service->triggerNetworkConnectivityDetect());
    QTRY_COMPARE(state.count(), 4);
    QCOMPARE(state.at(3).at(2).toString(), QStringLiteral("Inactivity Timeout"));
    QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(took.elapsed() >= 450);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: configure watchdog, interval = 50ms (10 attempts)")));
}

void tst_KorvoSwitchboardTestNet::framesUnderAnotherKeyAreDropped()
{
    startLink();
    logIn();
    control({{"action", "set_session_key"}});
    LogCapture log;
    QSignalSpy alert(m_service.get(), &KorvoSwitchboardService::signalPushNotification);
    control({{"action", "push"}, {"kind", "alert"}, {"fields", QJsonObject{{"text", "hidden"}}}});
    QTRY_VERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Error - frame does not unseal, dropped")));
    QTest::qWait(200);
    QCOMPARE(alert.count(), 0);
    QCOMPARE(m_service->linkState(), int(SBLoggedIn));
}

void tst_KorvoSwitchboardTestNet::repeatedServerMsnIsDropped()
{
    startLink();
    logIn();
    QSignalSpy received(m_service.get(), &KorvoSwitchboardService::signalInboxReceived);
    QVERIFY(sendFromAnotherUser(1));
    QTRY_COMPARE(received.count(), 1);
    control({{"action", "repeat_msn"}});
    QVERIFY(sendFromAnotherUser(1));
    QTRY_COMPARE(m_service->duplicateCount(), quint64(1));
    QCOMPARE(received.count(), 1);
    QCOMPARE(m_service->sessionItemCount(), 2);
}

void tst_KorvoSwitchboardTestNet::backlogIsThrottledAndResumed()
{
    QVERIFY(sendFromAnotherUser(150)); // while this device is offline
    startLink(5000, 3000);
    emit m_service->signalSyncDownloadLimit(100);
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    QSignalSpy flush(m_service.get(), &KorvoSwitchboardService::signalCommitFlush);
    m_service->login(m_session->session.get(), m_uname, m_appid, m_token, QStringLiteral("testnet"), true);
    QTRY_COMPARE(m_service->linkState(), int(SBSyncWait));
    QTRY_COMPARE(flush.count(), 1);
    QCOMPARE(flush.at(0).at(0).toInt(), int(SyncOnFlushNoAck));
    QVERIFY(state.count() >= 2);
    QCOMPARE(state.at(1), (QVariantList{int(ServiceOffline), int(SBSessionSyncWait), QString(), quint64(101)}));

    // The resume: status 5 at once, the new log-on 200 ms later with the
    // last server MSN the account stored meanwhile, in the recovery phase
    // until the log-on reply (held back here so that the phase can be seen)
    // starts a new download.
    control({{"action", "logon"}, {"mode", "delay"}, {"seconds", 1}, {"device", m_appid}});
    LogCapture log;
    m_host->lastMsn = 60;
    QElapsedTimer took;
    took.start();
    emit m_service->signalSyncDownloadResume(m_session->session.get());
    QTRY_VERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Reconnecting to")));
    QVERIFY(took.elapsed() >= 190);
    QCOMPARE(m_service->syncPhase(), int(SyncOnRecovery));
    QCOMPARE(state.at(2), (QVariantList{int(ServiceOnline), int(SBSessionSyncResume), QString(), quint64(0)}));
    QTRY_VERIFY(state.count() >= 4);
    QCOMPARE(state.at(3).at(1).toInt(), int(SBSessionOpened));
    QVERIFY(lastUpgradeHeaders().contains(qMakePair(QStringLiteral("korvo-last-msg-id"), QStringLiteral("60"))));
    // 90 items remain, under the limit: the download ends normally.
    QTRY_COMPARE(state.count(), 5);
    QCOMPARE(state.at(4), (QVariantList{int(ServiceOnline), int(SBSessionSyncEnd), QString(), quint64(191)}));
}

QTEST_GUILESS_MAIN(tst_KorvoSwitchboardTestNet)
#include "tst_KorvoSwitchboardTestNet.moc"
