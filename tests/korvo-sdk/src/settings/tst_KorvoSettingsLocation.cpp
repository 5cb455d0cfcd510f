#include "support/SettingsTestEnv.h"

#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"

#include <QCoreApplication>
#include <QtTest>

class tst_KorvoSettingsLocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void dataLocationKeepsEveryStoreInside();
    void nativeStoresWithoutDataLocation();
};

void tst_KorvoSettingsLocation::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("KorvoSettingsTest"));
}

void tst_KorvoSettingsLocation::cleanup()
{
    releaseSettingsStore();
}

void tst_KorvoSettingsLocation::dataLocationKeepsEveryStoreInside()
{
    SettingsTestEnv env;
    QVERIFY(env.filesInHome().isEmpty());
    {
        KorvoSettings *main = createSettingsStore();
        KorvoNetworkServers servers;
        KorvoNetworkSettings bootstrap(QStringLiteral("bootstrap"));
        KorvoNetworkSettings bootstrapDefault(QStringLiteral("bootstrap.default"));
        const QList<QPair<QSettings *, QString>> stores{{main, QStringLiteral("settings")},
                                                         {&servers, QStringLiteral("servers")},
                                                         {&bootstrap, QStringLiteral("bootstrap")},
                                                         {&bootstrapDefault, QStringLiteral("bootstrap.default")}};
        for (const auto &[store, name] : stores) {
            QCOMPARE(store->format(), QSettings::IniFormat);
            QCOMPARE(store->fileName(), env.dataFile(name));
        }
        KorvoSettings::setLastSuccessfulUser(main, QStringLiteral("alice"));
        KorvoSettings::setServers(&servers, {QStringLiteral("h1")});
        KorvoSettings::setBaseUrl(&bootstrap, QStringLiteral("https://chat.example.org"));
        KorvoSettings::setBaseUrl(&bootstrapDefault, QStringLiteral("https://chat.example.org"));
        releaseSettingsStore();
    }
    for (const char *name : {"settings", "servers", "bootstrap", "bootstrap.default"}) {
        const QString path = env.dataFile(QLatin1String(name));
        QVERIFY2(QFileInfo(path).isFile(), name);
        QVERIFY2(SettingsTestEnv::ownerOnly(path), name);
    }
    QCOMPARE(SettingsTestEnv::onDisk(env.dataFile(QStringLiteral("settings")), QStringLiteral("last_successful_user")).toString(),
             QStringLiteral("alice"));
    QVERIFY2(env.filesInHome().isEmpty(), qPrintable(env.filesInHome().join(QLatin1Char(' '))));
}

void tst_KorvoSettingsLocation::nativeStoresWithoutDataLocation()
{
    SettingsTestEnv env;
    KorvoStartValues::clearDataLocation();
    const QString config = env.home() + QStringLiteral("/.config/KorvoSettingsTest/");
    {
        QSettings older(config + QStringLiteral("servers.conf"), QSettings::IniFormat);
        older.setValue(QStringLiteral("proxycfg"), QStringLiteral("retired"));
        older.setValue(QStringLiteral("servers"), QStringLiteral("h1"));
    }
    KorvoSettings *main = createSettingsStore();
    QCOMPARE(main->format(), QSettings::NativeFormat);
    QCOMPARE(main->fileName(), config + QStringLiteral("Tarnowell.conf"));
    KorvoNetworkServers servers;
    QCOMPARE(servers.fileName(), config + QStringLiteral("servers.conf"));
    QVERIFY(!servers.contains(QStringLiteral("proxycfg")));
    QCOMPARE(KorvoSettings::servers(&servers), QStringList{QStringLiteral("h1")});
    KorvoNetworkSettings bootstrap(QStringLiteral("bootstrap.default"));
    QCOMPARE(bootstrap.fileName(), config + QStringLiteral("bootstrap.default.conf"));
    QVERIFY(SettingsTestEnv::ownerOnly(main->fileName()));
    // Nothing lands in the data directory.
    QVERIFY(!QFileInfo::exists(env.dataFile(QStringLiteral("settings"))));
}

QTEST_GUILESS_MAIN(tst_KorvoSettingsLocation)
#include "tst_KorvoSettingsLocation.moc"
