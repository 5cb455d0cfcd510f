#include "FakeServerHost.h"
#include "KoaPreferences.h"

#include "servers/KorvoServerCheckContext.h"
#include "servers/KorvoServerModel.h"
#include "settings/KorvoSettings.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kPem = QStringLiteral(
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBhTCCASugAwIBAgIUYlr/J1zqNdouHP73dVkmgVleBFgwCgYIKoZIzj0EAwIw\n"
    "FzEVMBMGA1UEAwwMc2VydmVycy50ZXN0MCAXDTI2MTIxNzA4NDYxNFoYDzIxMjYx\n"
    "MTIzMDg0NjE0WjAXMRUwEwYDVQQDDAxzZXJ2ZXJzLnRlc3QwWTATBgcqhkjOPQIB\n"
    "BggqhkjOPQMBBwNCAAQ4FqOsj65UecVpXy6zDVa7tVKtmubSQCkdsjJ0Am+kCs3Z\n"
    "wlxHr1eUQG2HO/9tNj9hdEM9Zk9dNfJ+M5y1pqPao1MwUTAdBgNVHQ4EFgQUxvq3\n"
    "+0DEiJ9BKshABExtxeZgQygwHwYDVR0jBBgwFoAUxvq3+0DEiJ9BKshABExtxeZg\n"
    "QygwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiEA/qpWNSXjKmFX\n"
    "5RC0ZBTsQR8ZNbcWX0J9Oj0E9hrGZXMCIH6TSVo3KbmIC4FFS2Ow88xfS0DxhmhN\n"
    "U62sxWQbzTA0\n"
    "-----END CERTIFICATE-----");

QStringList hostsOf(const KorvoServerModel &model)
{
    QStringList hosts;
    for (int row = 0; row < model.rowCount(); ++row)
        hosts << model.data(model.index(row), KorvoServerModel::HostRole).toString();
    return hosts;
}

} // namespace

class tst_KorvoServerModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modelStaysConsistentThroughListChanges();
    void rolesAnswerTheirValues();
    void setServersKeepsOneItemPerHost_data();
    void setServersKeepsOneItemPerHost();
    void emptyListEmptiesWithoutHostChange();
    void randomServerAvoidsTheCurrentOne_data();
    void randomServerAvoidsTheCurrentOne();
    void selectServerPutsTheSchemeInFront_data();
    void selectServerPutsTheSchemeInFront();
    void configuredItemCarriesItsOwnPins();
    void selectCertTakesOnlyAValidCertificate_data();
    void selectCertTakesOnlyAValidCertificate();
    void healthCheckReportsItsOutcome_data();
    void healthCheckReportsItsOutcome();
    void healthCheckRefusalsSendNothing_data();
    void healthCheckRefusalsSendNothing();
    void koaSwitchHoldsTheCheckUntilTheProxyIsReady_data();
    void koaSwitchHoldsTheCheckUntilTheProxyIsReady();
    void forceServerMarksTheHostAvailable();
    void koaProxyProperties();
    void failedProxyStartShowsTheMessage_data();
    void failedProxyStartShowsTheMessage();
    void withoutSdkNothingHappens();

private:
    std::unique_ptr<SettingsTestEnv> m_env;
    std::unique_ptr<FakeServerHost> m_host;
    std::unique_ptr<KorvoServerModel> m_model;

    void setCurrent(const QString &host) { KorvoSettings::setBaseUrl(m_host->bootstrapStore(), host); }
    KorvoServerCheckContext *lastCheck() const
    {
        return m_host->kept.isEmpty() ? nullptr : qobject_cast<KorvoServerCheckContext *>(m_host->kept.last().data());
    }
};

void tst_KorvoServerModel::init()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
    m_host = std::make_unique<FakeServerHost>();
    m_model = std::make_unique<KorvoServerModel>(m_host.get());
}

void tst_KorvoServerModel::cleanup()
{
    m_model.reset();
    for (const auto &context : std::as_const(m_host->kept))
        delete context.data();
    m_host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_env.reset();
}

void tst_KorvoServerModel::modelStaysConsistentThroughListChanges()
{
    QAbstractItemModelTester tester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    setCurrent(QStringLiteral("https://b.example"));
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);

    m_model->setServers({"https://a.example", "https://b.example", "https://c.example"});
    QCOMPARE(inserted.size(), 1); // one insertion for the whole list
    QCOMPARE(m_model->count(), 3);
    QVERIFY(m_model->findServer("https://b.example")->configured());

    m_model->configureServer("https://c.example");
    QCOMPARE(changed.size(), 2); // the old row cleared, the new one set
    QVERIFY(!m_model->findServer("https://b.example")->configured());
    QVERIFY(m_model->findServer("https://c.example")->configured());

    m_model->addServer("https://d.example", KorvoServerItem::AVAILABLE, false, true);
    QCOMPARE(hostsOf(*m_model), QStringList({"https://a.example", "https://b.example", "https://c.example",
                                             "https://d.example"}));

    QSignalSpy count(m_model.get(), &KorvoServerModel::countChanged);
    m_model->removeAllServers();
    QCOMPARE(m_model->count(), 0);
    QCOMPARE(count.size(), 1);
    m_model->removeAllServers(); // already empty: no signal
    QCOMPARE(count.size(), 1);
}

void tst_KorvoServerModel::rolesAnswerTheirValues()
{
    m_model->addServer("https://a.example", KorvoServerItem::UNAVAILABLE, true, true);
    const QModelIndex row = m_model->index(0);
    QCOMPARE(m_model->data(row, 257).toString(), QStringLiteral("https://a.example"));
    QCOMPARE(m_model->data(row, 258).toInt(), int(KorvoServerItem::UNAVAILABLE));
    QCOMPARE(m_model->data(row, 259).toBool(), true);
    QCOMPARE(m_model->data(row, 260).toString(), QStringLiteral("https://a.example"));
    QVERIFY(!m_model->data(row, Qt::DisplayRole).isValid());
    QVERIFY(!m_model->data(m_model->index(1), 257).isValid());
    const QHash<int, QByteArray> names = m_model->roleNames();
    QCOMPARE(names.value(257), QByteArray("host"));
    QCOMPARE(names.value(258), QByteArray("status"));
    QCOMPARE(names.value(259), QByteArray("configured"));
}

void tst_KorvoServerModel::setServersKeepsOneItemPerHost_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QStringList>("hosts");
    QTest::newRow("with and without :443") << QStringList{"https://a.example:443", "https://a.example"}
                                           << QStringList{"https://a.example"};
    QTest::newRow("other port kept") << QStringList{"https://a.example:8443", "https://a.example"}
                                     << QStringList{"https://a.example:8443", "https://a.example"};
    QTest::newRow("empty entries skipped") << QStringList{"", "https://a.example", ""}
                                           << QStringList{"https://a.example"};
    QTest::newRow("order kept") << QStringList{"https://z.example", "https://a.example", "https://z.example:443"}
                                << QStringList{"https://z.example", "https://a.example"};
}

void tst_KorvoServerModel::setServersKeepsOneItemPerHost()
{
    QFETCH(QStringList, list);
    QFETCH(QStringList, hosts);
    QAbstractItemModelTester tester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_model->setServers({"https://old.example"});
    m_model->setServers(list);
    QCOMPARE(hostsOf(*m_model), hosts);
}

void tst_KorvoServerModel::emptyListEmptiesWithoutHostChange()
{
    m_model->setServers({"https://a.example"});
    QSignalSpy host(m_model.get(), &KorvoServerModel::currentHostChanged);
    QSignalSpy count(m_model.get(), &KorvoServerModel::countChanged);
    m_model->setServers({});
    QCOMPARE(m_model->count(), 0);
    QCOMPARE(count.size(), 1);
    QCOMPARE(host.size(), 0);
}

void tst_KorvoServerModel::randomServerAvoidsTheCurrentOne_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QStringList>("allowed");
    QTest::newRow("no items") << QStringList{} << QStringList{""};
    QTest::newRow("one item, the current one") << QStringList{"https://cur.example"}
                                               << QStringList{"https://cur.example"};
    QTest::newRow("two items") << QStringList{"https://cur.example", "https://b.example"}
                               << QStringList{"https://b.example"};
    QTest::newRow("three items") << QStringList{"https://a.example", "https://cur.example", "https://b.example"}
                                 << QStringList{"https://a.example", "https://b.example"};
}

void tst_KorvoServerModel::randomServerAvoidsTheCurrentOne()
{
    QFETCH(QStringList, list);
    QFETCH(QStringList, allowed);
    setCurrent(QStringLiteral("https://cur.example"));
    m_model->setServers(list);
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString pick = m_model->getRandomServer();
        QVERIFY2(allowed.contains(pick), qPrintable(pick));
        seen.insert(pick);
    }
    QCOMPARE(seen.size(), allowed.size()); // every other host comes up
}

void tst_KorvoServerModel::selectServerPutsTheSchemeInFront_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: refused, nothing changes
    QTest::newRow("bare host") << "chat.example" << "https://chat.example";
    QTest::newRow("https") << "https://chat.example" << "https://chat.example";
    QTest::newRow("upper-case scheme") << "HTTPS://chat.example" << "https://chat.example";
    QTest::newRow("mixed-case scheme") << "Https://chat.example" << "https://chat.example";
    QTest::newRow("http refused") << "http://chat.example" << "";
    QTest::newRow("ftp refused") << "ftp://chat.example" << "";
    QTest::newRow("empty refused") << "" << "";
    QTest::newRow("blank refused") << "   " << "";
}

void tst_KorvoServerModel::selectServerPutsTheSchemeInFront()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    setCurrent(QStringLiteral("https://before.example"));
    QSignalSpy host(m_model.get(), &KorvoServerModel::currentHostChanged);
    m_model->selectServer(typed, false, false);
    if (stored.isEmpty()) {
        QCOMPARE(m_model->currentHost(), QStringLiteral("https://before.example"));
        QCOMPARE(host.size(), 0);
        QCOMPARE(m_host->submitted, 0);
        return;
    }
    QCOMPARE(m_model->currentHost(), stored);
    QCOMPARE(m_host->bootstrap->value("baseURL").toString(), stored + "/117/src");
    QCOMPARE(host.size(), 1);
    QCOMPARE(m_host->submitted, 1); // the health check follows
    QCOMPARE(lastCheck()->host, stored + "/117/src");
}

void tst_KorvoServerModel::configuredItemCarriesItsOwnPins()
{
    // The current server's pins stay with its item; another server takes
    // the server-list pins when it becomes current.
    KorvoSettings::setCerts(m_host->bootstrapStore(), {kPem});
    KorvoSettings::setCerts(m_host->serverListStore(), {QStringLiteral("LIST-PIN")});
    setCurrent(QStringLiteral("https://a.example"));
    m_model->setServers({"https://a.example", "https://b.example"});
    QCOMPARE(m_model->findServer("https://a.example")->certificates(), QStringList{kPem});
    QVERIFY(m_model->findServer("https://b.example")->certificates().isEmpty());

    QSignalSpy reload(m_model.get(), &KorvoServerModel::signalReloadNetworkConfigRequested);
    m_model->changeServer("https://b.example", true);
    QCOMPARE(KorvoSettings::certs(m_host->bootstrapStore()), QStringList{"LIST-PIN"});
    QCOMPARE(reload.size(), 1);
    m_model->changeServer("https://a.example", false);
    QCOMPARE(KorvoSettings::certs(m_host->bootstrapStore()), QStringList{kPem});
    QCOMPARE(reload.size(), 1);
}

void tst_KorvoServerModel::selectCertTakesOnlyAValidCertificate_data()
{
    QTest::addColumn<QString>("cert");
    QTest::addColumn<bool>("taken");
    QTest::newRow("PEM") << kPem << true;
    QString body = kPem;
    body.remove("-----BEGIN CERTIFICATE-----\n").remove("\n-----END CERTIFICATE-----");
    QTest::newRow("body without markers") << body << true;
    QTest::newRow("garbage") << "not a certificate" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_KorvoServerModel::selectCertTakesOnlyAValidCertificate()
{
    QFETCH(QString, cert);
    QFETCH(bool, taken);
    setCurrent(QStringLiteral("https://a.example"));
    KorvoSettings::setCerts(m_host->bootstrapStore(), {QStringLiteral("OLD")});
    QCOMPARE(m_model->selectCert(cert, true), taken);
    if (taken) {
        QCOMPARE(KorvoSettings::certs(m_host->bootstrapStore()), QStringList{cert});
        QCOMPARE(m_host->submitted, 1);
    } else {
        QCOMPARE(KorvoSettings::certs(m_host->bootstrapStore()), QStringList{"OLD"});
        QVERIFY(KorvoSettings::certs(m_host->serverListStore()).isEmpty());
        QCOMPARE(m_host->submitted, 0);
    }
}

void tst_KorvoServerModel::healthCheckReportsItsOutcome_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<int>("status");
    QTest::newRow("pass") << 0 << 1 << false << int(KorvoServerItem::AVAILABLE);
    QTest::newRow("http failure") << -3 << 1 << false << int(KorvoServerItem::UNAVAILABLE);
    QTest::newRow("network failure") << -100 << 1 << false << int(KorvoServerItem::UNAVAILABLE);
    QTest::newRow("result not 1") << 0 << 0 << false << int(KorvoServerItem::UNAVAILABLE);
    QTest::newRow("failure still resets") << -3 << 1 << true << int(KorvoServerItem::UNAVAILABLE);
    QTest::newRow("pass resets") << 0 << 1 << true << int(KorvoServerItem::AVAILABLE);
}

void tst_KorvoServerModel::healthCheckReportsItsOutcome()
{
    QFETCH(int, apiStatus);
    QFETCH(int, result);
    QFETCH(bool, reset);
    QFETCH(int, status);
    setCurrent(QStringLiteral("https://a.example"));
    KorvoSettings::setCerts(m_host->bootstrapStore(), {kPem});
    QSignalSpy connected(m_model.get(), &KorvoServerModel::signalServerConnected);
    QSignalSpy restart(m_model.get(), &KorvoServerModel::signalRestartServicesRequested);
    QSignalSpy reload(m_model.get(), &KorvoServerModel::signalReloadNetworkConfigRequested);
    QSignalSpy refresh(m_model.get(), &KorvoServerModel::signalSettingsRefreshRequested);

    m_model->healthCheck(reset, true);
    KorvoServerCheckContext *check = lastCheck();
    QVERIFY(check);
    QCOMPARE(check->host, QStringLiteral("https://a.example/117/src"));
    QCOMPARE(check->certificates, QStringList{kPem});
    QPointer<KorvoServerCheckContext> watched(check);
    check->apiStatus = apiStatus;
    check->result = result;
    emit check->signalRequestCompleted(check);
    QTRY_COMPARE(int(m_model->currentHostStatus()), status); // queued
    QCOMPARE(connected.size(), 1);
    QCOMPARE(connected.first().first().toBool(), status == KorvoServerItem::AVAILABLE);
    QCOMPARE(restart.size(), reset ? 1 : 0);
    QCOMPARE(reload.size(), reset ? 1 : 0);
    QCOMPARE(refresh.size(), reset ? 1 : 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!watched); // released
}

void tst_KorvoServerModel::healthCheckRefusalsSendNothing_data()
{
    QTest::addColumn<int>("gate");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("logged");
    QTest::newRow("session closing") << int(KorvoServerHost::CheckGate::SessionClosing) << "https://a.example"
                                     << "SERVER CHECK: application session closing, aborting request.";
    QTest::newRow("quitting") << int(KorvoServerHost::CheckGate::Quitting) << "https://a.example"
                              << "SERVER CHECK: application close, aborting request.";
    QTest::newRow("no current host") << int(KorvoServerHost::CheckGate::Open) << ""
                                     << "SERVER CHECK: Skipping check";
}

void tst_KorvoServerModel::healthCheckRefusalsSendNothing()
{
    QFETCH(int, gate);
    QFETCH(QString, host);
    QFETCH(QString, logged);
    m_host->gate = KorvoServerHost::CheckGate(gate);
    if (!host.isEmpty())
        setCurrent(host);
    QSignalSpy status(m_model.get(), &KorvoServerModel::currentHostStatusChanged);
    LogCapture log;
    m_model->healthCheck(true, true);
    QCOMPARE(m_host->submitted, 0);
    QCOMPARE(status.size(), 0);
    QVERIFY2(log.contains(logged), qPrintable(log.lines().join(QLatin1Char(10))));
}

void tst_KorvoServerModel::koaSwitchHoldsTheCheckUntilTheProxyIsReady_data()
{
    QTest::addColumn<bool>("vendor");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<int>("sent");
    QTest::newRow("no vendor yet") << false << false << 0;
    QTest::newRow("vendor, proxy not ready") << true << false << 0;
    QTest::newRow("proxy ready") << true << true << 1;
}

void tst_KorvoServerModel::koaSwitchHoldsTheCheckUntilTheProxyIsReady()
{
    QFETCH(bool, vendor);
    QFETCH(bool, ready);
    QFETCH(int, sent);
    KoaPreferences koa;
    QVERIFY(koa.preferences->isEnableKOAProxy());
    m_host->prefs = koa.preferences.get();
    m_host->vendor = vendor;
    m_host->proxyReady = ready;
    setCurrent(QStringLiteral("https://a.example"));
    QSignalSpy status(m_model.get(), &KorvoServerModel::currentHostStatusChanged);
    LogCapture log;
    m_model->healthCheck(true, true);
    QCOMPARE(m_host->submitted, sent);
    QCOMPARE(log.contains("SERVER CHECK: aborted until KOA proxy is fully configured."), sent == 0);
    QCOMPARE(status.size(), 0);
    m_host->prefs = nullptr;
}

void tst_KorvoServerModel::forceServerMarksTheHostAvailable()
{
    KorvoSettings::setCerts(m_host->serverListStore(), {QStringLiteral("LIST-PIN")});
    m_model->setServers({"https://a.example", "https://b.example"});
    QSignalSpy restart(m_model.get(), &KorvoServerModel::signalRestartServicesRequested);
    QSignalSpy reload(m_model.get(), &KorvoServerModel::signalReloadNetworkConfigRequested);
    QSignalSpy connected(m_model.get(), &KorvoServerModel::signalServerConnected);
    QSignalSpy refresh(m_model.get(), &KorvoServerModel::signalSettingsRefreshRequested);
    m_model->forceServer("https://b.example");
    QCOMPARE(m_model->currentHost(), QStringLiteral("https://b.example"));
    QCOMPARE(m_model->currentHostStatus(), KorvoServerItem::AVAILABLE);
    QVERIFY(m_model->findServer("https://b.example")->configured());
    QCOMPARE(KorvoSettings::certs(m_host->bootstrapStore()), QStringList{"LIST-PIN"});
    QCOMPARE(restart.size(), 1);
    QCOMPARE(reload.size(), 1);
    QCOMPARE(connected.size(), 1);
    QCOMPARE(refresh.size(), 1);

    // A change of server starts over as unknown; an empty host changes nothing.
    m_model->changeServer("https://a.example", false);
    QCOMPARE(m_model->currentHostStatus(), KorvoServerItem::UNKNOWN_STATUS);
    LogCapture log;
    m_model->changeServer(QString(), false);
    QCOMPARE(m_model->currentHost(), QStringLiteral("https://a.example"));
    QVERIFY(log.contains("NETWORK SERVER MODEL: Error, empty host provided"));
}

void tst_KorvoServerModel::koaProxyProperties()
{
    QVERIFY(!m_model->isKOAProxyConfigured());
    QSignalSpy configured(m_model.get(), &KorvoServerModel::isKOAProxyConfiguredChanged);
    QSignalSpy restart(m_model.get(), &KorvoServerModel::needKOAProxyRestartChanged);
    QVERIFY(m_model->setProperty("isKOAProxyConfigured", true));
    QCOMPARE(configured.size(), 1);
    QVERIFY(!m_model->isKOAProxyConfigured()); // the value stays

    m_model->setNeedKOAProxyRestart(true);
    QVERIFY(m_model->needKOAProxyRestart());
    QCOMPARE(restart.size(), 1);
    QCOMPARE(configured.size(), 2);
    m_model->onProxyChanged(true, false);
    QVERIFY(!m_model->needKOAProxyRestart());
    QCOMPARE(m_host->submitted, 0);

    QSignalSpy start(m_model.get(), &KorvoServerModel::signalStartProxyRequested);
    QSignalSpy stop(m_model.get(), &KorvoServerModel::signalStopProxyRequested);
    m_model->setProxy(true, true);
    QCOMPARE(start.size(), 1);
    QCOMPARE(start.first(), QVariantList({true, true, true}));
    m_model->setProxy(false);
    QCOMPARE(stop.size(), 1);
}

void tst_KorvoServerModel::failedProxyStartShowsTheMessage_data()
{
    QTest::addColumn<QString>("proxyConfig");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("message");
    const QString head = "Korvo Open Access could not be started";
    const QString tail = "If problem persists, contact your administrator. <br><br><b>KOA Error:</b> ";
    QTest::newRow("configured, with text") << "cfg" << "Tunnel refused."
        << head + ", you may try renabling at a later time. " + tail + "Tunnel refused.";
    QTest::newRow("configured, no text") << "cfg" << ""
        << head + ", you may try renabling at a later time. " + tail + "Unknown error.";
    QTest::newRow("not configured") << "" << "" << head + ". " + tail + "Proxy configuration is empty.";
}

void tst_KorvoServerModel::failedProxyStartShowsTheMessage()
{
    QFETCH(QString, proxyConfig);
    QFETCH(QString, statusText);
    QFETCH(QString, message);
    if (!proxyConfig.isEmpty())
        m_host->servers->setValue("proxycfgV1", proxyConfig);
    QSignalSpy hide(m_model.get(), &KorvoServerModel::signalHidePopupRequested);
    QSignalSpy box(m_model.get(), &KorvoServerModel::signalMessageBoxRequested);

    m_model->slotProxyStartCompleted(true, false, true, true, QString());
    QCOMPARE(hide.size(), 1);
    QCOMPARE(box.size(), 0); // started: nothing to show

    m_model->slotProxyStartCompleted(true, false, true, false, statusText);
    QCOMPARE(box.size(), 1);
    const QVariantList args = box.first();
    QCOMPARE(args.at(0).toString(), message);
    QCOMPARE(args.at(1).toString(), QStringLiteral("Korvo Open Access Status"));
    QCOMPARE(args.at(2).toStringList(), QStringList{"OK"});
    QCOMPARE(args.at(3).toBool(), true);
    const QJsonObject error = args.at(4).toJsonObject();
    QCOMPARE(error.value("errorCode").toString(), QStringLiteral("KOA_PROXY_NOT_STARTED"));
    QString plain = message;
    plain.replace("<br><br><b>KOA Error:</b>", "KOA Error:");
    QCOMPARE(error.value("message").toString(), plain);
    QCOMPARE(error.value("forceDialog").toBool(), true);
}

void tst_KorvoServerModel::withoutSdkNothingHappens()
{
    KorvoServerModel model(nullptr);
    QSignalSpy box(&model, &KorvoServerModel::signalMessageBoxRequested);
    QSignalSpy start(&model, &KorvoServerModel::signalStartProxyRequested);
    QVERIFY(!model.selectCert(kPem, true));
    model.healthCheck(true, true);
    model.setProxy(true);
    model.slotProxyStartCompleted(true, false, true, false, "x");
    QVERIFY(!model.isKOAProxyConfigured());
    QCOMPARE(box.size(), 0);
    QCOMPARE(start.size(), 0);
}

QTEST_GUILESS_MAIN(tst_KorvoServerModel)
#include "tst_KorvoServerModel.moc"
