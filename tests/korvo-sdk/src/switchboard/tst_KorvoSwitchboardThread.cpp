// The worker's receiving half without a socket: frames are handed to it on
// its own thread, as the socket would.
#include "SwitchboardTestKit.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "switchboard/KorvoSwitchboardTypes.h"

#include "switchboard/KorvoLatencySink.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

class tst_KorvoSwitchboardThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshLinkIsNeverLoggedOn();
    void framesBeforeTheLogonReplyAreDropped_data();
    void framesBeforeTheLogonReplyAreDropped();
    void logonReplyOpensTheSession();
    void refusedLogon();
    void kickCodes_data();
    void kickCodes();
    void newSettings_data();
    void newSettings();
    void alertDeviceAddAndVerification();
    void complianceBotByClientType_data();
    void complianceBotByClientType();
    void serverMsnGuard();
    void syncEndReportWithoutProfiling();
    void downloadLimitEntersSyncWait();
    void badFramesKeepTheLinkAlive();
    void unsupportedKinds();
    void pongLatency_data();
    void pongLatency();
    void presenceOnlyWhileLoggedIn();

private:
    void deliver(const SwitchboardMessage &message);
    void deliverRaw(const QByteArray &bytes);
    void logOn();

    std::unique_ptr<SwitchboardTestSession> m_session;
    std::unique_ptr<FakeSwitchboardHost> m_host;
    std::unique_ptr<FakeSenderDirectory> m_directory;
    std::unique_ptr<KorvoSwitchboardService> m_service;
};

void tst_KorvoSwitchboardThread::init()
{
    m_session = std::make_unique<SwitchboardTestSession>();
    m_host = std::make_unique<FakeSwitchboardHost>();
    m_directory = std::make_unique<FakeSenderDirectory>();
    KorvoSwitchboardOptions options;
    options.host = m_host.get();
    options.senderDirectory = m_directory.get();
    options.resumeDelayMs = 10;
    m_service = std::make_unique<KorvoSwitchboardService>(options);
}

void tst_KorvoSwitchboardThread::cleanup()
{
    m_service.reset();
    m_directory.reset();
    m_host.reset();
    m_session.reset();
}

void tst_KorvoSwitchboardThread::deliver(const SwitchboardMessage &message)
{
    deliverRaw(frameBytes(message));
}

void tst_KorvoSwitchboardThread::deliverRaw(const QByteArray &bytes)
{
    auto *worker = m_service->worker();
    KorvoSession *session = m_session->session.get();
    onWorker(worker, [=] { worker->slotReceivedProtobufMsg(session, bytes); });
}

void tst_KorvoSwitchboardThread::logOn()
{
    deliver(logonFrame());
    QCOMPARE(m_service->linkState(), int(SBLoggedIn));
}

void tst_KorvoSwitchboardThread::freshLinkIsNeverLoggedOn()
{
    LogCapture log;
    QCOMPARE(m_service->linkState(), 1);
    QCOMPARE(KorvoSwitchboardTypes::linkStateName(1), QStringLiteral("Unknown"));
    QVERIFY(!m_service->isLoggedIn());
    QCOMPARE(m_service->syncPhase(), 1);
    QCOMPARE(m_service->serviceState(), int(ServiceStarted));
    QSignalSpy probe(m_service.get(), &KorvoSwitchboardService::signalTriggerNetworkConnectivityDetect);
    QVERIFY(!m_service->triggerNetworkConnectivityDetect());
    QCOMPARE(probe.count(), 0);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SERVICE:  triggerNetworkConnectivityDetect() ignored, not logged in.")));
}

void tst_KorvoSwitchboardThread::framesBeforeTheLogonReplyAreDropped_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("name");
    SwitchboardMessage typing;
    typing.mutable_typing_indicator()->set_group_id("g");
    QTest::newRow("typing") << frameBytes(typing) << QStringLiteral("Unknown Message( id = 23 )");
    QTest::newRow("download") << frameBytes(downloadFrame(5)) << QStringLiteral("kDownloadMessage");
    SwitchboardMessage alert;
    alert.mutable_alert()->set_text("x");
    QTest::newRow("alert") << frameBytes(alert) << QStringLiteral("kAlert");
    QTest::newRow("empty payload") << QByteArray() << QStringLiteral("Unknown Message( id = 0 )");
}

void tst_KorvoSwitchboardThread::framesBeforeTheLogonReplyAreDropped()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, name);
    LogCapture log;
    QSignalSpy pushes(m_service.get(), &KorvoSwitchboardService::signalPushNotification);
    deliverRaw(frame);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Error - service thread not logged in, message ignored, "
                                        "message = ")
                         + name));
    QCOMPARE(pushes.count(), 0);
    QCOMPARE(m_service->sessionItemCount(), 0);
}

void tst_KorvoSwitchboardThread::logonReplyOpensTheSession()
{
    LogCapture log;
    m_host->lastMsn = 41;
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    QSignalSpy typing(m_service.get(), &KorvoSwitchboardService::signalTypingConfigure);
    QSignalSpy upload(m_service.get(), &KorvoSwitchboardService::signalMessageUploadEnabled);
    QSignalSpy pending(m_service.get(), &KorvoSwitchboardService::signalDownloadAtLoginStart);
    SwitchboardMessage reply = logonFrame(true, 7);
    reply.mutable_logon()->set_last_received_client_msn(9);
    deliver(reply);

    QCOMPARE(m_service->linkState(), int(SBLoggedIn));
    QVERIFY(m_service->isLoggedIn());
    QCOMPARE(m_service->serviceState(), int(ServiceOnline));
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0), (QVariantList{int(ServiceOnline), int(SBSessionOpened), QString(), quint64(0)}));
    // No feature flags: typing off, the upload pipeline off.
    QCOMPARE(typing.at(0), (QVariantList{false, false, quint64(0)}));
    QCOMPARE(upload.at(0).at(0).toBool(), false);
    QCOMPARE(pending.at(0).at(0).toInt(), 7);
    QCOMPARE(m_service->serverReceivedClientMSN(), 9);
    QVERIFY(m_service->logonStamp() > 0);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Logged In\nVersion info:\n\tClient Switchboard API Version = 2"
                                        "\n\tServer Switchboard API Version = 2\n\tPending Messages = 7")));
    QVERIFY(log.contains(QStringLiteral("Last Received Server MSN  = 41")));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: configure watchdog, interval = 15000ms (3 attempts)")));
    QVERIFY(m_service->triggerNetworkConnectivityDetect());
}

void tst_KorvoSwitchboardThread::refusedLogon()
{
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    deliver(logonFrame(false));
    QCOMPARE(m_service->linkState(), int(SBLoginFailure));
    QCOMPARE(state.count(), 0);
}

void tst_KorvoSwitchboardThread::kickCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("linkAfter");
    const int out = SBLoggedOut;
    QTest::newRow("0 unknown") << 0 << "Unknown reason or error." << out;
    QTest::newRow("1") << 1 << "Password Changed." << out;
    QTest::newRow("2") << 2 << "User Suspended." << out;
    QTest::newRow("3") << 3 << "SSO Reauthentication Required." << out;
    QTest::newRow("4 keeps the link") << 4 << "SSO Migration Required." << int(SBLoggedIn);
    QTest::newRow("5") << 5 << "Switchboard session token refresh required." << out;
    QTest::newRow("6") << 6 << "Device Suspended." << out;
    QTest::newRow("7") << 7 << "Login Rate Limited." << out;
    QTest::newRow("8") << 8 << "Client version update required." << out;
    QTest::newRow("9 not in the schema") << 9 << "Unknown reason or error." << out;
}

void tst_KorvoSwitchboardThread::kickCodes()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(int, linkAfter);
    logOn();
    QSignalSpy kick(m_service.get(), &KorvoSwitchboardService::signalAdminUserSuspend);
    // Built by hand so that a code outside the schema reaches the wire too.
    deliverRaw(QByteArray::fromHex("2a0210") + QByteArray(1, char(code)));
    QCOMPARE(kick.count(), 1);
    QCOMPARE(kick.at(0).at(1).toString(), reason);
    QCOMPARE(m_service->linkState(), linkAfter);
}

void tst_KorvoSwitchboardThread::newSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QJsonObject>("object");
    QTest::newRow("object") << QByteArray(R"({"koa":{"enabled":true}})") << true
                            << QJsonObject{{"koa", QJsonObject{{"enabled", true}}}};
    QTest::newRow("array gives an empty object") << QByteArray("[1,2]") << true << QJsonObject();
    QTest::newRow("not json") << QByteArray("{oops") << false << QJsonObject();
}

void tst_KorvoSwitchboardThread::newSettings()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, applied);
    QFETCH(QJsonObject, object);
    logOn();
    LogCapture log;
    QSignalSpy settings(m_service.get(), &KorvoSwitchboardService::signalGuardSettingsUpdate);
    QSignalSpy delay(m_service.get(), &KorvoSwitchboardService::signalAdminSettingsUpdate);
    m_host->random = 0xffffffffu; // the top of the draw: 7
    SwitchboardMessage push;
    push.mutable_new_settings()->set_settings(text.toBase64().toStdString());
    deliver(push);
    QCOMPARE(settings.count(), applied ? 1 : 0);
    QCOMPARE(delay.count(), applied ? 1 : 0);
    if (applied) {
        QCOMPARE(settings.at(0).at(0).toJsonObject(), object);
        QCOMPARE(delay.at(0).at(0).toUInt(), 7u);
    } else {
        QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Json Parsing Error (User Settings), ")));
    }
}

void tst_KorvoSwitchboardThread::alertDeviceAddAndVerification()
{
    logOn();
    QSignalSpy alert(m_service.get(), &KorvoSwitchboardService::signalPushNotification);
    QSignalSpy add(m_service.get(), &KorvoSwitchboardService::signalDeviceAddRequest);
    QSignalSpy verify(m_service.get(), &KorvoSwitchboardService::signalAtoDeviceAdd);

    SwitchboardMessage m;
    m.mutable_alert()->set_text("Maintenance at noon");
    deliver(m);
    QCOMPARE(alert.at(0).at(0).toString(), QStringLiteral("Maintenance at noon"));

    m.mutable_device_add()->set_new_device_pubkey("PUBKEY");
    m.mutable_device_add()->set_accept_message_backup(true);
    deliver(m);
    m.mutable_device_add()->set_hide_request(true);
    deliver(m);
    QCOMPARE(add.at(0), (QVariantList{true, QStringLiteral("PUBKEY"), false}));
    QCOMPARE(add.at(1), (QVariantList{true, QString(), true}));

    m.mutable_device_verification()->set_code("123456");
    deliver(m); // no hide_request: never shown
    m.mutable_device_verification()->set_hide_request(false);
    m.mutable_device_verification()->set_new_device_type(1);
    deliver(m);
    m.mutable_device_verification()->set_new_device_type(9);
    m.mutable_device_verification()->set_hide_request(true);
    deliver(m);
    QCOMPARE(verify.at(0), (QVariantList{false, QStringLiteral("123456"), QString()}));
    QCOMPARE(verify.at(1), (QVariantList{true, QStringLiteral("123456"), QStringLiteral("Andoid")}));
    QCOMPARE(verify.at(2), (QVariantList{false, QStringLiteral("123456"), QString()}));
}

void tst_KorvoSwitchboardThread::complianceBotByClientType_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<bool>("applied");
    QTest::newRow("type 0") << 0 << false;
    QTest::newRow("type 1") << 1 << true;
    QTest::newRow("type 2") << 2 << false;
    QTest::newRow("type 3") << 3 << true;
}

void tst_KorvoSwitchboardThread::complianceBotByClientType()
{
    QFETCH(int, clientType);
    QFETCH(bool, applied);
    m_host->type = clientType;
    logOn();
    QSignalSpy bot(m_service.get(), &KorvoSwitchboardService::signalComplianceBotUpdate);
    SwitchboardMessage m;
    m.mutable_compliance_bot()->set_compliance_bot_name("Bot");
    m.mutable_compliance_bot()->set_is_compliance_bot_enabled(true);
    deliver(m);
    QCOMPARE(bot.count(), applied ? 1 : 0);
    if (applied)
        QCOMPARE(bot.at(0), (QVariantList{QStringLiteral("Bot"), QString(), QString(), true}));
}

void tst_KorvoSwitchboardThread::serverMsnGuard()
{
    m_host->lastMsn = 10;
    logOn();
    LogCapture log;
    QSignalSpy received(m_service.get(), &KorvoSwitchboardService::signalInboxReceived);
    QSignalSpy held(m_service.get(), &KorvoSwitchboardService::signalDownloadSyncStarted);
    QSignalSpy outOfOrder(m_service.get(), &KorvoSwitchboardService::signalServerMsnOutOfOrder);
    deliver(downloadFrame(10)); // equal to the account's last: a duplicate, yet it starts the phase
    QCOMPARE(m_service->syncPhase(), int(SyncOnLoginSyncStart));
    QCOMPARE(held.count(), 1);
    deliver(downloadFrame(12));
    deliver(downloadFrame(11)); // lower
    deliver(confirmationFrame(12)); // a confirmation reusing a download's MSN
    deliver(confirmationFrame(13));
    deliver(downloadFrame(14));
    QCOMPARE(received.count(), 2);
    QCOMPARE(received.at(0).at(1).toInt(), int(SyncOnLoginSyncStart));
    QCOMPARE(received.at(1).at(2).value<KorvoInboxArrivalPtr>()->record->serverMSN, qint64(14));
    QCOMPARE(m_service->duplicateCount(), quint64(3));
    QCOMPARE(m_service->sessionItemCount(), 6);
    QCOMPARE(log.count(QStringLiteral("SWITCHBOARD VALIDATION: received duplicate message ignored, MSN = 11, "
                                      "Last Server MSN  = 12")),
             1);
    QCOMPARE(held.count(), 1);
    QCOMPARE(outOfOrder.count(), 3);
    QCOMPARE(outOfOrder.at(0), (QVariantList{true, true}));
    QCOMPARE(outOfOrder.at(2), (QVariantList{true, false}));

    // A new log-on reply restarts the session counters.
    deliver(logonFrame());
    QCOMPARE(m_service->duplicateCount(), quint64(0));
    QCOMPARE(m_service->sessionItemCount(), 0);
}

void tst_KorvoSwitchboardThread::syncEndReportWithoutProfiling()
{
    m_host->profilingOn = false;
    logOn();
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    QSignalSpy marker(m_service.get(), &KorvoSwitchboardService::signalSyncEndCommit);
    for (int msn = 1; msn <= 5; ++msn)
        deliver(downloadFrame(msn));
    SwitchboardMessage end;
    end.mutable_sync_end();
    deliver(end);
    QCOMPARE(m_service->syncReport(), QStringLiteral("5 messages downloaded, 0 milliseconds, -1 msgs/sec"));
    QCOMPARE(m_service->syncPhase(), int(SyncOnNormal));
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0), (QVariantList{int(ServiceOnline), int(SBSessionSyncEnd), QString(), quint64(5)}));
    QCOMPARE(marker.at(0).at(0).toInt(), int(SyncOnLoginSyncEnd));
    // After the sync end no item starts a new download phase.
    deliver(downloadFrame(6));
    QCOMPARE(m_service->syncPhase(), int(SyncOnNormal));
}

void tst_KorvoSwitchboardThread::downloadLimitEntersSyncWait()
{
    logOn();
    emit m_service->signalSyncDownloadLimit(2);
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    for (int msn = 1; msn <= 3; ++msn)
        deliver(downloadFrame(msn));
    QCOMPARE(m_service->linkState(), int(SBSyncWait));
    // Without a socket there is nothing to close and nothing to report.
    QCOMPARE(state.count(), 0);
    // Pushes are still taken in Sync Wait.
    QSignalSpy alert(m_service.get(), &KorvoSwitchboardService::signalPushNotification);
    SwitchboardMessage m;
    m.mutable_alert()->set_text("x");
    deliver(m);
    QCOMPARE(alert.count(), 1);

    LogCapture log;
    emit m_service->signalSyncDownloadResume(m_session->session.get());
    QTRY_COMPARE(state.count(), 1);
    QCOMPARE(state.at(0), (QVariantList{int(ServiceOnline), int(SBSessionSyncResume), QString(), quint64(0)}));
    // The recovery 10 ms later finds no stored credentials.
    QTRY_VERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Network request not configured.")));
    QCOMPARE(m_service->linkState(), int(SBDisconnected));
}

void tst_KorvoSwitchboardThread::badFramesKeepTheLinkAlive()
{
    logOn();
    LogCapture log;
    deliverRaw(QByteArray::fromHex("0a05"));
    QCOMPARE(log.lines(QtCriticalMsg).count(QStringLiteral("SWITCHBOARD THREAD: Error - Protocol Buffer Parsing Error.")), 1);
    // A frame sealed with another key is dropped with a warning, not read as empty.
    auto *worker = m_service->worker();
    KorvoSession *session = m_session->session.get();
    const QByteArray sealed = m_session->seal(frameBytes(downloadFrame(3)));
    QByteArray wrongKey = m_session->sessionKey;
    wrongKey[5] = char(wrongKey[5] ^ 0x40);
    m_session->useKey(wrongKey);
    onWorker(worker, [=] { worker->slotReceiveAndDecrypt(session, sealed); });
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Error - frame does not unseal, dropped")));
    QVERIFY(!log.contains(QStringLiteral("Unknown Message( id = 0 )")));
    QCOMPARE(m_service->sessionItemCount(), 0);
    QCOMPARE(m_service->linkState(), int(SBLoggedIn));
}

void tst_KorvoSwitchboardThread::unsupportedKinds()
{
    logOn();
    LogCapture log;
    SwitchboardMessage m;
    m.mutable_vinfo()->set_info("x");
    deliver(m);
    m.mutable_presence()->set_status(SwitchboardMessage::Presence::ACTIVE);
    deliver(m);
    deliverRaw(QByteArray());
    const QString prefix = QStringLiteral("SWITCHBOARD THREAD: Error - unsupported message type received, message "
                                          "ignored, message = Unknown Message( id = ");
    QVERIFY(log.contains(prefix + "3 )"));
    QVERIFY(log.contains(prefix + "16 )"));
    QVERIFY(log.contains(prefix + "0 )"));
}

namespace {

struct RecordingLatencySink : KorvoLatencySink
{
    void reportLatency(quint64 timeStamp, qint32 latency) override { reports.append({timeStamp, latency}); }
    QList<QPair<quint64, qint32>> reports;
};

struct MetricsHost : FakeSwitchboardHost
{
    bool clientMetricsEnabled() const override { return metrics; }
    bool latencyDebug() const override { return true; }
    bool metrics = true;
};

} // namespace

void tst_KorvoSwitchboardThread::pongLatency_data()
{
    QTest::addColumn<bool>("metrics");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("reported");
    QTest::newRow("past ping") << true << qint64(250) << true;
    QTest::newRow("ping from the future") << true << qint64(-5000) << false;
    QTest::newRow("metrics off") << false << qint64(250) << false;
}

void tst_KorvoSwitchboardThread::pongLatency()
{
    QFETCH(bool, metrics);
    QFETCH(qint64, ageMs);
    QFETCH(bool, reported);
    MetricsHost host;
    host.metrics = metrics;
    RecordingLatencySink sink;
    KorvoSwitchboardOptions options;
    options.host = &host;
    options.latencySink = &sink;
    KorvoSwitchboardService service(options);
    LogCapture log;
    const quint64 sent = quint64(QDateTime::currentMSecsSinceEpoch() - ageMs);
    auto *worker = service.worker();
    onWorker(worker, [=] { worker->slotReceivedPongMsg(0, QByteArray::number(sent)); });
    QCOMPARE(sink.reports.size(), reported ? 1 : 0);
    if (reported) {
        QCOMPARE(sink.reports.at(0).first, sent);
        QVERIFY(sink.reports.at(0).second >= ageMs && sink.reports.at(0).second < ageMs + 1000);
        QVERIFY(log.contains(QStringLiteral("[Network Latency Metric] ping - pong latency: ")));
    }
    QCOMPARE(log.contains(QStringLiteral("[Network Latency Metric] Latency in negative: ")), metrics && ageMs < 0);
}

void tst_KorvoSwitchboardThread::presenceOnlyWhileLoggedIn()
{
    LogCapture log;
    QSignalSpy presence(m_service.get(), &KorvoSwitchboardService::signalPresenceStatus);
    QVERIFY(!m_service->enablePresence(m_session->session.get(), 1));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SERVICE: enablePresence failed, not logged in.")));
    logOn();
    QVERIFY(m_service->enablePresence(m_session->session.get(), 2));
    QCOMPARE(presence.count(), 1);
}

QTEST_GUILESS_MAIN(tst_KorvoSwitchboardThread)
#include "tst_KorvoSwitchboardThread.moc"
