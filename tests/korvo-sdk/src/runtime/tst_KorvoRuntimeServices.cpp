// The runtime's own services at work: requests submitted through the
// runtime run on its task service, and its commands reach that service.
#include "crypto/CryptoInterface.h"
#include "environment/EnvironmentMgr.h"
#include "koa/KoaRegistrationHost.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoDeviceMan.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "runtime/KorvoRuntime.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "transport/KorvoStatusTexts.h"
#include "session/KorvoSessionHooks.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoSocketHostQueries.h"
#include "transport/KorvoTaskService.h"
#include "transport/KorvoTaskThread.h"
#include "runtime/platform/KorvoHostSleep.h"
#include "support/LogCapture.h"

#include "korvo-sdk/src/transport/FakeRequestContext.h"
#include "korvo-sdk/src/transport/LocalHttpServer.h"
#include "korvo-sdk/src/transport/TransportTestSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using KorvoCore::KorvoRuntime;
using KorvoCore::KorvoTaskService;

// One runtime per process, started once for every case.
class tst_KorvoRuntimeServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void requestsRunOnTheRuntimesTaskService_data();
    void requestsRunOnTheRuntimesTaskService();
    void loginAndLogoutReachTheTaskService();
    void environmentResetEndsRequestsInFlight();
    void sessionAsksTheRuntime();
    void deviceManagerSuspendsThroughTheTaskService_data();
    void deviceManagerSuspendsThroughTheTaskService();
    void socketContextsAskTheRuntime();
    void koaRegistrationAsksTheRuntime();
    void shutdownReleasesTheTaskService();
    void deviceManagerWithoutTaskServiceReportsFailure();

private:
    std::unique_ptr<FakeRequestContext> makeContext(int type, const QString &path);

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    std::unique_ptr<TransportTestSession> m_session;
    std::unique_ptr<LocalHttpServer> m_server;
};

void tst_KorvoRuntimeServices::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("KorvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("RuntimeServicesTest"));
    KorvoStartValues::setEnvironment(0);
    KorvoStartValues::setClientType(2);
    KorvoRuntime::Setup setup;
    setup.clientType = 2;
    setup.editionName = QStringLiteral("KorvoEnterpriseAlpha");
    setup.environment = 0;
    setup.dataDirectory = m_data.path();
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
    QVERIFY(KorvoRuntime::taskService());
}

void tst_KorvoRuntimeServices::cleanupTestCase()
{
    KorvoRuntime::shutdownInstance();
}

void tst_KorvoRuntimeServices::init()
{
    m_session = std::make_unique<TransportTestSession>();
    m_server = std::make_unique<LocalHttpServer>();
    m_server->setAnswer("/object", {200, cipherKeyEncrypt("{\"ok\":1}", m_session->sessionKey)});
}

void tst_KorvoRuntimeServices::cleanup()
{
    if (KorvoRuntime::taskService()) {
        KorvoRuntime::taskServiceLogout();
        QTRY_VERIFY(!KorvoRuntime::taskServiceIsLoggedIn());
    }
    m_server.reset();
    m_session.reset();
}

std::unique_ptr<FakeRequestContext> tst_KorvoRuntimeServices::makeContext(int type, const QString &path)
{
    auto context = std::make_unique<FakeRequestContext>(type, m_session->session.get());
    context->url = QUrl(m_server->url(path));
    return context;
}

void tst_KorvoRuntimeServices::requestsRunOnTheRuntimesTaskService_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<QString>("errorText");
    // SERVER CHECK may log the service in; MESSAGE SEND may not.
    QTest::newRow("login-time type") << 68 << true << 0 << QString();
    QTest::newRow("refused while logged out") << 1 << false << -100 << KorvoTaskService::loggedOutText();
}

void tst_KorvoRuntimeServices::requestsRunOnTheRuntimesTaskService()
{
    QFETCH(int, type);
    QFETCH(bool, accepted);
    QFETCH(int, apiStatus);
    QFETCH(QString, errorText);
    QVERIFY(!KorvoRuntime::taskServiceIsLoggedIn());
    auto context = makeContext(type, "/object");
    QSignalSpy completed(context.get(), &FakeRequestContext::signalRequestCompleted);
    QCOMPARE(KorvoRuntime::submitRequest(context.get(), false, 0), accepted);
    QTRY_COMPARE(completed.count(), 1);
    QCOMPARE(context->apiStatus, apiStatus);
    QCOMPARE(context->errorText, errorText);
    QCOMPARE(context->objectCalls, accepted ? 1 : 0);
    QCOMPARE(m_server->requests, accepted ? 1 : 0);
    QCOMPARE(KorvoRuntime::taskServiceIsLoggedIn(), accepted);
}

void tst_KorvoRuntimeServices::loginAndLogoutReachTheTaskService()
{
    QVERIFY(KorvoRuntime::taskServiceLogin());
    QTRY_VERIFY(KorvoRuntime::taskServiceIsLoggedIn());
    // Any request type runs once logged in, after its delay.
    auto context = makeContext(9, "/object");
    QSignalSpy completed(context.get(), &FakeRequestContext::signalRequestCompleted);
    QElapsedTimer waited;
    waited.start();
    QVERIFY(KorvoRuntime::submitRequest(context.get(), false, 50));
    QTRY_COMPARE(completed.count(), 1);
    QVERIFY(waited.elapsed() >= 50);
    QCOMPARE(context->apiStatus, 0);

    QVERIFY(KorvoRuntime::taskServiceLogout());
    QTRY_VERIFY(!KorvoRuntime::taskServiceIsLoggedIn());
    // A request with no context is refused.
    QVERIFY(!KorvoRuntime::submitRequest(nullptr, false, 0));
}

void tst_KorvoRuntimeServices::environmentResetEndsRequestsInFlight()
{
    m_server->setAnswer("/hang", {200, {}, 0, true});
    QVERIFY(KorvoRuntime::taskServiceLogin());
    QTRY_VERIFY(KorvoRuntime::taskServiceIsLoggedIn());
    auto stuck = makeContext(9, "/hang");
    QSignalSpy stuckDone(stuck.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(KorvoRuntime::submitRequest(stuck.get(), false, 0));
    QTRY_COMPARE(m_server->requests, 1);

    // New pins ask for the reset: the request in flight ends, the next runs.
    LogCapture log;
    emit KorvoRuntime::environmentMgr()->signalNetworkResetRequested();
    auto next = makeContext(9, "/object");
    QSignalSpy nextDone(next.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(KorvoRuntime::submitRequest(next.get(), false, 0));
    QTRY_COMPARE(stuckDone.count(), 1);
    QCOMPARE(stuck->apiStatus, -100);
    QTRY_COMPARE(nextDone.count(), 1);
    QCOMPARE(next->apiStatus, 0);
    QVERIFY(log.contains(QStringLiteral("TASK THREAD: resetting network communications.")));

    // The facade's own reset takes the same road.
    QVERIFY(KorvoRuntime::taskServiceResetNetwork());
}

void tst_KorvoRuntimeServices::sessionAsksTheRuntime()
{
    KorvoCore::KorvoSessionHooks *hooks = KorvoCore::KorvoSession::hooks();
    QVERIFY(hooks);
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();

    // A session that logged in gets the runtime's device manager.
    std::unique_ptr<QObject> manager = hooks->createDeviceManager(m_session->session.get());
    auto *devices = qobject_cast<KorvoCore::KorvoDeviceMan *>(manager.get());
    QVERIFY(devices);
    QCOMPARE(devices->session(), m_session->session.get());

    environment->setAlwaysReauthenticate(true);
    QVERIFY(hooks->alwaysReauthenticate());
    environment->setAlwaysReauthenticate(false);
    QVERIFY(!hooks->alwaysReauthenticate());

    // The close forgets what the next login must apply afresh.
    environment->setLastPermmod(1234);
    environment->setConsentPopupAcknowledged(true);
    hooks->resetPolicyAfterClose();
    QCOMPARE(environment->lastPermmod(), quint32(0));
    QVERIFY(!environment->consentPopupAcknowledged());

    // The close logs the task service out; the services not there are skipped.
    QVERIFY(KorvoRuntime::taskServiceLogin());
    QTRY_VERIFY(KorvoRuntime::taskServiceIsLoggedIn());
    hooks->logoutFrontServices(m_session->session.get());
    hooks->logoutBackServices(m_session->session.get());
    QTRY_VERIFY(!KorvoRuntime::taskServiceIsLoggedIn());
}

void tst_KorvoRuntimeServices::deviceManagerSuspendsThroughTheTaskService_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::newRow("suspended") << 200 << QByteArray("0") << true;
    QTest::newRow("refused with a status") << 200 << QByteArray("13") << false;
    QTest::newRow("status that is no number") << 200 << QByteArray("ab") << false;
    QTest::newRow("server error") << 500 << QByteArray("oops") << false;
}

void tst_KorvoRuntimeServices::deviceManagerSuspendsThroughTheTaskService()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    m_server->setAnswer("/doSuspend.php", {httpStatus, body});
    KorvoCore::KorvoServerEndpoints::setServerBaseUrls(m_server->url(QString()), QString());
    QVERIFY(KorvoRuntime::taskServiceLogin());
    QTRY_VERIFY(KorvoRuntime::taskServiceIsLoggedIn());

    KorvoCore::KorvoDeviceMan devices(m_session->session.get());
    QSignalSpy suspended(&devices, &KorvoCore::KorvoDeviceMan::deviceSuspended);
    LogCapture log;
    QVERIFY(devices.suspendDevice(QStringLiteral("other-device")));
    QTRY_COMPARE(suspended.count(), 1);
    QCOMPARE(suspended.at(0).at(0).toString(), QStringLiteral("other-device"));
    QCOMPARE(suspended.at(0).at(1).toBool(), success);
    QCOMPARE(m_server->hits.value("/doSuspend.php"), 1);
    // A refusal reads as the user text of its status.
    if (body == "13") {
        QVERIFY(log.contains(QStringLiteral("DEVICE SUSPEND: Request failed. API Status = ")
                             + KorvoCore::KorvoAPICodeStrings::messageForCode(13)));
    }

    // The request names the device inside the sealed in-session body.
    const QByteArray form = m_server->lastBody.value("/doSuspend.php");
    const int name = int(form.indexOf("name=\"json_secure\""));
    QVERIFY(name > 0);
    const int start = int(form.indexOf("\r\n\r\n", name)) + 4;
    const QByteArray sealed = form.mid(start, form.indexOf("\r\n--", start) - start);
    const QJsonObject json =
        QJsonDocument::fromJson(cipherKeyDecryptData(QByteArray::fromBase64(sealed), m_session->sessionKey)).object();
    QCOMPARE(json.value("target_appid").toString(), QStringLiteral("other-device"));
    QCOMPARE(json.value("appid").toString(), QStringLiteral("app-1"));
}

void tst_KorvoRuntimeServices::socketContextsAskTheRuntime()
{
    // Socket sessions live on the task thread and pause while the host sleeps.
    auto *host = KorvoCore::KorvoSocketHostQueries::installed();
    QVERIFY(host->workerThread());
    QCOMPARE(host->workerThread(), KorvoRuntime::taskService()->taskThread()->thread());
    QVERIFY(host->workerThread() != QThread::currentThread());
    KorvoHostSleep::instance().notifySuspend();
    QVERIFY(host->hostSuspended());
    KorvoHostSleep::instance().reset();
    QVERIFY(!host->hostSuspended());
}

void tst_KorvoRuntimeServices::koaRegistrationAsksTheRuntime()
{
    KorvoCore::KoaRegistrationHost *host = KorvoRuntime::koaRegistrationHost();
    QVERIFY(host);
    QCOMPARE(host->serverListStore(), static_cast<QSettings *>(KorvoRuntime::networkServers()));
    QCOMPARE(host->mainStore(), static_cast<QSettings *>(KorvoSettings::instance()));
    QCOMPARE(host->platformText(), KorvoRuntime::platformText());
    QCOMPARE(host->applicationVersion(), KorvoRuntime::versionText());
    // An object-store request runs on the runtime's task service even
    // before anyone signed in.
    QVERIFY(!KorvoRuntime::taskServiceIsLoggedIn());
    auto context = makeContext(95, "/object");
    QSignalSpy completed(context.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(host->submitRequest(context.get()));
    QTRY_COMPARE(completed.count(), 1);
    QCOMPARE(m_server->requests, 1);
}

void tst_KorvoRuntimeServices::shutdownReleasesTheTaskService()
{
    LogCapture log;
    KorvoRuntime::shutdownInstance();
    // Sockets built after shut-down stay on their own thread.
    QVERIFY(!KorvoCore::KorvoSocketHostQueries::installed()->workerThread());
    QVERIFY(!KorvoRuntime::taskService());
    QVERIFY(log.contains(QStringLiteral("RUNTIME SHUTDOWN: 2 task service yes")));
    QVERIFY(log.contains(QStringLiteral("TASK SERVICE: Shutdown.")));
    auto context = makeContext(68, "/object");
    QVERIFY(!KorvoRuntime::submitRequest(context.get(), false, 0));
    QVERIFY(!KorvoRuntime::taskServiceLogin());
    QVERIFY(!KorvoRuntime::taskServiceResetNetwork());
    QCOMPARE(m_server->requests, 0);
    // The transport is back on its own texts.
    QCOMPARE(KorvoCore::KorvoStatusTexts::lookup(-100), KorvoCore::KorvoStatusTexts::fallbackText(-100));
}

void tst_KorvoRuntimeServices::deviceManagerWithoutTaskServiceReportsFailure()
{
    QVERIFY(!KorvoRuntime::taskService());
    KorvoCore::KorvoDeviceMan devices(m_session->session.get());
    QSignalSpy suspended(&devices, &KorvoCore::KorvoDeviceMan::deviceSuspended);
    QVERIFY(devices.suspendDevice(QStringLiteral("other-device")));
    QTRY_COMPARE(suspended.count(), 1);
    QVERIFY(!suspended.at(0).at(1).toBool());
    QCOMPARE(m_server->requests, 0);
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeServices)
#include "tst_KorvoRuntimeServices.moc"
