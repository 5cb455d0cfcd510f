// The switchboard link as the runtime makes it in runtime mode 0: the service
// and the mock server exist after start, the link's questions are answered
// from the signed-in account and the settings, the forwarding reaches the
// service, and shut-down stops both worker threads.
#include "messaging/KorvoAccount.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeSwitchboardHost.h"
#include "session/KorvoSession.h"
#include "settings/KorvoSettings.h"
#include "switchboard/KorvoSwitchboardHost.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "switchboard/KorvoSwitchboardThread.h"
#include "switchboard/mock/KorvoMockService.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using KorvoCore::KorvoAccount;
using KorvoCore::KorvoMockService;
using KorvoCore::KorvoRuntime;
using KorvoCore::KorvoSwitchboardService;

// One runtime per process, started once in runtime mode 0 (alpha, client
// type 2); the last case shuts it down.
class tst_KorvoRuntimeSwitchboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void serviceAndMockExist();
    void hostAnswers_data();
    void hostAnswers();
    void hostForgetsAGoneAccount();
    void hostStoresClientNumbersOnTheAccount();
    void loginReachesTheMock();
    void shutdownStopsBothThreads();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    std::unique_ptr<LogCapture> m_startLog;
};

void tst_KorvoRuntimeSwitchboard::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("KorvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("RuntimeSwitchboardTest"));
    KorvoStartValues::setEnvironment(0);
    KorvoStartValues::setClientType(2);
    KorvoRuntime::Setup setup;
    setup.clientType = 2;
    setup.editionName = QStringLiteral("KorvoEnterpriseAlpha");
    setup.environment = 0;
    setup.dataDirectory = m_data.path();
    setup.runtimeMode = 0;
    m_startLog = std::make_unique<LogCapture>();
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
}

void tst_KorvoRuntimeSwitchboard::cleanupTestCase()
{
    KorvoRuntime::shutdownInstance();
}

void tst_KorvoRuntimeSwitchboard::serviceAndMockExist()
{
    KorvoSwitchboardService *service = KorvoRuntime::switchboardService();
    KorvoMockService *mock = KorvoRuntime::mockService();
    QVERIFY(service);
    QVERIFY(mock);
    QCOMPARE(mock->name(), QStringLiteral("MockServer"));
    QCOMPARE(mock->port(), KorvoMockService::defaultPort);
    QVERIFY(mock->session());
    // The service comes right after the environment manager.
    const QStringList lines = m_startLog->lines();
    m_startLog.reset();
    const int environment = lines.indexOf(QStringLiteral("RUNTIME CREATE: 1 environment manager yes"));
    QVERIFY(environment >= 0);
    int next = environment + 1;
    while (next < lines.size() && !lines.at(next).startsWith(QStringLiteral("RUNTIME CREATE:")))
        ++next;
    QVERIFY(next < lines.size());
    QCOMPARE(lines.at(next), QStringLiteral("RUNTIME CREATE: 2 switchboard service yes"));
    QVERIFY(lines.contains(QStringLiteral("MOCK SERVICE: Started.")));
    // Its worker runs on a thread of its own.
    QVERIFY(service->worker()->thread() != QThread::currentThread());
    QVERIFY(service->worker()->thread()->isRunning());

    // Not logged in: the forwarding answers the service's values.
    QVERIFY(!KorvoRuntime::switchboardIsLoggedIn());
    QVERIFY(!KorvoRuntime::switchboardEnablePresence(mock->session(), true));
    QVERIFY(!KorvoRuntime::triggerNetworkConnectivityDetect());
    QCOMPARE(KorvoRuntime::switchboardSyncState(), service->syncPhase());
    QVERIFY(KorvoRuntime::switchboardSyncState() != 10);
    QCOMPARE(KorvoRuntime::switchboardMessagesDownloaded(), 0);
}

void tst_KorvoRuntimeSwitchboard::hostAnswers_data()
{
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<bool>("diagnostics");
    QTest::addColumn<bool>("developerLogging");
    QTest::addColumn<qint64>("lastServer");
    QTest::addColumn<qint64>("nextClient");
    QTest::addColumn<qint64>("nextExpected");

    QTest::newRow("no account, switches off") << false << false << false << qint64(0) << qint64(1) << qint64(1);
    QTest::newRow("account, diagnostics on") << true << true << false << qint64(9001) << qint64(17) << qint64(15);
    QTest::newRow("account, developer logging") << true << false << true << qint64(9001) << qint64(17)
                                                << qint64(15);
    QTest::newRow("no account, both on") << false << true << true << qint64(0) << qint64(1) << qint64(1);
}

void tst_KorvoRuntimeSwitchboard::hostAnswers()
{
    QFETCH(bool, withAccount);
    QFETCH(bool, diagnostics);
    QFETCH(bool, developerLogging);
    QFETCH(qint64, lastServer);
    QFETCH(qint64, nextClient);
    QFETCH(qint64, nextExpected);

    auto *host = static_cast<KorvoRuntimeSwitchboardHost *>(KorvoRuntime::switchboardHost());
    QVERIFY(host);
    KorvoAccount account;
    account.lastServerMSN = 9001;
    account.nextClientMSN = 17;
    account.nextExpectedClientMSN = 15;
    host->setAccount(withAccount ? &account : nullptr);
    KorvoSettings::setSwitchboardDiagnostics(KorvoSettings::instance(), diagnostics);
    KorvoSettings::setDeveloperLogging(KorvoSettings::instance(), developerLogging);

    QCOMPARE(host->lastServerMSN(), lastServer);
    QCOMPARE(host->nextClientMSN(), nextClient);
    QCOMPARE(host->nextExpectedClientMSN(), nextExpected);
    QCOMPARE(host->socketDiagnostics(), diagnostics);
    // Tracing needs developer logging in an alpha or beta environment (alpha here).
    QCOMPARE(host->protocolTracing(), developerLogging);
    QVERIFY(host->profiling());
    QCOMPARE(host->clientType(), 2);
    host->setAccount(nullptr);
}

void tst_KorvoRuntimeSwitchboard::hostForgetsAGoneAccount()
{
    auto *host = static_cast<KorvoRuntimeSwitchboardHost *>(KorvoRuntime::switchboardHost());
    auto account = std::make_unique<KorvoAccount>();
    account->lastServerMSN = 77;
    host->setAccount(account.get());
    // A session without an account record leaves the account in place.
    host->setAccountOf(KorvoRuntime::mockService()->session());
    QCOMPARE(host->lastServerMSN(), qint64(77));
    account.reset();
    QCOMPARE(host->lastServerMSN(), qint64(0));
    QCOMPARE(host->nextClientMSN(), qint64(1));
}

void tst_KorvoRuntimeSwitchboard::hostStoresClientNumbersOnTheAccount()
{
    auto *host = static_cast<KorvoRuntimeSwitchboardHost *>(KorvoRuntime::switchboardHost());
    KorvoAccount account;
    account.nextClientMSN = 17;
    account.nextExpectedClientMSN = 15;
    host->setAccount(&account);
    host->setNextClientMSN(21);
    host->setNextExpectedClientMSN(19);
    // The numbers only move forward.
    host->setNextClientMSN(3);
    host->setNextExpectedClientMSN(3);
    QCOMPARE(account.nextClientMSN.load(), qint64(21));
    QCOMPARE(account.nextExpectedClientMSN.load(), qint64(19));
    QCOMPARE(host->nextClientMSN(), qint64(21));
    QCOMPARE(host->nextExpectedClientMSN(), qint64(19));
    host->setAccount(nullptr);
    // Without an account the link's own numbers move, not the account's.
    QVERIFY(host->setNextClientMSN(30));
    QCOMPARE(host->nextClientMSN(), qint64(30));
    QCOMPARE(account.nextClientMSN.load(), qint64(21));
}

void tst_KorvoRuntimeSwitchboard::loginReachesTheMock()
{
    KorvoSwitchboardService *service = KorvoRuntime::switchboardService();
    KorvoMockService *mock = KorvoRuntime::mockService();
    QSignalSpy states(service, &KorvoSwitchboardService::signalState);
    QVERIFY(KorvoRuntime::switchboardLogin(mock->session(), QStringLiteral("user-hash"),
                                           QStringLiteral("app-hash"), QStringLiteral("token"),
                                           QStringLiteral("network"), true));
    // Mode 0: the link goes to the in-process mock, not to the server.
    QTRY_VERIFY(!service->worker()->upgradeRequest().url().isEmpty());
    const QUrl url = service->worker()->upgradeRequest().url();
    QCOMPARE(url.scheme(), QStringLiteral("ws"));
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(url.port(), int(KorvoMockService::defaultPort));
    // The mock answers when it holds its port (another process may have it).
    if (mock->listenPort() == KorvoMockService::defaultPort) {
        QTRY_VERIFY(KorvoRuntime::switchboardIsLoggedIn());
        QVERIFY(KorvoRuntime::switchboardLoginHost().contains(QStringLiteral("127.0.0.1")));
        QVERIFY(KorvoRuntime::switchboardLoginTime() != 0);
        QVERIFY(KorvoRuntime::switchboardEnablePresence(mock->session(), false));
        QVERIFY(!states.isEmpty());
    }
    QVERIFY(KorvoRuntime::switchboardLogout(1));
    QTRY_VERIFY(!KorvoRuntime::switchboardIsLoggedIn());
}

void tst_KorvoRuntimeSwitchboard::shutdownStopsBothThreads()
{
    KorvoSwitchboardService *service = KorvoRuntime::switchboardService();
    QPointer<KorvoCore::KorvoSwitchboardThread> worker = service->worker();
    QPointer<QObject> serviceAlive = service;
    QPointer<QObject> mockAlive = KorvoRuntime::mockService();
    QSignalSpy finished(worker->thread(), &QThread::finished);
    LogCapture log;
    KorvoRuntime::shutdownInstance();
    // Both are gone when shut-down returns: their destructors waited.
    QVERIFY(serviceAlive.isNull());
    QVERIFY(mockAlive.isNull());
    QCOMPARE(finished.count(), 1);
    QTRY_VERIFY(worker.isNull());
    QVERIFY(!KorvoRuntime::switchboardService());
    QVERIFY(!KorvoRuntime::mockService());
    QVERIFY(log.contains(QStringLiteral("RUNTIME SHUTDOWN: 1 switchboard service yes")));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SERVICE: Shutdown.")));
    QVERIFY(log.contains(QStringLiteral("RUNTIME SHUTDOWN: 9 mock service yes")));
    QVERIFY(log.contains(QStringLiteral("MOCK SERVICE: Shutdown.")));
    // The forwarding answers its fallbacks afterwards.
    QVERIFY(!KorvoRuntime::switchboardLogout(0));
    QCOMPARE(KorvoRuntime::switchboardSyncState(), 10);
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeSwitchboard)
#include "tst_KorvoRuntimeSwitchboard.moc"
