#include "support/SettingsTestEnv.h"

#include "SettingsQueryFakes.h"
#include "settings/KorvoEdition.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// A self-signed test certificate (CN=pin.korvo.example).
const char kCertBody[] =
    "MIIBjjCCATWgAwIBAgIUL2+HXIXPEpiGEhVqwtfTj+jRcO0wCgYIKoZIzj0EAwIw\n"
    "HDEaMBgGA1UEAwwRcGluLmtvcnZvLmV4YW1wbGUwIBcNMjYxMjE2MjE1MjE4WhgP\n"
    "MjEyNjExMjIyMTUyMThaMBwxGjAYBgNVBAMMEXBpbi5rb3J2by5leGFtcGxlMFkw\n"
    "EwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEcGkB0PpwR3j+ZRSrBmdWNPWrhvlWtBHX\n"
    "TVa7qcunZ5D0KGFTKuzxStrtZPgLwdMQ5uw7hxkTnRKLVLFWo0FHjqNTMFEwHQYD\n"
    "VR0OBBYEFAq1Pj1LVzeRCKzXTirtfQe90m2iMB8GA1UdIwQYMBaAFAq1Pj1LVzeR\n"
    "CKzXTirtfQe90m2iMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDRwAwRAIg\n"
    "U81++3XjLKOPbwp98+81mnfkRs35G8B0Ba5u7KguGCYCIHDEWozFhcSH16iS01am\n"
    "eE4FmdS+zsNe5+nlxlo+stfu";

QString validConfig(const char *bucket = "bucket-1")
{
    QJsonObject config{{QStringLiteral("bucketName"), QLatin1String(bucket)},
                       {QStringLiteral("bucketRegion"), QStringLiteral("eu-west-2")},
                       {QStringLiteral("accessKeyId"), QStringLiteral("AKIDEXAMPLE0001")},
                       {QStringLiteral("secretAccessKey"), QStringLiteral("wJalrXUtnFEMIsecret0001")},
                       {QStringLiteral("objectName"), QStringLiteral("koa.json")},
                       {QStringLiteral("groupKey"), QStringLiteral("groupkey0001")}};
    return QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_KorvoNetworkServers : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void voiceVideoSelection_data();
    void voiceVideoSelection();
    void addCert_data();
    void addCert();
    void emptyListsAreRefused();
    void baseUrl_data();
    void baseUrl();
    void parseKOAProxyConfig_data();
    void parseKOAProxyConfig();
    void updateKOAProxyConfig_data();
    void updateKOAProxyConfig();
    void koaSecretsNeverInTheClear();
    void unprotectableConfigIsNotApplied();
    void clearSecretsFromOlderFilesAreProtected();
    void registrationSlots();
};

void tst_KorvoNetworkServers::cleanup()
{
    releaseSettingsStore();
    KorvoKeyStorage::setInstance(nullptr);
}

void tst_KorvoNetworkServers::voiceVideoSelection_data()
{
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("allowed");
    QTest::newRow("moves to the other") << QStringList{"A", "B"} << "A" << QStringList{"B"};
    QTest::newRow("only one") << QStringList{"A"} << "A" << QStringList{"A"};
    QTest::newRow("none") << QStringList() << "A" << QStringList{""};
    QTest::newRow("same entry twice stays") << QStringList{"A", "A"} << "A" << QStringList{"A"};
    QTest::newRow("random among the others") << QStringList{"A", "B", "C"} << "A" << QStringList{"B", "C"};
}

void tst_KorvoNetworkServers::voiceVideoSelection()
{
    QFETCH(QStringList, servers);
    QFETCH(QString, selected);
    QFETCH(QStringList, allowed);
    SettingsTestEnv env;
    KorvoNetworkServers store;
    QVERIFY(KorvoSettings::setVvServers(&store, servers));
    for (int round = 0; round < 20; ++round) {
        store.selectedVoiceVideoServer = selected;
        const QString pick = KorvoSettings::selectVoiceVideoServer(&store);
        QVERIFY2(allowed.contains(pick), qPrintable(pick));
        QCOMPARE(store.selectedVoiceVideoServer, pick);
    }
}

void tst_KorvoNetworkServers::addCert_data()
{
    const QString body = QString::fromLatin1(kCertBody);
    const QString pem = QStringLiteral("-----BEGIN CERTIFICATE-----\n") + body
        + QStringLiteral("\n-----END CERTIFICATE-----\n");
    QString escaped = pem;
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    QTest::addColumn<QString>("cert");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("pem") << pem << true;
    QTest::newRow("pem with escaped line breaks") << escaped << true;
    QTest::newRow("bare body is stored unchanged") << body << true;
    QTest::newRow("garbage") << QStringLiteral("not a certificate") << false;
    QTest::newRow("damaged body") << body.left(120) << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_KorvoNetworkServers::addCert()
{
    QFETCH(QString, cert);
    QFETCH(bool, accepted);
    SettingsTestEnv env;
    KorvoNetworkServers store;
    LogCapture log;
    QCOMPARE(KorvoSettings::addCert(&store, cert), accepted);
    QCOMPARE(KorvoSettings::certs(&store), accepted ? QStringList{cert} : QStringList());
    if (!accepted && !cert.isEmpty())
        QVERIFY(log.contains(QStringLiteral("ADD SSL CERT - *** Invalid certificate used")));
    if (accepted) { // appended again, not deduplicated
        QVERIFY(KorvoSettings::addCert(&store, cert));
        QCOMPARE(KorvoSettings::certs(&store).size(), 2);
    }
}

void tst_KorvoNetworkServers::emptyListsAreRefused()
{
    SettingsTestEnv env;
    KorvoNetworkServers store;
    QVERIFY(!KorvoSettings::setServers(&store, {}));
    QVERIFY(!KorvoSettings::setCerts(&store, {}));
    QVERIFY(KorvoSettings::setVvServers(&store, {}));
    QVERIFY(!store.contains(QStringLiteral("servers")));
    QVERIFY(!store.contains(QStringLiteral("certs")));
    QVERIFY(KorvoSettings::setServers(&store, {QStringLiteral("h1")}));
    QCOMPARE(SettingsTestEnv::onDisk(store.fileName(), QStringLiteral("servers")).toString(), QStringLiteral("h1"));
}

void tst_KorvoNetworkServers::baseUrl_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("transport"); // empty: no transport hook
    QTest::addColumn<QString>("expected");
    QTest::newRow("enterprise stored address") << 2 << "https://chat.example.org:443/117/src" << ""
                                               << "https://chat.example.org";
    QTest::newRow("enterprise nothing stored") << 2 << "" << "" << "";
    QTest::newRow("standard follows the transport") << 1 << "https://ignored.example/117/src"
                                                    << "https://api.example.net:443/117/src" << "https://api.example.net";
    QTest::newRow("standard edition default") << 1 << "" << "" << "DEFAULT";
}

void tst_KorvoNetworkServers::baseUrl()
{
    QFETCH(int, clientType);
    QFETCH(QString, stored);
    QFETCH(QString, transport);
    QFETCH(QString, expected);
    SettingsTestEnv env;
    KorvoStartValues::setClientType(clientType);
    initEditionDefaults();
    FakeSettingsRuntime runtime;
    runtime.baseUrl = transport;
    if (!transport.isEmpty())
        createSettingsStore()->setRuntime(&runtime);
    KorvoNetworkSettings bootstrap(QStringLiteral("bootstrap"));
    if (!stored.isEmpty())
        bootstrap.setValue(QStringLiteral("baseURL"), stored);
    if (expected == QLatin1String("DEFAULT"))
        expected = defaultBaseUrl().remove(QStringLiteral("/117/src"));
    QCOMPARE(KorvoSettings::baseUrl(&bootstrap), expected);

    QVERIFY(!KorvoSettings::setBaseUrl(&bootstrap, QString()));
    QVERIFY(KorvoSettings::setBaseUrl(&bootstrap, QStringLiteral("https://chat.example.org")));
    QCOMPARE(SettingsTestEnv::onDisk(bootstrap.fileName(), QStringLiteral("baseURL")).toString(),
             QStringLiteral("https://chat.example.org/117/src"));
}

void tst_KorvoNetworkServers::parseKOAProxyConfig_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("logs");

    QJsonObject full = QJsonDocument::fromJson(validConfig().toUtf8()).object();
    const auto without = [&](std::initializer_list<const char *> fields) {
        QJsonObject o = full;
        for (const char *f : fields)
            o.remove(QLatin1String(f));
        return QString::fromUtf8(QJsonDocument(o).toJson());
    };
    const auto with = [&](const char *field, const QJsonValue &value) {
        QJsonObject o = full;
        o.insert(QLatin1String(field), value);
        return QString::fromUtf8(QJsonDocument(o).toJson());
    };
    QTest::newRow("complete") << validConfig() << true
        << QStringList{"KOA:: BootstrapMethod not mentioned. Default value will be assigned"};
    QTest::newRow("empty text") << QString() << false
        << QStringList{"KOA:: KOAVendor KOA PROXY UPDATE: Warning KOA configuration is EMPTY."};
    QTest::newRow("not an object") << QStringLiteral("[1,2]") << false
        << QStringList{"Warning KOA configuration is EMPTY."};
    QTest::newRow("bucket name and secret missing") << without({"bucketName", "secretAccessKey"}) << false
        << QStringList{"KOA:: ERROR: ProxyConfig No BN available", "KOA:: ERROR: ProxyConfig No SAK available"};
    QTest::newRow("empty access key id") << with("accessKeyId", QString()) << false
        << QStringList{"KOA:: ERROR: ProxyConfig No AKI available"};
    QTest::newRow("number counts as present") << with("bucketRegion", 7) << true << QStringList();
    QTest::newRow("group key is optional") << without({"groupKey"}) << true
        << QStringList{"KOA:: ProxyConfig No GK available."};
    QTest::newRow("bootstrap method 1 needs a customer") << with("bootstrapMethod", 1) << false
        << QStringList{"KOA:: ERROR: ProxyConfig No CID available"};
    QTest::newRow("bootstrap method 2 does not") << with("bootstrapMethod", 2) << true << QStringList();
}

void tst_KorvoNetworkServers::parseKOAProxyConfig()
{
    QFETCH(QString, config);
    QFETCH(bool, valid);
    QFETCH(QStringList, logs);
    LogCapture log;
    QCOMPARE(::parseKOAProxyConfig(nullptr, config), valid);
    for (const QString &line : logs)
        QVERIFY2(log.contains(line), qPrintable(line));
}

void tst_KorvoNetworkServers::updateKOAProxyConfig_data()
{
    QTest::addColumn<QString>("storedConfig");   // already in the store
    QTest::addColumn<QString>("defaultConfig");  // in the native bootstrap store
    QTest::addColumn<int>("time");
    QTest::addColumn<QString>("config");
    QTest::addColumn<int>("koaPolicy");           // -1: no environment manager
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expectedConfig");
    QTest::addColumn<qint64>("expectedTime");

    const QString a = validConfig("a");
    const QString b = validConfig("b");
    QTest::newRow("same time writes nothing") << a << "" << 100 << b << -1 << false << 0 << a << qint64(100);
    QTest::newRow("same text only moves the time") << a << "" << 200 << a << -1 << false << 0 << a << qint64(200);
    QTest::newRow("valid and new") << a << "" << 200 << b << -1 << true << 0 << b << qint64(200);
    QTest::newRow("invalid, previous stays") << a << "" << 200 << "{}" << -1 << false << 1 << a << qint64(200);
    QTest::newRow("invalid, bootstrap default") << "" << b << 200 << "{}" << -1 << false << 1 << b << qint64(200);
    QTest::newRow("invalid, nothing available") << "" << "" << 200 << "{}" << -1 << false << 2 << "" << qint64(200);
    QTest::newRow("invalid, KOA off in the policy") << "" << "" << 200 << "{}" << 0 << false << 0 << "" << qint64(200);
    QTest::newRow("invalid, KOA on in the policy") << "" << "" << 200 << "{}" << 1 << false << 2 << "" << qint64(200);
}

void tst_KorvoNetworkServers::updateKOAProxyConfig()
{
    QFETCH(QString, storedConfig);
    QFETCH(QString, defaultConfig);
    QFETCH(int, time);
    QFETCH(QString, config);
    QFETCH(int, koaPolicy);
    QFETCH(bool, changed);
    QFETCH(int, status);
    QFETCH(QString, expectedConfig);
    QFETCH(qint64, expectedTime);

    SettingsTestEnv env;
    KorvoKeyStorage::setInstance(new FakeKeyStorage);
    QCoreApplication::setApplicationName(QStringLiteral("KorvoSettingsTest"));
    FakeNetworkPolicy policy;
    policy.koa = koaPolicy == 1;
    if (koaPolicy >= 0)
        createSettingsStore()->setNetworkPolicy(&policy);
    {
        KorvoNetworkSettings nativeBootstrap(KorvoSettingsStore::native(QStringLiteral("bootstrap")));
        nativeBootstrap.setValue(QStringLiteral("proxycfgV1"), defaultConfig);
    }
    KorvoNetworkServers store;
    qint32 setupStatus = 0;
    if (!storedConfig.isEmpty())
        QVERIFY(KorvoNetworkServers::updateKOAProxyConfig(&store, 100, storedConfig, 1, &setupStatus));
    KorvoSettings::setLastProxyModified(&store, 100);
    KorvoSettings::setRegIP(&store, QStringLiteral("10.0.0.1"), true);
    KorvoSettings::setRegPort(&store, 443, false);

    qint32 result = 0;
    QCOMPARE(KorvoNetworkServers::updateKOAProxyConfig(&store, time, config, 1, &result), changed);
    QCOMPARE(result, status);
    QCOMPARE(KorvoSettings::proxyConfigV1(&store), expectedConfig);
    QCOMPARE(SettingsTestEnv::onDisk(store.fileName(), QStringLiteral("lastProxyModified")).toLongLong(), expectedTime);
    // A changed configuration empties both registration slots.
    QCOMPARE(KorvoSettings::regIP(&store, true), changed ? QString() : QStringLiteral("10.0.0.1"));
    QCOMPARE(KorvoSettings::regPort(&store, false), changed ? 0 : 443);
}

// Proxy and tunnel credentials never reach a settings file in the clear.
void tst_KorvoNetworkServers::koaSecretsNeverInTheClear()
{
    SettingsTestEnv env;
    KorvoKeyStorage::setInstance(new FakeKeyStorage);
    const QString config = validConfig();
    {
        KorvoNetworkServers store;
        qint32 status = 0;
        QVERIFY(KorvoNetworkServers::updateKOAProxyConfig(&store, 5, config, 1, &status));
        KorvoSettings::setCloudToken(&store, QStringLiteral("cloudtoken-primary"), true);
        KorvoSettings::setCloudToken(&store, QStringLiteral("cloudtoken-second"), false);
    }
    const QByteArray bytes = fileBytes(env.dataFile(QStringLiteral("servers")));
    QVERIFY(bytes.contains("proxycfgV1"));
    for (const char *secret : {"AKIDEXAMPLE0001", "wJalrXUtnFEMIsecret0001", "groupkey0001",
                               "cloudtoken-primary", "cloudtoken-second", "bucket-1"})
        QVERIFY2(!bytes.contains(secret), secret);
    QVERIFY(SettingsTestEnv::ownerOnly(env.dataFile(QStringLiteral("servers"))));

    KorvoNetworkServers reopened;
    QCOMPARE(KorvoSettings::proxyConfigV1(&reopened), config);
    QCOMPARE(KorvoSettings::cloudToken(&reopened, true), QStringLiteral("cloudtoken-primary"));
    QCOMPARE(KorvoSettings::cloudToken(&reopened, false), QStringLiteral("cloudtoken-second"));

    // Opened before any key storage is installed, nothing is judged or dropped.
    KorvoKeyStorage::setInstance(nullptr);
    {
        KorvoNetworkServers early;
        QVERIFY(KorvoSettings::proxyConfigV1(&early).isEmpty()); // unreadable for now
        QCOMPARE(KorvoSettings::lastProxyModified(&early), qint64(5));
    }
    QVERIFY(fileBytes(env.dataFile(QStringLiteral("servers"))).contains("kse1:"));

    // A key that cannot be read now (refused, or not found) drops nothing:
    // the value is read once the key is back.
    auto *keys = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(keys);
    for (const KorvoKeyStorage::Error refusal :
         {KorvoKeyStorage::AccessDeniedByUser, KorvoKeyStorage::OtherError, KorvoKeyStorage::NoError}) {
        keys->readError = refusal; // NoError: the key is simply not there
        KorvoNetworkServers unreachable;
        QVERIFY(KorvoSettings::proxyConfigV1(&unreachable).isEmpty());
        QCOMPARE(KorvoSettings::lastProxyModified(&unreachable), qint64(5));
    }
    keys->readError = KorvoKeyStorage::NoError;
    // Nor is a new key made over one that cannot be read.
    keys->readError = KorvoKeyStorage::AccessDeniedByUser;
    QString sealed;
    QVERIFY(!KorvoSettingsSecrets::tryProtect(QStringLiteral("x"), &sealed));
    QVERIFY(keys->entries.isEmpty());
    keys->readError = KorvoKeyStorage::NoError;

    // Under a different key the value fails its check: it is dropped and
    // will be fetched again.
    keys->entries.insert(QStringLiteral("korvoSettingsSecretsKey"), QByteArray(32, 'k'));
    KorvoNetworkServers keyLost;
    QVERIFY(KorvoSettings::proxyConfigV1(&keyLost).isEmpty());
    QCOMPARE(KorvoSettings::lastProxyModified(&keyLost), qint64(0));
    QVERIFY(!fileBytes(env.dataFile(QStringLiteral("servers"))).contains("proxycfgV1"));
}

// When no settings key can be kept, the configuration is neither stored empty
// nor marked as taken: a later configuration with the same time brings it.
void tst_KorvoNetworkServers::unprotectableConfigIsNotApplied()
{
    SettingsTestEnv env;
    auto *keys = new FakeKeyStorage;
    keys->failWrites = true;
    KorvoKeyStorage::setInstance(keys);
    KorvoNetworkServers store;
    qint32 status = 0;
    QVERIFY(!KorvoNetworkServers::updateKOAProxyConfig(&store, 9, validConfig(), 1, &status));
    QCOMPARE(KorvoSettings::lastProxyModified(&store), qint64(0));
    QVERIFY(!store.contains(QStringLiteral("proxycfgV1")));
    QString sealed = QStringLiteral("old");
    QVERIFY(!KorvoSettingsSecrets::tryProtect(QStringLiteral("token"), &sealed));
    QVERIFY(sealed.isEmpty());

    keys->failWrites = false;
    QVERIFY(KorvoNetworkServers::updateKOAProxyConfig(&store, 9, validConfig(), 1, &status));
    QCOMPARE(KorvoSettings::proxyConfigV1(&store), validConfig());
    QCOMPARE(KorvoSettings::lastProxyModified(&store), qint64(9));
}

void tst_KorvoNetworkServers::clearSecretsFromOlderFilesAreProtected()
{
    SettingsTestEnv env;
    KorvoKeyStorage::setInstance(new FakeKeyStorage);
    const QString path = env.dataFile(QStringLiteral("servers"));
    {
        QSettings older(path, QSettings::IniFormat);
        older.setValue(QStringLiteral("proxycfgV1"), validConfig());
        older.setValue(QStringLiteral("cloudToken"), QStringLiteral("cloudtoken-old"));
        older.setValue(QStringLiteral("proxycfg"), QStringLiteral("retired"));
    }
    KorvoNetworkServers store;
    QCOMPARE(KorvoSettings::proxyConfigV1(&store), validConfig());
    QCOMPARE(KorvoSettings::cloudToken(&store, true), QStringLiteral("cloudtoken-old"));
    const QByteArray bytes = fileBytes(path);
    QVERIFY(!bytes.contains("AKIDEXAMPLE0001"));
    QVERIFY(!bytes.contains("cloudtoken-old"));
    QVERIFY(bytes.contains("proxycfg=retired")); // INI stores are never stripped of it
}

void tst_KorvoNetworkServers::registrationSlots()
{
    SettingsTestEnv env;
    KorvoNetworkServers store;
    KorvoSettings::setRegIP(&store, QStringLiteral("10.0.0.1"), true);
    KorvoSettings::setRegIP(&store, QStringLiteral("10.0.0.2"), false);
    KorvoSettings::setKOAUUID(&store, QStringLiteral("u2"), false);
    KorvoSettings::setRegServerTTL(&store, 3600, false);
    KorvoSettings::setHardExpiryTs(&store, 99);
    const QString path = store.fileName();
    QCOMPARE(SettingsTestEnv::onDisk(path, QStringLiteral("regIP")).toString(), QStringLiteral("10.0.0.1"));
    QCOMPARE(SettingsTestEnv::onDisk(path, QStringLiteral("regIP2")).toString(), QStringLiteral("10.0.0.2"));
    QCOMPARE(SettingsTestEnv::onDisk(path, QStringLiteral("koaUUID2")).toString(), QStringLiteral("u2"));
    QCOMPARE(SettingsTestEnv::onDisk(path, QStringLiteral("regServerTTL2")).toLongLong(), qint64(3600));
    QCOMPARE(SettingsTestEnv::onDisk(path, QStringLiteral("hardExpiryTs")).toLongLong(), qint64(99));
    QCOMPARE(KorvoSettings::regIP(&store, true), QStringLiteral("10.0.0.1"));
    QVERIFY(KorvoSettings::koaUUID(&store, true).isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoNetworkServers)
#include "tst_KorvoNetworkServers.moc"
