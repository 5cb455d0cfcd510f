#include "koa/KOAVendorRegistrationService.h"
#include "koa/KoaRegistrationHost.h"
#include "process/KorvoLog.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "support/FakeKeyStorage.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"
#include "transport/KorvoTaskService.h"
#include "transport/UvoCloudHosts.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace KorvoCore;

namespace {

const QString kBucket = QStringLiteral("koa-bucket");
const QString kRegion = QStringLiteral("eu-test-1");
const QString kKeyId = QStringLiteral("AKIDKOATEST01");
const QString kSecret = QStringLiteral("koa-secret-access-key-01");
const QString kRegions = QStringLiteral("EU,US");

// The client runtime as the registration service sees it.
class FakeRegistrationHost : public KoaRegistrationHost
{
public:
    QSettings *serverListStore() const override { return servers; }
    QSettings *mainStore() const override { return nullptr; }
    bool submitRequest(KorvoRequestContext *context) override
    {
        ++submitted;
        return service && service->submitRequest(context, false, 0);
    }
    QString platformText() const override { return QStringLiteral("Windows"); }
    QString clientInfo() const override { return QStringLiteral("test-client"); }
    QString applicationVersion() const override { return QStringLiteral("9.8.7"); }

    QSettings *servers = nullptr;
    KorvoTaskService *service = nullptr;
    int submitted = 0;
};

QJsonObject entry(const QString &ip, int port = 7443, const QString &token = QStringLiteral("cloud-token-value"))
{
    return {{"ip", ip},
            {"port", port},
            {"expiryTime", QDateTime::currentSecsSinceEpoch() + 3600},
            {"maxUsageTime", 1000},
            {"cloudToken", token}};
}

QByteArray results(const QJsonArray &servers)
{
    return QJsonDocument(QJsonObject{{"koa", QJsonObject{{"preRegistrationServers", servers}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// The registration service against the object-store stub of a private test
// network over TLS: reads, writes and polls, refusals, drops and bad replies.
class tst_KOAVendorRegistrationService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void recordUsability_data();
    void recordUsability();
    void extractConfig_data();
    void extractConfig();
    void usableRecordsSendNothing();
    void usableSecondaryIsPromoted();
    void readsThePreRegistrationObject();
    void writesARequestAndPollsItsResults();
    void customerIdPrefixesBothKeys();
    void storeRefusals_data();
    void storeRefusals();
    void badResults_data();
    void badResults();
    void answeredPollFailuresEndInOneForcedRequest();
    void sameAddressFailsThePoll();
    void droppedPutsEndWithinTheBound();
    void unansweredPollsDoNotUseUpRetriesButAreBounded();
    void unsubmittedRequestCompletesWithFailure();
    void clearVendorFilesEmptiesTheFolder();

private:
    QJsonObject store(const QString &action, QJsonObject fields = {});
    QJsonArray storeRequests(const QString &method = QString());
    void configure(const QString &customerId = QString(), int bootstrapMethod = 1);
    std::unique_ptr<KOAVendorRegistrationService> makeService();
    bool run(KOAVendorRegistrationService &service, const std::function<void()> &start, int timeoutMs = 15000);
    void fastLimits(int maxPutRepeats = 5, int maxUnansweredPolls = 10);
    void saveUsable(bool primary, const QString &ip);

    QTemporaryDir m_netData;
    QProcess m_server;
    QString m_origin;
    std::unique_ptr<SettingsTestEnv> m_env;
    std::unique_ptr<KorvoTaskService> m_service;
    std::unique_ptr<KorvoNetworkServers> m_servers;
    FakeRegistrationHost m_host;
};

void tst_KOAVendorRegistrationService::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoKeyStorage::setInstance(new FakeKeyStorage);
    const QString urlFile = m_netData.filePath("url");
    m_server.setProcessChannelMode(QProcess::ForwardedChannels);
    m_server.start("/usr/bin/python3", {QStringLiteral(KORVO_SOURCE_DIR "/tests/testnet/server.py"), "--data",
                                        m_netData.filePath("data"), "--keys", QStringLiteral(KORVO_TESTNET_KEY_DIR),
                                        "--tls", "--url-file", urlFile});
    QVERIFY(m_server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(urlFile), 60000);
    QTest::qWait(100);
    QFile url(urlFile);
    QVERIFY(url.open(QIODevice::ReadOnly));
    const QUrl base(QString::fromUtf8(url.readAll()).trimmed());
    QCOMPARE(base.scheme(), QStringLiteral("https"));
    m_origin = base.adjusted(QUrl::RemovePath).toString();
    // The store's certificate is trusted like a public one.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(m_netData.filePath("data/tls_cert.pem")));
    QSslConfiguration::setDefaultConfiguration(tls);
    UvoCloudHosts hosts;
    hosts.objectStoreHost = QStringLiteral("127.0.0.1:%1").arg(base.port());
    UvoCloudHosts::setCurrent(hosts);
}

void tst_KOAVendorRegistrationService::cleanupTestCase()
{
    m_server.terminate();
    if (!m_server.waitForFinished(10000))
        m_server.kill();
    UvoCloudHosts::setCurrent(UvoCloudHosts());
    KorvoKeyStorage::setInstance(nullptr);
    m_env.reset();
}

void tst_KOAVendorRegistrationService::init()
{
    KOAVendorRegistrationService::resetSharedState();
    KOAVendorRegistrationService::setLimits({});
    store("reset");
    store("configure", {{"credentials", QJsonObject{{kKeyId, kSecret}}}, {"buckets", QJsonObject{{kBucket, kRegion}}}});
    m_servers = std::make_unique<KorvoNetworkServers>(KorvoSettingsStore::iniFile(m_env->dataFile("servers.ini")));
    KorvoSettings::setEnvKOARegions(m_servers.get(), kRegions);
    m_service = std::make_unique<KorvoTaskService>(3);
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());
    m_host.servers = m_servers.get();
    m_host.service = m_service.get();
    m_host.submitted = 0;
}

void tst_KOAVendorRegistrationService::cleanup()
{
    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_service.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_servers.reset();
    QFile::remove(m_env->dataFile("servers.ini"));
    KOAVendorRegistrationService::setLimits({});
}

QJsonObject tst_KOAVendorRegistrationService::store(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    QNetworkAccessManager manager;
    QNetworkRequest post(QUrl(m_origin + QStringLiteral("/testnet/objectstore")));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = manager.post(post, QJsonDocument(fields).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    if (!answer.value("ok").toBool())
        qWarning() << "object store control" << action << "failed:" << answer;
    return answer;
}

QJsonArray tst_KOAVendorRegistrationService::storeRequests(const QString &method)
{
    QJsonArray found;
    for (const QJsonValue &request : store("requests").value("requests").toArray()) {
        if (method.isEmpty() || request.toObject().value("method").toString() == method)
            found.append(request);
    }
    return found;
}

void tst_KOAVendorRegistrationService::configure(const QString &customerId, int bootstrapMethod)
{
    KOAVendorRegistrationService service(&m_host);
    QJsonObject config{{"bucketName", kBucket},     {"bucketRegion", kRegion},
                       {"accessKeyId", kKeyId},     {"secretAccessKey", kSecret},
                       {"groupKey", "group-key-1"}, {"objectName", "results.json"},
                       {"bootstrapMethod", bootstrapMethod}};
    if (!customerId.isEmpty())
        config.insert("customerId", customerId);
    QVERIFY(service.extractConfig(config));
}

std::unique_ptr<KOAVendorRegistrationService> tst_KOAVendorRegistrationService::makeService()
{
    return std::make_unique<KOAVendorRegistrationService>(&m_host);
}

bool tst_KOAVendorRegistrationService::run(KOAVendorRegistrationService &service, const std::function<void()> &start,
                                            int timeoutMs)
{
    QSignalSpy done(&service, &KOAVendorRegistrationService::signalRequestCompleted);
    start();
    if (done.isEmpty() && !done.wait(timeoutMs))
        return false;
    // Exactly one completion, even once every timer has run out.
    QTest::qWait(50);
    return done.size() == 1;
}

void tst_KOAVendorRegistrationService::fastLimits(int maxPutRepeats, int maxUnansweredPolls)
{
    KOAVendorRegistrationService::Limits limits;
    limits.retryDelayMinMs = 5;
    limits.retryDelayMaxMs = 20;
    limits.maxPutRepeats = maxPutRepeats;
    limits.maxUnansweredPolls = maxUnansweredPolls;
    KOAVendorRegistrationService::setLimits(limits);
}

void tst_KOAVendorRegistrationService::saveUsable(bool primary, const QString &ip)
{
    KorvoSettings::setRegIP(m_servers.get(), ip, primary);
    KorvoSettings::setRegPort(m_servers.get(), 7443, primary);
    KorvoSettings::setRegServerTTL(m_servers.get(), QDateTime::currentSecsSinceEpoch() + 3600, primary);
    KorvoSettings::setCloudToken(m_servers.get(), QStringLiteral("token-") + ip, primary);
    KorvoSettings::setKOARegions(m_servers.get(), kRegions, primary);
}

void tst_KOAVendorRegistrationService::recordUsability_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("port");
    QTest::addColumn<qint64>("ttl"); // relative to now; 0: none
    QTest::addColumn<qint64>("hard"); // relative to now; 0: not fixed
    QTest::addColumn<QString>("regions");
    QTest::addColumn<bool>("usable");
    QTest::newRow("all set") << "10.0.0.1" << 7443 << qint64(60) << qint64(0) << kRegions << true;
    QTest::newRow("no validity end") << "10.0.0.1" << 7443 << qint64(0) << qint64(0) << kRegions << true;
    QTest::newRow("no address") << "" << 7443 << qint64(60) << qint64(0) << kRegions << false;
    QTest::newRow("port 0") << "10.0.0.1" << 0 << qint64(60) << qint64(0) << kRegions << false;
    QTest::newRow("validity over") << "10.0.0.1" << 7443 << qint64(-60) << qint64(0) << kRegions << false;
    QTest::newRow("validity over, hard expiry ahead")
        << "10.0.0.1" << 7443 << qint64(-60) << qint64(60) << kRegions << true;
    QTest::newRow("hard expiry over") << "10.0.0.1" << 7443 << qint64(60) << qint64(-60) << kRegions << false;
    QTest::newRow("other regions") << "10.0.0.1" << 7443 << qint64(60) << qint64(0) << "EU" << false;
}

void tst_KOAVendorRegistrationService::recordUsability()
{
    QFETCH(QString, ip);
    QFETCH(int, port);
    QFETCH(qint64, ttl);
    QFETCH(qint64, hard);
    QFETCH(QString, regions);
    QFETCH(bool, usable);
    const qint64 now = 1'800'000'000;
    KoaRegistrationRecord record;
    record.regIP = ip;
    record.regPort = port;
    record.regServerTTL = ttl ? now + ttl : 0;
    record.hardExpiry = hard ? now + hard : 0;
    record.koaRegions = regions;
    QCOMPARE(record.isUsable(kRegions, now), usable);
}

void tst_KOAVendorRegistrationService::extractConfig_data()
{
    QTest::addColumn<QString>("leftOut");
    QTest::addColumn<QString>("logged");
    QTest::newRow("bucket") << "bucketName" << "KOA:: ERROR:: ExtractConfig No BN available";
    QTest::newRow("region") << "bucketRegion" << "KOA:: ERROR:: ExtractConfig No BR available";
    QTest::newRow("key id") << "accessKeyId" << "KOA:: ERROR:: ExtractConfig No AKI available";
    QTest::newRow("secret") << "secretAccessKey" << "KOA:: ERROR:: ExtractConfig No SAK available";
    QTest::newRow("group key") << "groupKey" << "KOA:: ERROR:: ExtractConfig No GK available";
    QTest::newRow("object name") << "objectName" << "KOA:: ERROR:: ExtractConfig No ON available";
    QTest::newRow("everything") << "*" << "KOA:: ERROR:: DRS ExtractConfig is Empty";
}

void tst_KOAVendorRegistrationService::extractConfig()
{
    QFETCH(QString, leftOut);
    QFETCH(QString, logged);
    configure(QStringLiteral("cust-1"), 1);
    QJsonObject config{{"bucketName", "other-bucket"}, {"bucketRegion", "r"}, {"accessKeyId", "k"},
                       {"secretAccessKey", "s"},       {"groupKey", "g"},     {"objectName", "other.json"}};
    if (leftOut == QLatin1String("*"))
        config = {};
    else
        config.remove(leftOut);
    auto service = makeService();
    LogCapture log;
    QVERIFY(!service->extractConfig(config));
    QVERIFY(log.contains(logged));
    // Refused as a whole: the earlier configuration stands.
    QCOMPARE(KOAVendorRegistrationService::resultsObjectKey(true),
             QStringLiteral("cust-1/") + KOAVendorRegistrationService::registrationId(true) + "/results.json");
    QCOMPARE(KOAVendorRegistrationService::bootstrapMethod(), 1);

    // The optional keys keep their earlier values when left out.
    config = {{"bucketName", "b"}, {"bucketRegion", "r"}, {"accessKeyId", "k"},
              {"secretAccessKey", "s"}, {"groupKey", "g"}, {"objectName", "o.json"}};
    QVERIFY(service->extractConfig(config));
    QCOMPARE(KOAVendorRegistrationService::bootstrapMethod(), 1);
    QVERIFY(KOAVendorRegistrationService::requestObjectKey(false).startsWith("cust-1/"));
}

void tst_KOAVendorRegistrationService::usableRecordsSendNothing()
{
    configure(QString(), 0);
    saveUsable(true, QStringLiteral("10.1.1.1"));
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->getRegistrationInfo(); }));
    QVERIFY(service->result());
    auto again = makeService();
    QVERIFY(run(*again, [&] { again->refreshRegistration(false, true); }));
    QVERIFY(again->result());
    saveUsable(false, QStringLiteral("10.2.2.2"));
    auto second = makeService();
    QVERIFY(run(*second, [&] { second->refreshRegistration(false, false); }));
    QVERIFY(second->result());
    QCOMPARE(m_host.submitted, 0);
    QCOMPARE(storeRequests().size(), 0);
    QVERIFY(!KOAVendorRegistrationService::forceReRegister());
}

void tst_KOAVendorRegistrationService::usableSecondaryIsPromoted()
{
    configure();
    saveUsable(false, QStringLiteral("10.2.2.2"));
    KorvoSettings::setRegIP(m_servers.get(), QStringLiteral("10.1.1.1"), true);
    KorvoSettings::setRegPort(m_servers.get(), 7443, true);
    KorvoSettings::setKOARegions(m_servers.get(), kRegions, true);
    // The old primary's usage is over.
    KorvoSettings::setHardExpiryTs(m_servers.get(), QDateTime::currentSecsSinceEpoch() - 10);
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->refreshRegistration(false, true); }));
    QVERIFY(service->result());
    QCOMPARE(m_host.submitted, 0);
    QVERIFY(KOAVendorRegistrationService::forceReRegister());
    QCOMPARE(KorvoSettings::regIP(m_servers.get(), true), QStringLiteral("10.2.2.2"));
    QCOMPARE(KorvoSettings::cloudToken(m_servers.get(), true), QStringLiteral("token-10.2.2.2"));
    QVERIFY(KorvoSettings::regIP(m_servers.get(), false).isEmpty());
    QCOMPARE(KorvoSettings::regPort(m_servers.get(), false), 0);
    QVERIFY(KorvoSettings::cloudToken(m_servers.get(), false).isEmpty());
    // The promoted record is judged by its own validity, not the old hard expiry.
    QCOMPARE(KorvoSettings::hardExpiryTs(m_servers.get()), qint64(0));
    QVERIFY(KoaRegistrationRecord::load(m_servers.get(), true).isUsable(kRegions, QDateTime::currentSecsSinceEpoch()));
}

void tst_KOAVendorRegistrationService::readsThePreRegistrationObject()
{
    configure(QString(), 0);
    const QStringList ips{"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    QJsonArray servers;
    for (const QString &ip : ips)
        servers.append(entry(ip, 7443, QStringLiteral("cloud-token-") + ip));
    store("seed", {{"bucket", kBucket}, {"key", "preregistration.json"}, {"body", QString::fromUtf8(results(servers))}});
    KorvoLog::setExtendedLogging(true);
    LogCapture log;
    QSet<QString> picked;
    for (int round = 0; round < 12 && picked.size() < 2; ++round) {
        KorvoSettings::setRegIP(m_servers.get(), QString(), true);
        auto service = makeService();
        QVERIFY(run(*service, [&] { service->getRegistrationInfo(QStringLiteral("preregistration.json")); }));
        QVERIFY(service->result());
        const QString ip = KorvoSettings::regIP(m_servers.get(), true);
        QVERIFY2(ips.contains(ip), qPrintable(ip));
        picked.insert(ip);
        QCOMPARE(KorvoSettings::regPort(m_servers.get(), true), 7443);
        QCOMPARE(KorvoSettings::cloudToken(m_servers.get(), true), QStringLiteral("cloud-token-") + ip);
        QCOMPARE(KorvoSettings::koaRegions(m_servers.get(), true), kRegions);
        QCOMPARE(KorvoSettings::maxUsageTime(m_servers.get(), true), qint64(1000));
        QVERIFY(qAbs(KorvoSettings::hardExpiryTs(m_servers.get()) - QDateTime::currentSecsSinceEpoch() - 1000) < 5);
    }
    QVERIFY2(picked.size() > 1, "one of the three entries is picked at random");
    QVERIFY(KOAVendorRegistrationService::forceReRegister());
    const QJsonArray sent = storeRequests();
    QVERIFY(!sent.isEmpty());
    for (const QJsonValue &request : sent) {
        QCOMPARE(request.toObject().value("method").toString(), QStringLiteral("GET"));
        QCOMPARE(request.toObject().value("key").toString(), QStringLiteral("preregistration.json"));
        QCOMPARE(request.toObject().value("status").toInt(), 200);
    }
    // No KOA credential in the log or in the clear on disk.
    const QByteArray file = [&] {
        m_servers->sync();
        QFile f(m_env->dataFile("servers.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(file.contains("cloudToken"));
    for (const QString &secret : {QStringLiteral("cloud-token-"), kSecret}) {
        QVERIFY2(!file.contains(secret.toUtf8()), qPrintable(secret));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
    KorvoLog::setExtendedLogging(false);

    // A usable primary with no hard expiry yet gets 90 days when the object names no usage time.
    QJsonObject noUsage = entry("10.0.0.9");
    noUsage.remove("maxUsageTime");
    store("seed", {{"bucket", kBucket}, {"key", "results.json"}, {"body", QString::fromUtf8(results({noUsage}))}});
    KorvoSettings::setRegIP(m_servers.get(), QString(), true);
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->getRegistrationInfo(); }));
    QVERIFY(service->result());
    QCOMPARE(KorvoSettings::maxUsageTime(m_servers.get(), true), KOAVendorRegistrationService::defaultMaxUsageSeconds);
}

void tst_KOAVendorRegistrationService::writesARequestAndPollsItsResults()
{
    configure();
    fastLimits();
    store("on_request", {{"bucket", kBucket}, {"name", "results.json"},
                         {"body", QString::fromUtf8(results({entry("10.3.3.3")}))}, {"misses", 2}});
    KorvoSettings::setHardExpiryTs(m_servers.get(), QDateTime::currentSecsSinceEpoch() - 10);
    LogCapture log;
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->refreshRegistration(false, true); }));
    QVERIFY(service->result());

    const QString id = KorvoSettings::koaUUID(m_servers.get(), true);
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toUpper());
    QCOMPARE(KOAVendorRegistrationService::registrationId(true), id);
    const QJsonArray puts = storeRequests("PUT");
    QCOMPARE(puts.size(), 1);
    QCOMPARE(puts.first().toObject().value("key").toString(), id + "/request.json");
    const QJsonArray gets = storeRequests("GET");
    QCOMPARE(gets.size(), 3); // two misses, then the results
    for (const QJsonValue &get : gets)
        QCOMPARE(get.toObject().value("key").toString(), id + "/results.json");

    const QJsonObject read = store("read", {{"bucket", kBucket}, {"key", id + "/request.json"}});
    const QJsonObject request =
        QJsonDocument::fromJson(QByteArray::fromBase64(read.value("body_b64").toString().toLatin1())).object();
    QCOMPARE(request.value("platform").toString(), QStringLiteral("Windows"));
    QCOMPARE(request.value("client_info").toString(), QStringLiteral("test-client"));
    QCOMPARE(request.value("version").toString(), QStringLiteral("9.8.7"));
    QCOMPARE(request.value("koaRegions").toString(), kRegions);
    const QString pad = request.value("pad").toString();
    QCOMPARE(pad.size(), 24);
    QCOMPARE(pad, pad.toUpper());
    QVERIFY(!request.contains("force"));

    QCOMPARE(KorvoSettings::regIP(m_servers.get(), true), QStringLiteral("10.3.3.3"));
    QCOMPARE(KorvoSettings::cloudToken(m_servers.get(), true), QStringLiteral("cloud-token-value"));
    // The new record's usage clock starts at its first successful start.
    QCOMPARE(KorvoSettings::hardExpiryTs(m_servers.get()), qint64(0));
    QVERIFY(KOAVendorRegistrationService::forceReRegister());
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("cloud-token-value") && !line.contains(kSecret), qPrintable(line));

    // The secondary slot gets an identifier and a record of its own.
    store("on_request", {{"bucket", kBucket}, {"name", "results.json"},
                         {"body", QString::fromUtf8(results({entry("10.4.4.4")}))}, {"misses", 0}});
    auto second = makeService();
    QVERIFY(run(*second, [&] { second->refreshRegistration(false, false); }));
    QVERIFY(second->result());
    const QString id2 = KorvoSettings::koaUUID(m_servers.get(), false);
    QCOMPARE(id2.size(), 36);
    QVERIFY(id2 != id);
    QCOMPARE(KorvoSettings::regIP(m_servers.get(), false), QStringLiteral("10.4.4.4"));
    QCOMPARE(KorvoSettings::regIP(m_servers.get(), true), QStringLiteral("10.3.3.3"));
}

void tst_KOAVendorRegistrationService::customerIdPrefixesBothKeys()
{
    configure(QStringLiteral("customer-7"));
    fastLimits();
    store("on_request", {{"bucket", kBucket}, {"name", "results.json"},
                         {"body", QString::fromUtf8(results({entry("10.5.5.5")}))}});
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->refreshRegistration(false, true); }));
    QVERIFY(service->result());
    const QString id = KorvoSettings::koaUUID(m_servers.get(), true);
    QCOMPARE(KOAVendorRegistrationService::requestObjectKey(true), "customer-7/" + id + "/request.json");
    QCOMPARE(KOAVendorRegistrationService::resultsObjectKey(true), "customer-7/" + id + "/results.json");
    QCOMPARE(storeRequests("PUT").first().toObject().value("key").toString(), "customer-7/" + id + "/request.json");
    QCOMPARE(storeRequests("GET").first().toObject().value("key").toString(), "customer-7/" + id + "/results.json");
}

void tst_KOAVendorRegistrationService::storeRefusals_data()
{
    QTest::addColumn<QJsonObject>("storeSetting");
    QTest::addColumn<int>("bootstrapMethod");
    QTest::addColumn<int>("status");
    const QJsonObject otherSecret{{"credentials", QJsonObject{{kKeyId, "not-the-secret"}}}};
    const QJsonObject skewed{{"clock_offset", 3600}};
    const QJsonObject otherRegion{{"buckets", QJsonObject{{kBucket, "us-other-2"}}}};
    QTest::newRow("read, signature does not match") << otherSecret << 0 << 403;
    QTest::newRow("read, clock an hour apart") << skewed << 0 << 403;
    QTest::newRow("read, other region") << otherRegion << 0 << 400;
    QTest::newRow("write, signature does not match") << otherSecret << 1 << 403;
    QTest::newRow("write, clock an hour apart") << skewed << 1 << 403;
}

void tst_KOAVendorRegistrationService::storeRefusals()
{
    QFETCH(QJsonObject, storeSetting);
    QFETCH(int, bootstrapMethod);
    QFETCH(int, status);
    configure(QString(), bootstrapMethod);
    fastLimits();
    store("seed", {{"bucket", kBucket}, {"key", "results.json"}, {"body", QString::fromUtf8(results({entry("10.6.6.6")}))}});
    QVERIFY(store("configure", storeSetting).value("ok").toBool());
    LogCapture log;
    auto service = makeService();
    QVERIFY(run(*service, [&] {
        if (bootstrapMethod == 0)
            service->getRegistrationInfo();
        else
            service->refreshRegistration(false, true);
    }));
    QVERIFY(!service->result());
    const QJsonArray sent = storeRequests();
    QCOMPARE(sent.size(), 1); // an answered refusal is not asked again
    QCOMPARE(sent.first().toObject().value("status").toInt(), status);
    QVERIFY(KorvoSettings::regIP(m_servers.get(), true).isEmpty());
    const QString what = bootstrapMethod == 0 ? QStringLiteral("get") : QStringLiteral("PUT");
    QVERIFY(log.contains(QStringLiteral("KOA:: Z4 %1 Errored: httpCode: %2").arg(what).arg(status)));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("<Error>"), qPrintable(line)); // status and sizes only
}

void tst_KOAVendorRegistrationService::badResults_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged");
    QJsonObject noPort = entry("10.7.7.7");
    noPort.remove("port");
    QJsonObject noIp = entry("");
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << "KOA:: Key error: Incorrect data for proxy registration.";
    QTest::newRow("error code")
        << QJsonDocument(QJsonObject{{"errorCode", 7}, {"errorMessage", "quota"}}).toJson()
        << "KOA:: Vendor Two registration failed with errorCode: 7";
    QTest::newRow("no koa") << QByteArray("{}") << "KOA:: Key error: Incorrect data for proxy registration.";
    QTest::newRow("no servers") << results({}) << "KOA:: Info not available for proxy registration.";
    QTest::newRow("entry without port") << results({noPort}) << "KOA:: Info not available for proxy registration.";
    QTest::newRow("entry without address") << results({noIp}) << "KOA:: Info not available for proxy registration.";
    QTest::newRow("port out of range") << results({entry("10.7.7.7", 70000)})
                                       << "KOA:: Info not available for proxy registration.";
    // Oversized: a valid document padded past the limit.
    QJsonObject padded{{"koa", QJsonObject{{"preRegistrationServers", QJsonArray{entry("10.7.7.7")}}}},
                       {"padding", QString(70 * 1024, QLatin1Char('x'))}};
    QTest::newRow("oversized") << QJsonDocument(padded).toJson(QJsonDocument::Compact)
                               << "KOA:: Z4 get reply refused: ";
}

void tst_KOAVendorRegistrationService::badResults()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, logged);
    configure(QString(), 0);
    store("seed", {{"bucket", kBucket}, {"key", "results.json"}, {"body_b64", QString::fromLatin1(body.toBase64())}});
    LogCapture log;
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->getRegistrationInfo(); }));
    QVERIFY(!service->result());
    QVERIFY2(log.contains(logged), qPrintable(log.lines().join('\n')));
    QCOMPARE(storeRequests().size(), 1);
    QVERIFY(KorvoSettings::regIP(m_servers.get(), true).isEmpty());
    QCOMPARE(KorvoSettings::regPort(m_servers.get(), true), 0);
}

void tst_KOAVendorRegistrationService::answeredPollFailuresEndInOneForcedRequest()
{
    configure();
    fastLimits();
    KorvoSettings::setLastKOAErrorCode(m_servers.get(), 5);
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->refreshRegistration(false, true); }));
    QVERIFY(!service->result());
    // Each attempt: one request object, then a poll and four retries on 404;
    // the first attempt turns into one forced attempt, which then gives up.
    const QJsonArray puts = storeRequests("PUT");
    QCOMPARE(puts.size(), 2);
    QCOMPARE(storeRequests("GET").size(), 10);
    const QString id = KorvoSettings::koaUUID(m_servers.get(), true);
    const QJsonObject read = store("read", {{"bucket", kBucket}, {"key", id + "/request.json"}});
    const QJsonObject forced =
        QJsonDocument::fromJson(QByteArray::fromBase64(read.value("body_b64").toString().toLatin1())).object();
    QCOMPARE(forced.value("force").toBool(), true);
    QCOMPARE(forced.value("reason").toString(), QStringLiteral("Last Start Tunnel Error Code: 5"));

    // The secondary slot never turns into a forced request.
    store("reset");
    store("configure", {{"credentials", QJsonObject{{kKeyId, kSecret}}}, {"buckets", QJsonObject{{kBucket, kRegion}}}});
    KorvoSettings::setLastKOAErrorCode(m_servers.get(), 0);
    auto second = makeService();
    QVERIFY(run(*second, [&] { second->refreshRegistration(false, false); }));
    QVERIFY(!second->result());
    QCOMPARE(storeRequests("PUT").size(), 1);
    QCOMPARE(storeRequests("GET").size(), 5);

    // A forced request names the network as the reason when no start failed.
    store("reset");
    store("configure", {{"credentials", QJsonObject{{kKeyId, kSecret}}}, {"buckets", QJsonObject{{kBucket, kRegion}}}});
    auto forcedAtOnce = makeService();
    QVERIFY(run(*forcedAtOnce, [&] { forcedAtOnce->refreshRegistration(true, true); }));
    QCOMPARE(storeRequests("PUT").size(), 1);
    const QJsonObject reason = QJsonDocument::fromJson(QByteArray::fromBase64(
        store("read", {{"bucket", kBucket}, {"key", id + "/request.json"}}).value("body_b64").toString().toLatin1())).object();
    QCOMPARE(reason.value("reason").toString(), QStringLiteral("Client Network Error"));
}

void tst_KOAVendorRegistrationService::sameAddressFailsThePoll()
{
    configure();
    fastLimits();
    KorvoSettings::setLastSetRegIP(m_servers.get(), QStringLiteral("10.8.8.8"));
    store("on_request", {{"bucket", kBucket}, {"name", "results.json"},
                         {"body", QString::fromUtf8(results({entry("10.8.8.8")}))}});
    LogCapture log;
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->refreshRegistration(true, true); }));
    QVERIFY(!service->result());
    QCOMPARE(log.count("KOA:: Same regInfo need to fetch again"), 5);
    QVERIFY(KorvoSettings::regIP(m_servers.get(), true).isEmpty());
}

void tst_KOAVendorRegistrationService::droppedPutsEndWithinTheBound()
{
    configure();
    fastLimits(1);
    store("fault", {{"method", "PUT"}, {"drop", true}, {"count", 100}});
    LogCapture log;
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->refreshRegistration(false, true); }, 30000));
    QVERIFY(!service->result());
    // The first attempt and one repeat, each with the transport's own retries.
    QCOMPARE(log.count("KOA:: No internet connectivity retrying after sometime for koavendor details."), 1);
    QCOMPARE(m_host.submitted, 2);
    // On the wire: the transport retries each three times, and the network
    // stack resends a request a few times on a connection closed under it.
    const int puts = storeRequests("PUT").size();
    QVERIFY2(puts >= 8 && puts <= 32, qPrintable(QString::number(puts)));
    QCOMPARE(storeRequests("GET").size(), 0);
}

void tst_KOAVendorRegistrationService::unansweredPollsDoNotUseUpRetriesButAreBounded()
{
    configure();
    fastLimits(5, 6);
    store("fault", {{"method", "GET"}, {"drop", true}, {"count", 100}});
    LogCapture log;
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->refreshRegistration(false, true); }, 30000));
    QVERIFY(!service->result());
    // Seven polls (no transport retries; the network stack resends one a few
    // times on a connection closed under it), and none uses up a retry.
    QCOMPARE(m_host.submitted, 8);
    QCOMPARE(log.count("KOA::KOAVendor config fetch polling started retry no: 4"), 7);
    const int gets = storeRequests("GET").size();
    QVERIFY2(gets >= 7 && gets <= 28, qPrintable(QString::number(gets)));
    QCOMPARE(storeRequests("PUT").size(), 1);
}

void tst_KOAVendorRegistrationService::unsubmittedRequestCompletesWithFailure()
{
    configure();
    m_host.service = nullptr; // the runtime takes no request
    auto service = makeService();
    QVERIFY(run(*service, [&] { service->refreshRegistration(false, true); }));
    QVERIFY(!service->result());
    auto reader = makeService();
    QVERIFY(run(*reader, [&] { reader->getRegistrationInfo(); }));
    QVERIFY(!reader->result());
    QCOMPARE(m_host.submitted, 2);

    KOAVendorRegistrationService orphan(nullptr);
    QVERIFY(run(orphan, [&] { orphan.getRegistrationInfo(); }));
    QVERIFY(!orphan.result());
}

void tst_KOAVendorRegistrationService::clearVendorFilesEmptiesTheFolder()
{
    const QString folder = m_env->dataFile("KOAVendor");
    QVERIFY(QDir().mkpath(folder + "/sub"));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const QString &name : {QStringLiteral("/reg.dat"), QStringLiteral("/.hidden"), QStringLiteral("/sub/x")}) {
        QFile file(folder + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    LogCapture log;
    KOAVendorRegistrationService::clearVendorFiles();
    QVERIFY(log.contains("KOA:: Clear KOAVendor locally stored files"));
    QVERIFY(QDir(folder).exists());
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QVERIFY(SettingsTestEnv::ownerOnly(folder));
}

QTEST_GUILESS_MAIN(tst_KOAVendorRegistrationService)
#include "tst_KOAVendorRegistrationService.moc"
