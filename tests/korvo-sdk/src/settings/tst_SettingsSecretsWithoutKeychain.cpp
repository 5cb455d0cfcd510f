#include "support/SettingsTestEnv.h"

#include "SettingsQueryFakes.h"

#include "keystorage/KorvoKeyStorageSetup.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

namespace {

QString koaConfig()
{
    const QJsonObject config{{QStringLiteral("bucketName"), QStringLiteral("bucket-KOA")},
                             {QStringLiteral("bucketRegion"), QStringLiteral("eu-west-2")},
                             {QStringLiteral("accessKeyId"), QStringLiteral("AKIDWITHOUTKEYCHAIN")},
                             {QStringLiteral("secretAccessKey"), QStringLiteral("sak-WITHOUT-keychain")},
                             {QStringLiteral("objectName"), QStringLiteral("koa.json")}};
    return QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
}

int modeBits(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// One run of the program over the real key-storage composition with the
// keychain switched off: the key storage, the server list, the main store
// and the preferences, torn down in the order the runtime does.
class Run
{
public:
    explicit Run(const SettingsTestEnv &env)
    {
        KorvoKeyStorageSetup::Options options;
        options.dataDirectory = env.data() + QLatin1Char('/');
        options.disableKeychain = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("OS keychain disabled"));
        KorvoKeyStorageSetup::installStandard(options);
        servers = std::make_unique<KorvoNetworkServers>();
        runtime.servers = servers.get();
        createSettingsStore()->setRuntime(&runtime);
        prefs = std::make_unique<KorvoClientSettings>(false);
        prefs->setRuntime(&runtime);
    }
    ~Run()
    {
        prefs.reset();
        servers.reset();
        releaseSettingsStore();
        KorvoKeyStorage::setInstance(nullptr);
    }

    FakeSettingsRuntime runtime;
    std::unique_ptr<KorvoNetworkServers> servers;
    std::unique_ptr<KorvoClientSettings> prefs;
};

} // namespace

class tst_SettingsSecretsWithoutKeychain : public QObject
{
    Q_OBJECT

private slots:
    void secretsSurviveARestartInOwnerOnlyFiles();
};

void tst_SettingsSecretsWithoutKeychain::secretsSurviveARestartInOwnerOnlyFiles()
{
    SettingsTestEnv env;
    const QString config = koaConfig();
    {
        Run first(env);
        QVERIFY(KorvoSettingsSecrets::storeRememberedPassword(QStringLiteral("remembered-PW-1")));
        qint32 status = 0;
        QVERIFY(KorvoNetworkServers::updateKOAProxyConfig(first.servers.get(), 41, config, 1, &status));
        QCOMPARE(status, 0);
        KorvoSettings::setCloudToken(first.servers.get(), QStringLiteral("cloud-TOKEN-1"), true);
        first.prefs->setAvPreferredCameraDevice(QStringLiteral("Camera of OWNER-NAME"));
    }

    // Nothing was stored as an empty text in place of a value.
    {
        QSettings servers(env.dataFile(QStringLiteral("servers")), QSettings::IniFormat);
        QVERIFY(KorvoSettingsSecrets::isProtected(servers.value(QStringLiteral("proxycfgV1")).toString()));
        QVERIFY(KorvoSettingsSecrets::isProtected(servers.value(QStringLiteral("cloudToken")).toString()));
        QCOMPARE(servers.value(QStringLiteral("lastProxyModified")).toLongLong(), 41);
        QSettings prefs(env.dataFile(QStringLiteral("preferences")), QSettings::IniFormat);
        QVERIFY(KorvoSettingsSecrets::isProtected(
            prefs.value(QStringLiteral("avPreferredCameraDevice")).toString()));
    }
    // The settings key and the password have owner-only files of their own.
    for (const char *name : {"ssk.kor", "rmp.kor"})
        QVERIFY2(modeBits(env.dataFile(QLatin1String(name))) == 0600, name);

    Run second(env);
    QCOMPARE(KorvoSettingsSecrets::readRememberedPassword(), QStringLiteral("remembered-PW-1"));
    QCOMPARE(KorvoSettings::proxyConfigV1(second.servers.get()), config);
    QCOMPARE(KorvoSettings::cloudToken(second.servers.get(), true), QStringLiteral("cloud-TOKEN-1"));
    QCOMPARE(second.prefs->avPreferredCameraDevice(), QStringLiteral("Camera of OWNER-NAME"));
    // The same configuration is not taken twice.
    qint32 status = 0;
    QVERIFY(!KorvoNetworkServers::updateKOAProxyConfig(second.servers.get(), 41, config, 1, &status));
}

QTEST_GUILESS_MAIN(tst_SettingsSecretsWithoutKeychain)
#include "tst_SettingsSecretsWithoutKeychain.moc"
