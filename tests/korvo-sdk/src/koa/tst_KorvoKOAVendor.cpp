#include "TestNetServer.h"

#include "koa/KOAVendorRegistrationService.h"
#include "koa/KorvoKOAVendor.h"
#include "servers/KorvoServerCheckContext.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"
#include "transport/KorvoTaskService.h"

#include <TunnelScript.h>

#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

using KorvoCore::KOAVendorRegistrationService;
using KorvoCore::KorvoKOAVendor;
using KorvoCore::KorvoTaskService;
using KorvoCore::ProxyMgr;

// The KOA vendor over the tunnel stand-in: scripted result codes, and a real
// SOCKS5 relay in front of a private test network.
class tst_KorvoKOAVendor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void failedStartsRetryAndRefetch_data();
    void failedStartsRetryAndRefetch();
    void unreadableConfigurationIsRefused();
    void codeOneIsSuccessWithoutPort();
    void registrationAsksForReRegisterOnlyWhenNeeded();
    void vendorFolderIsTheOwnersAlone();
    void tunnelCarriesTheTraffic();
    void heartbeatCompletesWhileAStartBlocks();
    // Last: a lockup is terminal for the process.
    void lockupWedgesTheManager();

private:
    std::unique_ptr<KorvoKOAVendor> makeVendor();
    QString config() const { return QStringLiteral(R"({"groupKey":"gk-1","bootstrapMethod":2})"); }

    std::unique_ptr<SettingsTestEnv> m_env;
    std::unique_ptr<KorvoNetworkServers> m_servers;
    std::unique_ptr<TestNetServer> m_net;
};

void tst_KorvoKOAVendor::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY2(m_net->start(), "the local test network did not start");
}

void tst_KorvoKOAVendor::cleanupTestCase()
{
    m_net.reset();
    m_env.reset();
}

void tst_KorvoKOAVendor::init()
{
    TunnelScript::reset();
    m_servers = std::make_unique<KorvoNetworkServers>(KorvoSettingsStore::iniFile(m_env->dataFile("servers.ini")));
    KorvoSettings::setRegIP(m_servers.get(), QStringLiteral("203.0.113.5"), true);
    KorvoSettings::setRegPort(m_servers.get(), 7443, true);
}

void tst_KorvoKOAVendor::cleanup()
{
    m_servers.reset();
    QFile::remove(m_env->dataFile("servers.ini"));
    TunnelScript::reset();
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

std::unique_ptr<KorvoKOAVendor> tst_KorvoKOAVendor::makeVendor()
{
    return std::make_unique<KorvoKOAVendor>(m_env->data() + QLatin1Char('/'), m_servers.get());
}

void tst_KorvoKOAVendor::failedStartsRetryAndRefetch_data()
{
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QList<int>>("timeouts");
    QTest::addColumn<int>("refetches");
    const QList<int> growing{60000, 90000, 135000, 202500, 303750};
    QTest::newRow("2 five times") << QList<int>{2, 2, 2, 2, 2} << growing << 1;
    QTest::newRow("10 five times") << QList<int>{10, 10, 10, 10, 10} << growing << 0;
    QTest::newRow("7 then 6") << QList<int>{7, 6, 6, 6, 6} << growing << 1;
    QTest::newRow("3 at once") << QList<int>{3} << QList<int>{60000} << 1;
    QTest::newRow("11 at once") << QList<int>{11} << QList<int>{60000} << 1;
    QTest::newRow("12 explains only") << QList<int>{12} << QList<int>{60000} << 0;
    QTest::newRow("13 explains only") << QList<int>{13} << QList<int>{60000} << 0;
    QTest::newRow("unknown 42") << QList<int>{42} << QList<int>{60000} << 0;
}

void tst_KorvoKOAVendor::failedStartsRetryAndRefetch()
{
    QFETCH(QList<int>, codes);
    QFETCH(QList<int>, timeouts);
    QFETCH(int, refetches);
    TunnelScript::setCodes(codes);
    auto vendor = makeVendor();
    QSignalSpy refetch(vendor.get(), &ProxyMgr::signalRefetchRegInfo);
    QSignalSpy metric(vendor.get(), &KorvoKOAVendor::signalKoaStartTunnel);
    QVERIFY(!vendor->startProxy(config()));
    QCOMPARE(TunnelScript::startTimeouts(), timeouts);
    QCOMPARE(refetch.size(), refetches);
    QVERIFY(!vendor->isProxyReady());
    QCOMPARE(KorvoSettings::lastKOAErrorCode(m_servers.get()), codes.last());
    QCOMPARE(metric.size(), 1); // the attempt that was not retried
    QCOMPARE(metric.first().at(0).toBool(), false);
    QCOMPARE(metric.first().at(1).toInt(), codes.last());
    QCOMPARE(vendor->groupKey(), QStringLiteral("gk-1"));
    QCOMPARE(vendor->bootstrapMethod(), 2);
    QVERIFY(vendor->startConfiguration().isEmpty()); // emptied by the stop
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

void tst_KorvoKOAVendor::unreadableConfigurationIsRefused()
{
    auto vendor = makeVendor();
    QVERIFY(!vendor->startProxy(QStringLiteral("{not json")));
    QCOMPARE(vendor->errorText(), QStringLiteral("KOAVendor Invalid proxy configuration, aborting start proxy."));
    QVERIFY(TunnelScript::startTimeouts().isEmpty());
    QCOMPARE(vendor->statusCode(), -1);
}

void tst_KorvoKOAVendor::codeOneIsSuccessWithoutPort()
{
    TunnelScript::setCodes({1});
    auto vendor = makeVendor();
    LogCapture log;
    QVERIFY(vendor->startProxy(config()));
    QVERIFY(vendor->isProxyReady());
    QCOMPARE(vendor->socksProxyPort(), 0);
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    QVERIFY(log.contains("KOA:: Configure application proxy failed, invalid socks port, Port = "));
    // The first success starts the registration's usage clock.
    QVERIFY(KorvoSettings::hardExpiryTs(m_servers.get()) > QDateTime::currentSecsSinceEpoch() + 7775000);
    QCOMPARE(KorvoSettings::maxUsageTime(m_servers.get(), true), KorvoKOAVendor::defaultMaxUsageSeconds);
}

void tst_KorvoKOAVendor::registrationAsksForReRegisterOnlyWhenNeeded()
{
    TunnelScript::setCodes({1, 1, 1, 1});
    auto vendor = makeVendor();
    QVERIFY(vendor->startProxy(config())); // a new registration address
    QVERIFY(vendor->startProxy(config())); // the same one
    vendor->setForceRegistration(true);
    QVERIFY(vendor->startProxy(config())); // forced
    QVERIFY(!vendor->forceRegistration());
    // The registration service's mark is the one the start reads and clears.
    KOAVendorRegistrationService::setForceReRegister(true);
    QVERIFY(vendor->startProxy(config()));
    QVERIFY(!KOAVendorRegistrationService::forceReRegister());
    const QStringList sent = TunnelScript::startRegistrations();
    QCOMPARE(sent.size(), 4);
    QCOMPARE(QJsonDocument::fromJson(sent.at(3).toUtf8()).object().value("re_register").toBool(), true);
    const QJsonObject first = QJsonDocument::fromJson(sent.at(0).toUtf8()).object();
    QCOMPARE(first.value("ip").toString(), QStringLiteral("203.0.113.5"));
    QCOMPARE(first.value("port").toInt(), 7443);
    QCOMPARE(first.value("verbose").toBool(), true);
    QCOMPARE(first.value("re_register").toBool(), true);
    QVERIFY(!QJsonDocument::fromJson(sent.at(1).toUtf8()).object().contains("re_register"));
    QCOMPARE(QJsonDocument::fromJson(sent.at(2).toUtf8()).object().value("re_register").toBool(), true);
    QCOMPARE(KorvoSettings::lastSetRegIP(m_servers.get()), QStringLiteral("203.0.113.5"));
}

void tst_KorvoKOAVendor::vendorFolderIsTheOwnersAlone()
{
    // An old folder name is taken over.
    QDir(m_env->data()).mkpath("VendorTwo");
    QFile old(m_env->data() + "/VendorTwo/state");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QDir(m_env->data() + "/KOAVendor").removeRecursively();
    auto vendor = makeVendor();
    const QFileInfo folder(m_env->data() + "/KOAVendor");
    QVERIFY(folder.isDir());
    QVERIFY(QFile::exists(m_env->data() + "/KOAVendor/state"));
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                     | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(folder.permissions().testFlag(QFile::WriteOwner));
    vendor->clearVendorFiles();
    QVERIFY(!QFile::exists(m_env->data() + "/KOAVendor/state"));
}

void tst_KorvoKOAVendor::tunnelCarriesTheTraffic()
{
    const QUrl base(m_net->baseUrl());
    // Loopback hosts bypass the application proxy: use a name the relay knows.
    TunnelScript::setHostAlias(QStringLiteral("testnet.korvo.test"), QStringLiteral("127.0.0.1"));
    auto vendor = makeVendor();
    QVERIFY(vendor->startProxy(config()));
    QVERIFY(vendor->isConnected());
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QCOMPARE(proxy.type(), QNetworkProxy::Socks5Proxy);
    QCOMPARE(proxy.hostName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(int(proxy.port()), vendor->socksProxyPort());

    m_net->control({{"action", "reset_counts"}});
    KorvoTaskService service(3);
    emit service.signalLogin();
    QTRY_VERIFY(service.isLoggedIn());
    KorvoServerCheckContext check(QStringLiteral("http://testnet.korvo.test:%1/117/src").arg(base.port()), {});
    QSignalSpy done(&check, &KorvoServerCheckContext::signalRequestCompleted);
    QVERIFY(service.submitRequest(&check, false, 0));
    QTRY_COMPARE(done.size(), 1);
    QVERIFY2(check.passed(), qPrintable(check.errorText));
    QCOMPARE(TunnelScript::relayedConnections(), 1);
    const QJsonObject counts = m_net->control({{"action", "counts"}}).value("requests").toObject();
    QCOMPARE(counts.value("/heartbeat.php").toInt(), 1);
    emit service.signalLogout();
    QTRY_VERIFY(!service.isLoggedIn());

    QVERIFY(vendor->stopProxy());
    QCOMPARE(TunnelScript::stopCalls(), 1);
    QVERIFY(!vendor->isConnected());
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

void tst_KorvoKOAVendor::heartbeatCompletesWhileAStartBlocks()
{
    TunnelScript::setStartDelayMs(2500);
    TunnelScript::setCodes({3});
    auto vendor = makeVendor();
    QSignalSpy completed(vendor.get(), &KorvoKOAVendor::signalStartCompleted);
    QSignalSpy progress(vendor.get(), &KorvoKOAVendor::signalTunnelStartInProgress);
    QVERIFY(vendor->startProxyInBackground(config()));
    QVERIFY(!vendor->startProxyInBackground(config())); // one at a time

    KorvoTaskService service(3);
    emit service.signalLogin();
    QTRY_VERIFY(service.isLoggedIn());
    KorvoServerCheckContext check(m_net->baseUrl(), {});
    QSignalSpy done(&check, &KorvoServerCheckContext::signalRequestCompleted);
    QVERIFY(service.submitRequest(&check, false, 0));
    QTRY_COMPARE(done.size(), 1);
    QVERIFY(check.passed());
    QVERIFY(vendor->isStarting()); // the tunnel start still blocks its own thread
    QCOMPARE(completed.size(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 10000);
    QCOMPARE(completed.first().at(0).toBool(), false);
    QVERIFY(!vendor->isStarting());
    QCOMPARE(progress.size(), 2);
    emit service.signalLogout();
    QTRY_VERIFY(!service.isLoggedIn());
}

void tst_KorvoKOAVendor::lockupWedgesTheManager()
{
    TunnelScript::setCodes({0});
    TunnelScript::setStartLogLines({QStringLiteral("Watchdog detected thread lockup in worker 3"),
                                    QStringLiteral("Critical: Detected stuck thread 7")});
    auto vendor = makeVendor();
    QSignalSpy metric(vendor.get(), &KorvoKOAVendor::signalKoaStartTunnel);
    LogCapture log;
    QVERIFY(vendor->startProxy(config()));
    QVERIFY(KorvoKOAVendor::isWedged());
    QCOMPARE(log.count("Suppressing further KOA proxy start/stop calls"), 1); // the second report is quiet
    QCOMPARE(metric.size(), 2);
    QCOMPARE(metric.at(0), QVariantList({false, 9000, quint64(0)}));

    QVERIFY(!vendor->startProxy(config()));
    QCOMPARE(TunnelScript::startTimeouts().size(), 1); // no second call into the library
    QCOMPARE(vendor->errorText(), QStringLiteral("KOAVendor is in a known-wedged state, refusing to start proxy."));
    QVERIFY(!vendor->isProxyReady());
    QVERIFY(vendor->stopProxy());
    QCOMPARE(TunnelScript::stopCalls(), 0);
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

QTEST_GUILESS_MAIN(tst_KorvoKOAVendor)
#include "tst_KorvoKOAVendor.moc"
