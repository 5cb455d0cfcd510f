#include "environment/EnvironmentMgr.h"
#include "keystorage/KorvoKeyStorage.h"
#include "koa/KOAVendorRegistrationService.h"
#include "koa/KoaRegistrationRecord.h"
#include "koa/KorvoKOAVendor.h"
#include "koa/ProxyStartContext.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoRuntime.h"
#include "servers/KorvoGetNetworkConfigContext.h"
#include "servers/KorvoServerModel.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"
#include "support/FakeKeyStorage.h"
#include "support/LogCapture.h"
#include "support/QuietUI.h"
#include "support/SettingsTestEnv.h"

#include <TunnelScript.h>

#include <QtTest>

using KorvoCore::KoaRegistrationRecord;
using KorvoCore::KorvoRuntime;
using KorvoCore::ProxyStartContext;

namespace {

// Records the boxes the private part shows and keeps their answer callbacks.
class RecordingUI : public QuietUI
{
public:
    struct Box
    {
        QString text;
        QStringList buttons;
        ButtonCallback callback;
        QJsonObject details;
    };

    void appUI_showPopupMessageBox(const QString &text, const QString &) override { popups << text; }
    void appUI_hidePopupMessageBox() override { ++popupsHidden; }
    void appUI_showMessageBox(const QString &text, const QString &, const QStringList &buttons, ButtonCallback callback,
                              bool, const QJsonObject &details) override
    {
        boxes.append({text, buttons, callback, details});
    }
    void appUI_logCrashReporterEvent(int code, const QString &, const QString &kind) override
    {
        crashEvents << QStringLiteral("%1/%2").arg(code).arg(kind);
    }

    QStringList errorCodes() const
    {
        QStringList codes;
        for (const Box &box : boxes)
            codes << box.details.value(QStringLiteral("errorCode")).toString();
        return codes;
    }
    void clear()
    {
        boxes.clear();
        popups.clear();
        popupsHidden = 0;
        crashEvents.clear();
    }

    QList<Box> boxes;
    QStringList popups;
    int popupsHidden = 0;
    QStringList crashEvents;
};

// A stored configuration the proxy start reads; it names no registration
// store, so no registration request leaves the process.
const QString kGoodConfig = QStringLiteral("{\"bootstrapMethod\":1,\"groupKey\":\"g\"}");
// A configuration the network configuration accepts.
const QString kValidConfig = QStringLiteral(
    "{\"bootstrapMethod\":1,\"groupKey\":\"g\",\"bucketName\":\"b\",\"bucketRegion\":\"r1\",\"accessKeyId\":\"id\","
    "\"secretAccessKey\":\"secret\",\"objectName\":\"obj\",\"customerId\":\"c1\"}");

} // namespace

// The network configuration's reply handling and the KOA decisions after it,
// and the KOA proxy control: registration swaps on the housekeeping tick,
// the refetch rate limit, retries by code, the failure dialog and the
// reconnect watchdog. Each test starts a runtime of the client type it needs.
class tst_KorvoNetworkConfigKoa : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void enterpriseReplies_data();
    void enterpriseReplies();
    void complianceBotHandOver_data();
    void complianceBotHandOver();
    void changedProxyConfigEmptiesRegistrations();
    void koaDecisionAfterConfig_data();
    void koaDecisionAfterConfig();
    void forcedFailureAnswersTheConfigurationStep();
    void koaDecisionWhileRunning_data();
    void koaDecisionWhileRunning();
    void housekeepingChecksEveryTenthTick_data();
    void housekeepingChecksEveryTenthTick();
    void refetchRateLimit();
    void retryCodes_data();
    void retryCodes();
    void failureDialog_data();
    void failureDialog();
    void failureDialogAnswers();
    void reconnectWatchdog();
    void sleepStopsAndWakeRetries();
    void startupFailureDialog();
    void networkInfoAndRefreshWithoutSession();
    void laterConfigurationCompletesTheRelogin();
    void serverListSwitchesTheProxy();

private:
    void wantKoa(bool enableProxy, bool forced, const QString &config = kGoodConfig);
    void writeRecord(bool primary, qint64 ttl);
    QSettings *servers() const { return m_private->serversSettings(); }
    void setInitialPending(bool pending) { m_private->m_initialNetworkConfigPending = pending; }
    void setNoticeSuppressed(bool suppressed) { m_private->m_koaNoticeSuppressed = suppressed; }

    std::unique_ptr<SettingsTestEnv> m_env;
    RecordingUI m_ui;
    KorvoClientSdkPrivate *m_private = nullptr;
    QList<QPointer<ProxyStartContext>> m_starts;
    qint64 m_now = 1800000000;
};

#ifndef KORVO_TEST_CLIENT_TYPE
#define KORVO_TEST_CLIENT_TYPE 1
#endif

// One runtime per process: the client type is the build's (the enterprise
// cases run in a second program built from this file).
void tst_KorvoNetworkConfigKoa::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoKeyStorage::setInstance(new FakeKeyStorage);
    KorvoRuntime::Setup setup;
    setup.clientType = KORVO_TEST_CLIENT_TYPE;
    setup.environment = 0;
    setup.dataDirectory = m_env->data();
    setup.startServices = true; // the KOA vendor lives beside the task service
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
    // The settings read the edition's client type from the start values.
    KorvoStartValues::setClientType(KORVO_TEST_CLIENT_TYPE);
    m_private = KorvoClientSdkPrivate::instance(&m_ui);
    QVERIFY(m_private);
    QVERIFY(KorvoRuntime::koaVendor());
    m_private->setClockForTest([this] { return m_now; });
    m_private->setProxyStarterForTest([this](ProxyStartContext *context) { m_starts << context; });
}

void tst_KorvoNetworkConfigKoa::cleanupTestCase()
{
    TunnelScript::reset();
    KorvoClientSdkPrivate::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvoRuntime::shutdownInstance();
}

void tst_KorvoNetworkConfigKoa::init()
{
    for (const QPointer<ProxyStartContext> &context : std::as_const(m_starts))
        delete context.data();
    m_starts.clear();
    for (QSettings *store : {servers(), static_cast<QSettings *>(m_private->bootstrapSettings()),
                             static_cast<QSettings *>(m_private->defaultBootstrapSettings())})
        store->clear();
    KorvoSettings::setEnableProxy(KorvoSettings::instance(), false);
    KorvoRuntime::environmentMgr()->setForceKOA(false);
    KorvoRuntime::environmentMgr()->clearComplianceBot();
    KorvoClientSdkPrivate::resetKoaCounters();
    KorvoCore::KOAVendorRegistrationService::resetSharedState();
    KorvoClientSdkPrivate &p = *m_private;
    p.m_initialNetworkConfigPending = false;
    p.m_koaNoticeSuppressed = true;
    p.m_networkConfigChanged = false;
    p.m_complianceBotPending = false;
    p.m_koaReconnectTried = false;
    p.m_koaRetryTimer.stop();
    p.m_koaRefetchRetry.stop();
    p.m_koaRetryDelayMs = KorvoClientSdkPrivate::koaFirstRetryDelayMs;
    p.m_lastKoaRetrySucceeded = true;
    p.serverModel()->setNeedKOAProxyRestart(false);
    p.setServerConnectedQuery({});
    if (p.m_koaReconnectTimer)
        p.m_koaReconnectTimer->stop();
    p.logStateTransition(0);
    m_ui.clear();
}

#define NEED_CLIENT_TYPE(type)                                                                                   \
    if (KorvoRuntime::clientType() != (type))                                                                          \
    QSKIP("runs in the program of the other client type")

void tst_KorvoNetworkConfigKoa::wantKoa(bool enableProxy, bool forced, const QString &config)
{
    KorvoSettings::setEnableProxy(KorvoSettings::instance(), enableProxy);
    KorvoSettings::setForceKOA(servers(), forced);
    servers()->setValue(QStringLiteral("proxycfgV1"), config);
}

void tst_KorvoNetworkConfigKoa::writeRecord(bool primary, qint64 ttl)
{
    KoaRegistrationRecord record;
    record.regIP = primary ? QStringLiteral("10.0.0.1") : QStringLiteral("10.0.0.2");
    record.regPort = primary ? 4001 : 4002;
    record.regServerTTL = ttl;
    record.cloudToken = QStringLiteral("token");
    record.koaRegions = KorvoSettings::envKOARegions(servers());
    record.save(servers(), primary);
    if (primary)
        KorvoSettings::setHardExpiryTs(servers(), 0);
}

// ---------------------------------------------------------------------------
// Network configuration

void tst_KorvoNetworkConfigKoa::enterpriseReplies_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QStringList>("certs");
    QTest::addColumn<QString>("currentHost");
    QTest::addColumn<bool>("randomize");
    QTest::addColumn<bool>("withDefault");
    QTest::addColumn<QStringList>("storedServers");
    QTest::addColumn<QString>("logLine");

    const QStringList hosts{QStringLiteral("https://a.example"), QStringLiteral("https://b.example")};
    const QStringList certs{QStringLiteral("pinA")};
    QTest::newRow("host kept, certificates re-applied")
        << hosts << certs << "https://a.example" << false << false << hosts << "just apply cert settings.";
    QTest::newRow("host kept, random server asked")
        << hosts << certs << "https://a.example" << true << false << hosts << "scheduling network refresh with random server";
    QTest::newRow("host replaced") << hosts << certs << "https://gone.example" << false << false << hosts
                                   << "Existing server being replaced by servers update";
    QTest::newRow("no certificates: the default configuration")
        << hosts << QStringList() << "https://a.example" << false << true
        << QStringList{QStringLiteral("https://default.example")} << "apply default network configuration.";
    QTest::newRow("no hosts and no default: a default from the current settings")
        << QStringList() << certs << "https://a.example" << false << false << QStringList()
        << "so generating default config from current settings";
}

void tst_KorvoNetworkConfigKoa::enterpriseReplies()
{
    QFETCH(QStringList, hosts);
    QFETCH(QStringList, certs);
    QFETCH(QString, currentHost);
    QFETCH(bool, randomize);
    QFETCH(bool, withDefault);
    QFETCH(QStringList, storedServers);
    QFETCH(QString, logLine);
    NEED_CLIENT_TYPE(2);
    KorvoSettings::setBaseUrl(m_private->bootstrapSettings(), currentHost);
    KorvoSettings::setCerts(m_private->bootstrapSettings(), {QStringLiteral("oldPin")});
    KorvoSettings::setRandomizeDomains(servers(), randomize);
    if (withDefault) {
        KorvoSettings::setBaseUrl(m_private->defaultBootstrapSettings(), QStringLiteral("https://default.example"));
        KorvoSettings::setCerts(m_private->defaultBootstrapSettings(), {QStringLiteral("defaultPin")});
    }
    setInitialPending(false);
    LogCapture log;
    auto *context = new KorvoGetNetworkConfigContext(nullptr, QStringLiteral("group-7"), 42);
    context->apiStatus = 0;
    context->result = 1;
    context->hosts = hosts;
    context->certificates = certs;
    m_private->onNetworkConfigReceived(context, false);

    QVERIFY2(log.contains(logLine), qPrintable(log.lines().join('\n')));
    QCOMPARE(KorvoSettings::servers(servers()), storedServers);
    const bool usable = !hosts.isEmpty() && !certs.isEmpty();
    // Taking the default configuration starts the server list afresh, so
    // the next login asks for the configuration again.
    const bool cleared = !usable && withDefault;
    QCOMPARE(KorvoSettings::lastSecurityGroupId(servers()), cleared ? QString() : QStringLiteral("group-7"));
    QCOMPARE(KorvoSettings::lastModified(servers()), cleared ? 0 : 42);
    if (cleared)
        QCOMPARE(KorvoSettings::certs(servers()), QStringList{QStringLiteral("defaultPin")});
    QCOMPARE(m_private->m_networkConfigChanged, !usable ? withDefault : (randomize || currentHost.contains("gone")));
    if (usable)
        QCOMPARE(KorvoSettings::certs(m_private->bootstrapSettings()), certs);
    if (!usable && !withDefault)
        QCOMPARE(KorvoSettings::baseUrl(m_private->defaultBootstrapSettings()), currentHost);
    // A later configuration of a running session hides the popup and goes
    // straight on: no database load, no device sync.
    QCOMPARE(m_ui.popupsHidden, 1);
}

void tst_KorvoNetworkConfigKoa::complianceBotHandOver_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("configureBot");
    QTest::addColumn<QString>("expectedBot");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("professional, configure now") << 1 << true << true << "compliance__bot" << "";
    QTest::newRow("professional, kept for later") << 1 << true << false << "" << "";
    QTest::newRow("professional, fetch failed") << 1 << false << true << ""
                                                << "DATA RETENTION: Could not configure, get network config failed.";
    QTest::newRow("enterprise client") << 2 << true << true << ""
                                  << "DATA RETENTION: Disregarding compliance configuration, not enabled.";
}

void tst_KorvoNetworkConfigKoa::complianceBotHandOver()
{
    QFETCH(int, clientType);
    QFETCH(bool, succeeded);
    QFETCH(bool, configureBot);
    QFETCH(QString, expectedBot);
    QFETCH(QString, logLine);
    NEED_CLIENT_TYPE(clientType);
    setInitialPending(false);
    LogCapture log;
    auto *context = new KorvoGetNetworkConfigContext(nullptr, QStringLiteral("g"), 1);
    context->apiStatus = succeeded ? 0 : 5;
    context->result = succeeded ? 1 : 0;
    context->complianceBotEnabled = true;
    context->complianceBotName = QStringLiteral("compliance__bot"); // no session: no network id
    context->complianceBotUname = QStringLiteral("retention-bot");
    context->complianceBotKey = QStringLiteral("a2V5");
    m_private->onNetworkConfigReceived(context, configureBot);
    QCOMPARE(KorvoRuntime::environmentMgr()->complianceBotName(), expectedBot);
    QCOMPARE(m_private->m_complianceBotPending, clientType == 1 && succeeded && !configureBot);
    if (!logLine.isEmpty())
        QVERIFY(log.contains(logLine));
    QCOMPARE(KorvoSettings::lastSecurityGroupId(servers()), succeeded ? QStringLiteral("g") : QString());
}

void tst_KorvoNetworkConfigKoa::changedProxyConfigEmptiesRegistrations()
{
    NEED_CLIENT_TYPE(1);
    writeRecord(true, 0);
    writeRecord(false, 0);
    servers()->setValue(QStringLiteral("koaUUID"), QStringLiteral("u1"));
    m_private->updateKOAProxyConfig(77, kValidConfig, 1);
    QCOMPARE(KorvoSettings::proxyConfigV1(servers()), kValidConfig);
    QVERIFY(KoaRegistrationRecord::load(servers(), true).regIP.isEmpty());
    QVERIFY(KoaRegistrationRecord::load(servers(), false).regIP.isEmpty());
    QVERIFY(!servers()->contains(QStringLiteral("koaUUID")));
    QVERIFY(m_private->serverModel()->needKOAProxyRestart());
    QVERIFY(m_ui.boxes.isEmpty());

    // The same configuration again changes nothing; an invalid one keeps
    // the stored one.
    m_private->serverModel()->setNeedKOAProxyRestart(false);
    m_private->updateKOAProxyConfig(77, kValidConfig, 1);
    QVERIFY(!m_private->serverModel()->needKOAProxyRestart());
    m_private->updateKOAProxyConfig(78, QStringLiteral("{not json"), 1);
    QCOMPARE(KorvoSettings::proxyConfigV1(servers()), kValidConfig);
    QVERIFY(!m_private->serverModel()->needKOAProxyRestart());
}

void tst_KorvoNetworkConfigKoa::koaDecisionAfterConfig_data()
{
    QTest::addColumn<bool>("policyForce");
    QTest::addColumn<bool>("enableProxy");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("startAsked");
    QTest::addColumn<bool>("forceAfter");

    // The proxy is not running in these rows: the stand-in tunnel is not up.
    QTest::newRow("nothing wanted") << false << false << QStringList() << false << false;
    QTest::newRow("enabled, not running: the login goes on with the notice")
        << false << true << QStringList{QStringLiteral("KOA_PROBLEM_WITH_CONFIG")} << false << false;
    QTest::newRow("forced by the policy: required, then started")
        << true << false << QStringList{QStringLiteral("KOA_FOA_ON")} << true << true;
}

void tst_KorvoNetworkConfigKoa::koaDecisionAfterConfig()
{
    QFETCH(bool, policyForce);
    QFETCH(bool, enableProxy);
    QFETCH(QStringList, boxes);
    QFETCH(bool, startAsked);
    QFETCH(bool, forceAfter);
    NEED_CLIENT_TYPE(1);
    wantKoa(enableProxy, false);
    KorvoRuntime::environmentMgr()->setForceKOA(policyForce);
    setInitialPending(false);
    setNoticeSuppressed(false);
    LogCapture log;
    m_private->finishNetworkConfig();
    QCOMPARE(m_ui.errorCodes(), boxes);
    QCOMPARE(log.contains("KOA::appKOAStartProxyOption"), startAsked);
    QCOMPARE(KorvoSettings::forceKOA(servers()), forceAfter);
    QCOMPARE(KorvoSettings::enableProxy(KorvoSettings::instance()), enableProxy || policyForce);
    // Without a start the login went on at once; with one it waits for the
    // proxy's report.
    QCOMPARE(m_ui.popupsHidden, startAsked ? 0 : 1);
}

void tst_KorvoNetworkConfigKoa::forcedFailureAnswersTheConfigurationStep()
{
    NEED_CLIENT_TYPE(1);
    setInitialPending(false);
    // A failed start with KOA forced shows the failure dialog answering the
    // configuration step, not the program's start-up.
    wantKoa(true, true);
    m_private->slotFinishNetworkConfig(false, true, true, false, QString());
    QCOMPARE(m_ui.errorCodes(), QStringList{QStringLiteral("KOA_ERROR")});
    m_ui.boxes.first().callback(0); // REFRESH
    LogCapture log;
    QTRY_VERIFY(log.contains("KOA::appKOAStartProxyOption"));
    // The invalid configuration is reported back to slotFinishNetworkConfig,
    // which shows the dialog again.
    QTRY_COMPARE(m_ui.boxes.size(), 2);
}

void tst_KorvoNetworkConfigKoa::koaDecisionWhileRunning_data()
{
    QTest::addColumn<bool>("policyForce");
    QTest::addColumn<bool>("needRestart");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<bool>("stillEnabled");

    QTest::newRow("no change: the login goes on") << false << false << true << QStringList() << false << true;
    QTest::newRow("changed configuration: restart")
        << false << true << true << QStringList{QStringLiteral("KOA_ADMIN_UPDATED_CONFIG")} << true << true;
    QTest::newRow("configuration removed: stop")
        << false << true << false << QStringList{QStringLiteral("KOA_DISABLED_ON_NETWORK")} << false << false;
    // Forced while running: no "required" notice, straight to the restart.
    QTest::newRow("forced while running") << true << true << true
                                          << QStringList{QStringLiteral("KOA_ADMIN_UPDATED_CONFIG")} << true << true;
}

void tst_KorvoNetworkConfigKoa::koaDecisionWhileRunning()
{
    QFETCH(bool, policyForce);
    QFETCH(bool, needRestart);
    QFETCH(bool, configured);
    QFETCH(QStringList, boxes);
    QFETCH(bool, restarted);
    QFETCH(bool, stillEnabled);
    NEED_CLIENT_TYPE(1);
    // The stand-in tunnel comes up, so the proxy runs.
    TunnelScript::reset();
    TunnelScript::setCodes({0});
    QVERIFY(KorvoRuntime::koaVendor()->startProxy(kGoodConfig));
    QVERIFY(KorvoRuntime::koaVendor()->isProxyReady());
    wantKoa(true, false, configured ? kGoodConfig : QString());
    KorvoRuntime::environmentMgr()->setForceKOA(policyForce);
    m_private->serverModel()->setNeedKOAProxyRestart(needRestart);
    LogCapture log;
    m_private->finishNetworkConfig();
    QCOMPARE(m_ui.errorCodes(), boxes);
    QCOMPARE(log.contains("KOA::appKOAStartProxyOption"), restarted);
    QCOMPARE(KorvoSettings::enableProxy(KorvoSettings::instance()), stillEnabled);
    QCOMPARE(TunnelScript::stopCalls() > 0, !boxes.isEmpty());
    KorvoRuntime::koaVendor()->stopProxy();
    TunnelScript::reset();
}

// ---------------------------------------------------------------------------
// KOA proxy control

void tst_KorvoNetworkConfigKoa::housekeepingChecksEveryTenthTick_data()
{
    QTest::addColumn<qint64>("primaryTtl");
    QTest::addColumn<qint64>("secondaryTtl");
    QTest::addColumn<int>("checks");
    QTest::addColumn<int>("swaps");
    QTest::addColumn<int>("freshRegistrations");

    const qint64 past = 1700000000;
    QTest::newRow("both valid: no action") << qint64(0) << qint64(0) << 0 << 0 << 0;
    // The swapped-in secondary is valid, so only the first check acts.
    QTest::newRow("primary expired: one swap") << past << qint64(0) << 1 << 1 << 0;
    QTest::newRow("both expired: a fresh registration each check") << past << past << 3 << 0 << 3;
}

void tst_KorvoNetworkConfigKoa::housekeepingChecksEveryTenthTick()
{
    QFETCH(qint64, primaryTtl);
    QFETCH(qint64, secondaryTtl);
    QFETCH(int, checks);
    QFETCH(int, swaps);
    QFETCH(int, freshRegistrations);
    NEED_CLIENT_TYPE(1);
    wantKoa(true, false);
    writeRecord(true, primaryTtl);
    writeRecord(false, secondaryTtl);
    LogCapture log;
    for (int tick = 1; tick <= 21; ++tick)
        QVERIFY(m_private->koaHousekeeping());
    QCOMPARE(log.count("Vendor Two time expired time to switch from primary to secondary"), checks);
    QCOMPARE(log.count("Swap happened from secondary to primary"), swaps);
    QCOMPARE(log.count("Both primary and secondary invalid"), freshRegistrations);
    if (swaps) {
        QCOMPARE(KoaRegistrationRecord::load(servers(), true).regIP, QStringLiteral("10.0.0.2"));
        QVERIFY(KoaRegistrationRecord::load(servers(), false).regIP.isEmpty());
        QCOMPARE(m_starts.size(), 1); // the proxy restarted on the swapped registration
    }

    // Not wanted: no counting, no check.
    wantKoa(false, false);
    QVERIFY(!m_private->koaHousekeeping());
}

void tst_KorvoNetworkConfigKoa::refetchRateLimit()
{
    NEED_CLIENT_TYPE(1);
    wantKoa(true, false);
    LogCapture log;
    for (int i = 1; i <= 9; ++i) {
        m_private->fetchKOARegInfo();
        m_now += 60;
    }
    QCOMPARE(log.count("KOA:: retryKOAProxy Tunnel in progress"), 9);
    QVERIFY(!log.contains("Hit the rate limit"));

    m_private->fetchKOARegInfo(); // the tenth within the hour
    QVERIFY(log.contains("KOA:: Hit the rate limit to request new regInfo for koaVendor"));
    QCOMPARE(log.count("KOA:: retryKOAProxy Tunnel in progress"), 9);
    // One retry is due when the window ends (540 s after its start here).
    const int dueMs = m_private->koaRefetchRetryDelayMs();
    QCOMPARE(dueMs, (3600 - 540) * 1000);

    // After the window a new one starts with count 1, and the pending retry
    // is dropped.
    m_now += 3600;
    m_private->fetchKOARegInfo();
    QCOMPARE(log.count("KOA:: retryKOAProxy Tunnel in progress"), 10);
    QCOMPARE(m_private->koaRefetchRetryDelayMs(), -1);
    for (int i = 0; i < 8; ++i)
        m_private->fetchKOARegInfo();
    QCOMPARE(log.count("Hit the rate limit"), 1);
}

void tst_KorvoNetworkConfigKoa::retryCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("again");
    QTest::addColumn<QString>("crashEvent");

    QTest::newRow("8: retried") << 8 << true << "8/KOA_ERROR";
    QTest::newRow("6: final") << 6 << false << "6/KOA_ERROR";
    QTest::newRow("12: retried, not reported") << 12 << true << "";
    QTest::newRow("2: final, not reported") << 2 << false << "";
}

void tst_KorvoNetworkConfigKoa::retryCodes()
{
    QFETCH(int, code);
    QFETCH(bool, again);
    QFETCH(QString, crashEvent);
    NEED_CLIENT_TYPE(1);
    wantKoa(true, false);
    writeRecord(true, 0);
    m_private->retryKOAProxy(false, false);
    QCOMPARE(m_starts.size(), 1);
    QVERIFY(!m_private->lastKoaRetrySucceeded());
    m_starts.first()->complete(false, code, QStringLiteral("tunnel said no"));
    QCOMPARE(m_private->koaRetryScheduled(), again);
    QCOMPARE(m_ui.crashEvents, crashEvent.isEmpty() ? QStringList() : QStringList{crashEvent});
    if (!again)
        return;
    // Failed retries back off: 5 s, then 10 s, ... up to the cap.
    QCOMPARE(m_private->m_koaRetryTimer.interval(), KorvoClientSdkPrivate::koaFirstRetryDelayMs);
    m_private->retryKOAProxy(false, false);
    m_starts.last()->complete(false, code, QString());
    QCOMPARE(m_private->m_koaRetryTimer.interval(), 2 * KorvoClientSdkPrivate::koaFirstRetryDelayMs);
    for (int i = 0; i < 12; ++i) {
        m_private->retryKOAProxy(false, false);
        m_starts.last()->complete(false, code, QString());
    }
    QCOMPARE(m_private->m_koaRetryTimer.interval(), KorvoClientSdkPrivate::koaMaxRetryDelayMs);
    // A success resets the back-off.
    m_private->retryKOAProxy(false, false);
    m_starts.last()->complete(true, 0, QString());
    QVERIFY(m_private->lastKoaRetrySucceeded());
    QCOMPARE(m_private->koaRetryDelayMs(), KorvoClientSdkPrivate::koaFirstRetryDelayMs);
}

void tst_KorvoNetworkConfigKoa::failureDialog_data()
{
    QTest::addColumn<bool>("enterprise");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("status");

    QTest::newRow("enterprise") << true << true << false << QStringList{"RESTART CONFIGURATION"} << "Unknown error.";
    QTest::newRow("configured, forced") << false << true << true << QStringList{"REFRESH", "RESET APP", "QUIT"}
                                        << "Unknown error.";
    QTest::newRow("configured") << false << true << false << QStringList{"REFRESH", "CONTINUE"} << "Unknown error.";
    QTest::newRow("no configuration, forced") << false << false << true << QStringList{"RESET APP", "QUIT"}
                                              << "Configuration from server is either invalid or empty.";
    QTest::newRow("no configuration") << false << false << false << QStringList{"CONTINUE"}
                                      << "Configuration from server is either invalid or empty.";
}

void tst_KorvoNetworkConfigKoa::failureDialog()
{
    QFETCH(bool, enterprise);
    QFETCH(bool, configured);
    QFETCH(bool, forced);
    QFETCH(QStringList, buttons);
    QFETCH(QString, status);
    NEED_CLIENT_TYPE(1);
    wantKoa(true, forced, configured ? kGoodConfig : QString());
    m_private->showKOAStartError(false, forced, false, QString(), nullptr, nullptr, enterprise);
    QCOMPARE(m_ui.boxes.size(), 1);
    QCOMPARE(m_ui.boxes.first().buttons, buttons);
    QVERIFY(m_ui.boxes.first().text.endsWith(QStringLiteral("<br><br><b>KOA Error:</b> ") + status));
    QCOMPARE(m_ui.boxes.first().details.value(QStringLiteral("errorCode")).toString(), QStringLiteral("KOA_ERROR"));
}

void tst_KorvoNetworkConfigKoa::failureDialogAnswers()
{
    NEED_CLIENT_TYPE(1);
    // CONTINUE without a session turns the proxy off and signs in again.
    wantKoa(true, false, QString());
    m_private->showKOAStartError(false, false, false, QStringLiteral("boom"), nullptr, nullptr, false);
    QVERIFY(m_ui.boxes.last().text.endsWith(QStringLiteral("boom")));
    m_ui.boxes.last().callback(0);
    QVERIFY(!KorvoSettings::enableProxy(KorvoSettings::instance()));
    QCOMPARE(m_private->applicationState(), 1); // INITIALIZED

    // The enterprise answer resets the settings and clears the three
    // network stores.
    wantKoa(true, false);
    KorvoSettings::setBaseUrl(m_private->bootstrapSettings(), QStringLiteral("https://a.example"));
    m_private->showKOAStartError(false, false, false, QString(), nullptr, nullptr, true);
    m_ui.boxes.last().callback(0);
    QVERIFY(servers()->allKeys().isEmpty());
    QVERIFY(m_private->bootstrapSettings()->allKeys().isEmpty());
    QVERIFY(!KorvoSettings::enableProxy(KorvoSettings::instance()));
}

void tst_KorvoNetworkConfigKoa::reconnectWatchdog()
{
    NEED_CLIENT_TYPE(1);
    wantKoa(true, false);
    writeRecord(true, 0);
    bool connected = false;
    m_private->setServerConnectedQuery([&connected] { return connected; });
    m_private->watchKOAConnection(false);
    QTimer *timer = m_private->koaReconnectTimer();
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), KorvoClientSdkPrivate::koaReconnectDelayMs);
    timer->setInterval(10);

    // The connection came back before the timer: no retry.
    timer->start();
    connected = true;
    QTRY_VERIFY(!timer->isActive());
    QTest::qWait(20);
    QCOMPARE(m_starts.size(), 0);

    // Still down: one retry per disconnection.
    connected = false;
    m_private->watchKOAConnection(false);
    QTRY_COMPARE(m_starts.size(), 1);
    m_private->watchKOAConnection(false);
    QVERIFY(!timer->isActive());
    m_private->watchKOAConnection(true);
    m_private->watchKOAConnection(false);
    QVERIFY(timer->isActive());
}

void tst_KorvoNetworkConfigKoa::sleepStopsAndWakeRetries()
{
    NEED_CLIENT_TYPE(1);
    wantKoa(true, false);
    writeRecord(true, 0);
    LogCapture log;
    m_private->slotClientSleepHandler(true);
    QVERIFY(log.contains(" Stopping the proxy going during sleep."));
    QCOMPARE(m_starts.size(), 0);
    m_private->slotClientSleepHandler(false);
    QCOMPARE(m_starts.size(), 1);

    // Not wanted: sleep and wake leave the proxy alone.
    wantKoa(false, false);
    log.clear();
    m_private->slotClientSleepHandler(true);
    m_private->slotClientSleepHandler(false);
    QVERIFY(!log.contains("Stopping the proxy"));
    QCOMPARE(m_starts.size(), 1);
}

void tst_KorvoNetworkConfigKoa::startupFailureDialog()
{
    NEED_CLIENT_TYPE(1);
    // A start-up whose proxy did not come up shows the failure dialog and
    // does not go on to sign in.
    wantKoa(true, false);
    m_private->logStateTransition(1);
    m_private->slotFinishInit(false, false, false, false, QStringLiteral("tunnel down"));
    QCOMPARE(m_ui.errorCodes(), QStringList{QStringLiteral("KOA_ERROR")});
    QCOMPARE(m_ui.boxes.first().buttons, (QStringList{QStringLiteral("REFRESH"), QStringLiteral("CONTINUE")}));
    // Without KOA wanted the start-up goes on.
    wantKoa(false, false);
    m_ui.clear();
    m_private->slotFinishInit(false, false, false, false, QString());
    QVERIFY(m_ui.boxes.isEmpty());
}

void tst_KorvoNetworkConfigKoa::networkInfoAndRefreshWithoutSession()
{
    NEED_CLIENT_TYPE(1);
    LogCapture log;
    // No session: nothing is fetched, and an unchanged network with an
    // older version sends nothing either.
    m_private->appRefreshNetworkConfig();
    QVERIFY(!log.contains("KOA:: updateKOAProxyConfig"));
    QVERIFY(!m_private->checkNetworkInfo(QString(), -1, false));
}

void tst_KorvoNetworkConfigKoa::laterConfigurationCompletesTheRelogin()
{
    NEED_CLIENT_TYPE(1);
    // A configuration fetched for a relogin of a running session completes
    // the relogin at once: no database load, no device sync.
    m_private->logStateTransition(KorvoApplicationState::RELOGIN_STARTED);
    m_private->finishNetworkConfig();
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::STARTED));
    // The first configuration after start-up goes on to the database load
    // instead, and only once.
    m_private->logStateTransition(KorvoApplicationState::RELOGIN_STARTED);
    setInitialPending(true);
    LogCapture log;
    m_private->finishNetworkConfig();
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::RELOGIN_STARTED));
    QVERIFY(!m_private->m_initialNetworkConfigPending);
    // The database service is logged out here and refuses the load; the
    // refused load is released and the session activated exactly once.
    QTRY_COMPARE(log.count("ERROR: Session is invalid/null."), 1);
    QTest::qWait(50);
    QCOMPARE(log.count("ERROR: Session is invalid/null."), 1);
}

void tst_KorvoNetworkConfigKoa::serverListSwitchesTheProxy()
{
    NEED_CLIENT_TYPE(1);
    // The user's switch in the server list starts the proxy through a fresh
    // registration; the failure comes back to the list, which reports it.
    wantKoa(true, false);
    LogCapture log;
    m_private->serverModel()->setProxy(true);
    QVERIFY(log.contains("KOA::appKOAStartProxyOption"));
    QTRY_VERIFY(!m_ui.boxes.isEmpty());
    // Off: the proxy stops (nothing runs here, so nothing to stop).
    m_private->serverModel()->setProxy(false);
    QVERIFY(!log.contains("KOA PROXY STOP: Not allocated"));
}

QTEST_MAIN(tst_KorvoNetworkConfigKoa)
#include "tst_KorvoNetworkConfigKoa.moc"
