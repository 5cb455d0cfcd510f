#include "FakeServerHost.h"
#include "KoaPreferences.h"
#include "TestNetServer.h"

#include "servers/KorvoNetworkMonitor.h"
#include "servers/KorvoServerCheckContext.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"
#include "transport/KorvoProxyCredentials.h"
#include "transport/KorvoTaskService.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using KorvoCore::KorvoTaskService;

// The server check and the network monitor against a private test network.
class tst_KorvoServerCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void checkAnswersFromTheStatus_data();
    void checkAnswersFromTheStatus();
    void answeringServerEndsTheSeriesAfterOneCheck();
    void silentServerGetsTwelveChecks();
    void failedChecksReportDisconnectedAndGoOn();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void koaSwitchHoldsChecksUntilTheProxyIsReady_data();
    void koaSwitchHoldsChecksUntilTheProxyIsReady();
    void proxyWantingCredentialsOpensTheDialog();

private:
    QJsonObject control(const QString &action, QJsonObject fields = {});
    int heartbeats();
    void script(const QJsonObject &reply);

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<KorvoTaskService> m_service;
    std::unique_ptr<FakeServerHost> m_host;
};

void tst_KorvoServerCheck::initTestCase()
{
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY2(m_net->start(), "the local test network did not start");
}

void tst_KorvoServerCheck::cleanupTestCase()
{
    m_net.reset();
}

void tst_KorvoServerCheck::init()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_service = std::make_unique<KorvoTaskService>(3);
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());
    m_host = std::make_unique<FakeServerHost>();
    m_host->baseUrl = m_net->baseUrl();
    m_host->forward = [this](KorvoCore::KorvoRequestContext *context) {
        return m_service->submitRequest(context, false, 0);
    };
    control("unscript");
    control("reset_counts");
}

void tst_KorvoServerCheck::cleanup()
{
    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_service.reset();
    m_host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    control("unscript");
}

QJsonObject tst_KorvoServerCheck::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

int tst_KorvoServerCheck::heartbeats()
{
    return control("counts").value("requests").toObject().value("/heartbeat.php").toInt();
}

void tst_KorvoServerCheck::script(const QJsonObject &reply)
{
    const QJsonObject answer = control("script", {{"path", "/heartbeat.php"}, {"reply", reply}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(answer.value("error").toString()));
}

void tst_KorvoServerCheck::checkAnswersFromTheStatus_data()
{
    QTest::addColumn<int>("status"); // 0: not scripted
    QTest::addColumn<bool>("passed");
    QTest::newRow("heartbeat page") << 0 << true;
    QTest::newRow("scripted 200") << 200 << true;
    QTest::newRow("503") << 503 << false;
    QTest::newRow("404") << 404 << false;
    QTest::newRow("500") << 500 << false;
}

void tst_KorvoServerCheck::checkAnswersFromTheStatus()
{
    QFETCH(int, status);
    QFETCH(bool, passed);
    if (status)
        script({{"http_status", status}, {"body", "x"}});
    KorvoServerCheckContext check(m_net->baseUrl(), {});
    QSignalSpy done(&check, &KorvoServerCheckContext::signalRequestCompleted);
    QVERIFY(m_service->submitRequest(&check, false, 0));
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(check.passed(), passed);
    QCOMPARE(heartbeats(), 1); // an answered status is not retried
    if (passed) {
        QVERIFY(check.errorText.isEmpty());
        return;
    }
    QCOMPARE(check.apiStatus, KorvoServerCheckContext::failedStatus);
    QCOMPARE(check.errorText, QStringLiteral("Server check failed,  Host = ") + m_net->baseUrl()
                                  + QStringLiteral(", HTTP Status = ") + QString::number(status));
}

void tst_KorvoServerCheck::answeringServerEndsTheSeriesAfterOneCheck()
{
    KorvoNetworkMonitor monitor(m_host.get());
    monitor.initTimer(50);
    QSignalSpy connected(&monitor, &KorvoNetworkMonitor::signalServerConnected);
    monitor.startChecking();
    QTRY_COMPARE(connected.size(), 1);
    QCOMPARE(connected.first().first().toBool(), true);
    QVERIFY(!monitor.isChecking());
    QTest::qWait(300);
    QCOMPARE(heartbeats(), 1);
}

void tst_KorvoServerCheck::silentServerGetsTwelveChecks()
{
    script({{"silence", true}});
    KorvoNetworkMonitor monitor(m_host.get());
    monitor.initTimer(50);
    monitor.startChecking();
    monitor.startChecking(); // a running series is not restarted
    QTRY_VERIFY(!monitor.isChecking());
    QTRY_COMPARE(heartbeats(), 12);
    QTest::qWait(300);
    QCOMPARE(heartbeats(), 12);
    QCOMPARE(m_host->submitted, 12);

    // A new series starts on request.
    control("unscript");
    QSignalSpy connected(&monitor, &KorvoNetworkMonitor::signalServerConnected);
    monitor.startChecking();
    QTRY_VERIFY(connected.contains(QVariantList({true, QVariant::fromValue<QObject *>(&monitor)})));
}

void tst_KorvoServerCheck::failedChecksReportDisconnectedAndGoOn()
{
    script({{"http_status", 503}});
    KorvoNetworkMonitor monitor(m_host.get());
    monitor.initTimer(50);
    QSignalSpy connected(&monitor, &KorvoNetworkMonitor::signalServerConnected);
    monitor.startChecking();
    QTRY_VERIFY(connected.size() >= 2);
    QVERIFY(monitor.isChecking());
    QCOMPARE(connected.first().at(0).toBool(), false);
    QCOMPARE(connected.first().at(1).value<QObject *>(), &monitor);
    QTRY_VERIFY(!monitor.isChecking());
    QTRY_COMPARE(heartbeats(), 12);
}

void tst_KorvoServerCheck::refusalsSendNothing_data()
{
    QTest::addColumn<int>("gate");
    QTest::addColumn<bool>("base");
    QTest::addColumn<QString>("logged");
    QTest::newRow("session closing") << int(KorvoServerHost::CheckGate::SessionClosing) << true
                                     << "SERVER CHECK: application session closing, aborting request.";
    QTest::newRow("quitting") << int(KorvoServerHost::CheckGate::Quitting) << true
                              << "SERVER CHECK: application close.";
    QTest::newRow("no base URL") << int(KorvoServerHost::CheckGate::Open) << false << "";
}

void tst_KorvoServerCheck::refusalsSendNothing()
{
    QFETCH(int, gate);
    QFETCH(bool, base);
    QFETCH(QString, logged);
    m_host->gate = KorvoServerHost::CheckGate(gate);
    if (!base)
        m_host->baseUrl.clear();
    LogCapture log;
    KorvoNetworkMonitor monitor(m_host.get());
    monitor.initTimer(20);
    monitor.startChecking();
    QTest::qWait(100);
    QVERIFY(monitor.isChecking()); // refusals leave the timer running
    QTRY_VERIFY(!monitor.isChecking());
    QCOMPARE(m_host->submitted, 0);
    QCOMPARE(heartbeats(), 0);
    if (!logged.isEmpty())
        QCOMPARE(log.count(logged), 12);
}

void tst_KorvoServerCheck::koaSwitchHoldsChecksUntilTheProxyIsReady_data()
{
    QTest::addColumn<bool>("vendor");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("logged");
    QTest::newRow("no vendor yet") << false << true << "SERVER CHECK: aborted until KOA proxy object is fully created.";
    QTest::newRow("vendor, proxy not ready") << true << false
                                             << "SERVER CHECK: aborted until KOA proxy is fully configured.";
    QTest::newRow("proxy ready") << true << true << "";
}

void tst_KorvoServerCheck::koaSwitchHoldsChecksUntilTheProxyIsReady()
{
    QFETCH(bool, vendor);
    QFETCH(bool, ready);
    QFETCH(QString, logged);
    SettingsTestEnv env;
    KoaPreferences koa;
    QVERIFY(koa.preferences->isEnableKOAProxy());
    m_host->prefs = koa.preferences.get();
    m_host->vendor = vendor;
    m_host->proxyReady = ready;
    LogCapture log;
    KorvoNetworkMonitor monitor(m_host.get());
    QSignalSpy connected(&monitor, &KorvoNetworkMonitor::signalServerConnected);
    monitor.initTimer(20);
    monitor.startChecking();
    QTRY_VERIFY(!monitor.isChecking());
    m_host->prefs = nullptr;
    if (logged.isEmpty()) {
        QCOMPARE(m_host->submitted, 1); // answered at once: the series ends
        QCOMPARE(heartbeats(), 1);
        QCOMPARE(connected.size(), 1);
        return;
    }
    // Every tick of the series is held back; nothing reaches the server.
    QCOMPARE(log.count(logged), 12);
    QCOMPARE(m_host->submitted, 0);
    QCOMPARE(heartbeats(), 0);
    QCOMPARE(connected.size(), 0);
}

void tst_KorvoServerCheck::proxyWantingCredentialsOpensTheDialog()
{
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proxy.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KORVO_AUTH_PROXY), "--user", "proxy-user",
                                                     "--password", "proxy-secret-7"});
    QVERIFY(proxy.waitForStarted());
    QVERIFY(proxy.waitForReadyRead(10000));
    const QByteArray line = proxy.readLine().trimmed();
    QVERIFY2(line.startsWith("PORT "), line.constData());
    KorvoCore::KorvoProxyCredentials::set(QString(), QString());
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(line.mid(5).toInt())));
    // The task service's managers take the application proxy when they are made.
    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    m_service = std::make_unique<KorvoTaskService>(3);
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());

    // Loopback hosts bypass the application proxy: name the server by a host
    // name the proxy would have to resolve (it refuses before that).
    m_host->baseUrl = QStringLiteral("http://heartbeat.korvo.test/117/src");
    KorvoNetworkMonitor monitor(m_host.get());
    monitor.initTimer(50);
    QSignalSpy dialog(&monitor, &KorvoNetworkMonitor::signalProxyCredentialsRequested);
    QSignalSpy connected(&monitor, &KorvoNetworkMonitor::signalServerConnected);
    monitor.startChecking();
    QTRY_COMPARE(dialog.size(), 1);
    QCOMPARE(connected.size(), 1);
    QCOMPARE(connected.first().first().toBool(), true); // treated as a pass
    QVERIFY(!monitor.isChecking());
    QCOMPARE(heartbeats(), 0); // the proxy let nothing through
    QCOMPARE(dialog.first().first().toString(), QString()); // no user held yet

    proxy.closeWriteChannel();
    if (!proxy.waitForFinished(5000))
        proxy.kill();
}

QTEST_GUILESS_MAIN(tst_KorvoServerCheck)
#include "tst_KorvoServerCheck.moc"
