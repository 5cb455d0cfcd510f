#include "crypto/CryptoInterface.h"
#include "database/KorvoDBAdapter.h"
#include "environment/EnvironmentMgr.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoAppClock.h"
#include "runtime/KorvoRuntime.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "support/LogCapture.h"

#include "korvo-sdk/src/environment/FakeEnvironmentAccount.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using KorvoCore::KorvoRuntime;

// One runtime per process: the cases run in order, from before the
// initialisation to after the shut-down.
class tst_KorvoRuntime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void beforeInitialisationEverythingFallsBack();
    void initialiseStoresTheStartValues();
    void startCreatesWhatExistsAndWiresTheEnvironment();
    void applicationClockFeedsTheDatabaseSlotAndThePolicy();
    void firstOpeningAppliesTheStoredPolicyAgain();
    void shutdownReleasesAllButTheKeptMembers();

private:
    static void verifyForwardingFallbacks();
    static void verifySwitchboardFallbacks();

    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void tst_KorvoRuntime::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("KorvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("RuntimeTest"));
}

void tst_KorvoRuntime::verifyForwardingFallbacks()
{
    QVERIFY(!KorvoRuntime::submitRequest(nullptr, false, 0));
    QVERIFY(!KorvoRuntime::submitJob(nullptr, true, 100));
    QVERIFY(!KorvoRuntime::submitSendContext(nullptr, false));
    QVERIFY(KorvoRuntime::submitSendContextWithCallbacks(nullptr, nullptr, {}, {}).isEmpty());
    QVERIFY(!KorvoRuntime::databaseRequest(nullptr, false));
    QVERIFY(!KorvoRuntime::messageServiceIsReady());
    QVERIFY(!KorvoRuntime::taskServiceIsLoggedIn());
    QVERIFY(!KorvoRuntime::startShredder(5));
    QVERIFY(!KorvoRuntime::fileTransferCommand(1, QStringLiteral("guid")));
    QCOMPARE(KorvoRuntime::fileTransferServiceUrl(), QString());
    QCOMPARE(KorvoRuntime::messageServiceCommitSyncReport(), QString());
    QCOMPARE(KorvoRuntime::messageServiceCommitSyncState(), 10);
    QVERIFY(!KorvoRuntime::messageResendMgr());
}

void tst_KorvoRuntime::verifySwitchboardFallbacks()
{
    QVERIFY(!KorvoRuntime::switchboardService());
    QVERIFY(!KorvoRuntime::switchboardLogout(0));
    QVERIFY(!KorvoRuntime::switchboardIsLoggedIn());
    QCOMPARE(KorvoRuntime::switchboardLoginTime(), qint64(0));
    QCOMPARE(KorvoRuntime::switchboardMsnErrors(), 0);
    QCOMPARE(KorvoRuntime::switchboardLoginHost(), QString());
    QCOMPARE(KorvoRuntime::switchboardSyncState(), 10);
}

void tst_KorvoRuntime::beforeInitialisationEverythingFallsBack()
{
    QVERIFY(!KorvoRuntime::isInitialised());
    QCOMPARE(KorvoRuntime::clientTypeName(), QStringLiteral("UNKNOWN"));
    QCOMPARE(KorvoRuntime::environmentName(), QStringLiteral("UNKNOWN"));
    QVERIFY(!KorvoRuntime::environmentMgr());
    QVERIFY(!KorvoRuntime::networkServers());
    QVERIFY(KorvoRuntime::processMetrics().isEmpty());
    QVERIFY(!KorvoRuntime::enqueueEvent(KorvoEvent(), false));
    verifyForwardingFallbacks();
    verifySwitchboardFallbacks();
}

void tst_KorvoRuntime::initialiseStoresTheStartValues()
{
    LogCapture log;
    KorvoStartValues::setEnvironment(0);
    KorvoStartValues::setClientType(2);
    KorvoRuntime::Setup setup;
    setup.clientType = 2;
    setup.companyName = QStringLiteral("Korvo, LLC");
    setup.editionName = QStringLiteral("KorvoEnterpriseAlpha");
    setup.deepLinkScheme = QStringLiteral("korvoentalpha");
    setup.environment = 0;
    setup.dataDirectory = m_data.path();
    KorvoRuntime::initialize(setup);

    QVERIFY(KorvoRuntime::isInitialised());
    QCOMPARE(KorvoRuntime::clientTypeName(), QStringLiteral("ENTERPRISE"));
    QCOMPARE(KorvoRuntime::environmentName(), QStringLiteral("ALPHA"));
    QVERIFY(!KorvoRuntime::isProfessionalClient());
    QVERIFY(KorvoRuntime::isNonMessengerClient());
    QCOMPARE(KorvoRuntime::userNamePattern(),
             QStringLiteral("^[\\p{L}\\p{M}\\p{N}][\\p{L}\\p{M}\\p{N}\\.\\-_]{0,126}[\\p{L}\\p{M}\\p{N}]$"));
    const KorvoRuntime::KeyExpirations expirations = KorvoRuntime::keyExpirations();
    QCOMPARE(expirations.fallbackSeconds, 3600);
    QCOMPARE(expirations.unusedSeconds, 3600);
    QCOMPARE(expirations.normalSeconds, 3600);
    QVERIFY(log.contains(QStringLiteral("CONFIG KEY EXPIRATIONS:")));
    QCOMPARE(KorvoAppContext::dataDirectory(), m_data.path() + QLatin1Char('/'));
    QVERIFY(KorvoSettings::instance());
    QVERIFY(KorvoRuntime::networkServers());

    // A second initialisation changes nothing.
    KorvoRuntime::Setup other = setup;
    other.clientType = 0;
    KorvoRuntime::initialize(other);
    QCOMPARE(KorvoRuntime::clientType(), 2);
    // Services are not there before start: forwarding still falls back.
    verifyForwardingFallbacks();
    verifySwitchboardFallbacks();
}

void tst_KorvoRuntime::startCreatesWhatExistsAndWiresTheEnvironment()
{
    KorvoRuntime::networkServers()->setValue(QStringLiteral("servers"), QStringLiteral("kept?"));
    LogCapture log;
    KorvoRuntime::start();
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    QVERIFY(environment);
    QVERIFY(KorvoRuntime::regionMgr());
    QVERIFY(KorvoRuntime::deepLinkHandler());
    QVERIFY(KorvoRuntime::hasProcessSampler());
    // Flags 0x01 and 0x20, or no message service: no managers, no metrics.
    QVERIFY(!KorvoRuntime::typingIndicatorMgr());
    QVERIFY(!KorvoRuntime::readReceiptMgr());
    QVERIFY(!KorvoRuntime::metricService());
    QVERIFY(!KorvoRuntime::clientMetricsMgr());
    QVERIFY(!KorvoRuntime::runtimeThread());
    // No account ever signed in: the server list is emptied, the proxy off.
    QVERIFY(!KorvoRuntime::networkServers()->contains(QStringLiteral("servers")));
    QVERIFY(log.contains(QStringLiteral("RUNTIME CREATE: 1 environment manager yes")));
    QVERIFY(log.contains(QStringLiteral("RUNTIME CREATE: 3 task service yes")));
    QVERIFY(KorvoRuntime::taskService());
    QVERIFY(log.count(QStringLiteral("RUNTIME CREATE:")) >= 16);

    const QJsonObject first = KorvoRuntime::processMetrics();
    QCOMPARE(first.value(QStringLiteral("cpu")).toDouble(), 0.0);
    QVERIFY(first.value(QStringLiteral("memory")).toInteger() > 0);
    QCOMPARE(first.keys(), (QStringList{"cpu", "memory", "peakCpu", "peakMemory"}));
    // Started: the message service answers (logged out, its commit worker idle).
    QVERIFY(KorvoRuntime::messageService());
    QVERIFY(!KorvoRuntime::messageServiceIsReady());
    QCOMPARE(KorvoRuntime::messageServiceCommitSyncState(), 0);
    QVERIFY(!KorvoRuntime::messageResendMgr());
    QVERIFY(log.contains(QStringLiteral("RUNTIME CREATE: 4 message service yes")));
    // Started: the switchboard service answers (not logged in, no mock in mode 1).
    QVERIFY(KorvoRuntime::switchboardService());
    QVERIFY(!KorvoRuntime::mockService());
    QVERIFY(!KorvoRuntime::switchboardIsLoggedIn());
    QCOMPARE(KorvoRuntime::switchboardSyncState(), KorvoRuntime::switchboardService()->syncPhase());
    QVERIFY(log.contains(QStringLiteral("RUNTIME CREATE: 2 switchboard service yes")));

    // The settings ask the runtime now: the policy is the environment manager.
    QCOMPARE(KorvoSettings::mainQueries().policyNotifier(), environment.get());
    QCOMPARE(KorvoClientSettings::instance()->queries().policyNotifier(), environment.get());
    QVERIFY(KorvoSettings::mainQueries().hasSessionCodec());
    QCOMPARE(KorvoSettings::mainQueries().runtimeServerListStore(), KorvoRuntime::networkServers());
}

void tst_KorvoRuntime::firstOpeningAppliesTheStoredPolicyAgain()
{
    FakeEnvironmentAccount account;
    {
        EnvironmentMgr earlier;
        earlier.setSession(&account);
        earlier.setForceTcpCall(true);
        earlier.setEnabled2FA(true, true); // stores the policy with the account
    }
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    KorvoRuntime::setEnvironmentSession(&account);
    QVERIFY(!environment->forceTcpCall());

    // The opening step only asks whether a session was given.
    auto *session = reinterpret_cast<KorvoCore::KorvoSession *>(&account);
    bool lockFailed = true;
    QVERIFY(KorvoDBAdapter::initializeDB(QString::fromLatin1(generateCipherKey().toHex()), &lockFailed,
                                         nullptr, session));
    QVERIFY(!lockFailed);
    QVERIFY(environment->forceTcpCall());
    QVERIFY(environment->enabled2FA());
    KorvoDBAdapter::closeDB();
    KorvoRuntime::setEnvironmentSession(nullptr);
}

void tst_KorvoRuntime::applicationClockFeedsTheDatabaseSlotAndThePolicy()
{
    quint32 tick = 1000;
    KorvoAppClock::create(5000, 1, 1000, [&tick] { return tick; });
    QVERIFY(KorvoAppClock::instance());
    QTRY_VERIFY(KorvoAppClock::instance()->worker()->isRunning());
    tick += 1000;
    QMetaObject::invokeMethod(KorvoAppClock::instance()->worker(), "tick", Qt::QueuedConnection);
    QTRY_COMPARE(KorvoAppClock::currentTimeOrNone(), qint64(5001));
    KorvoAppClock::destroy();
    QCOMPARE(KorvoAppClock::currentTimeOrNone(), qint64(-1));
}

void tst_KorvoRuntime::shutdownReleasesAllButTheKeptMembers()
{
    LogCapture log;
    KorvoRuntime::shutdownInstance();
    QVERIFY(!KorvoRuntime::isInitialised());
    QVERIFY(!KorvoRuntime::environmentMgr());
    QVERIFY(!KorvoRuntime::regionMgr());
    QVERIFY(!KorvoRuntime::deepLinkHandler());
    QVERIFY(!KorvoRuntime::messageService());
    QVERIFY(!KorvoRuntime::taskService());
    // Kept until the process ends.
    QVERIFY(KorvoRuntime::networkServers());
    QVERIFY(KorvoRuntime::hasProcessSampler());
    QCOMPARE(KorvoRuntime::clientTypeName(), QStringLiteral("UNKNOWN"));
    verifyForwardingFallbacks();
    verifySwitchboardFallbacks();
    // The settings are back on their fallbacks.
    QVERIFY(!KorvoSettings::mainQueries().policyNotifier());
    QVERIFY(!KorvoSettings::mainQueries().hasSessionCodec());
    // The shut-down order, first to last.
    const QStringList lines = log.lines();
    int last = -1;
    for (int step = 1; step <= 25; ++step) {
        const QString prefix = QStringLiteral("RUNTIME SHUTDOWN: %1 ").arg(step);
        int at = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(prefix)) {
                at = i;
                break;
            }
        }
        QVERIFY2(at > last, qPrintable(prefix));
        last = at;
    }
}

QTEST_GUILESS_MAIN(tst_KorvoRuntime)
#include "tst_KorvoRuntime.moc"
