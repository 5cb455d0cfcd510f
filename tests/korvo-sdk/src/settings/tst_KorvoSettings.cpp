#include "support/SettingsTestEnv.h"

#include "SettingsQueryFakes.h"
#include "settings/KorvoServiceHosts.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <functional>

using Getter = std::function<QVariant(QSettings *)>;
Q_DECLARE_METATYPE(Getter)

namespace {

void writeFixture(const QString &path, const QVariantMap &values)
{
    QSettings fixture(path, QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        fixture.setValue(it.key(), it.value());
}

// The policy's change signal the main store listens to.
class FakePolicyNotifier : public QObject
{
    Q_OBJECT
public:
    bool heard() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&FakePolicyNotifier::signalAlwaysReauthenticateChanged));
    }
signals:
    void signalAlwaysReauthenticateChanged();
};

} // namespace

class tst_KorvoSettings : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void migration_data();
    void migration();
    void defaults_data();
    void defaults();
    void setterSync_data();
    void setterSync();
    void metricsSwitch_data();
    void metricsSwitch();
    void lastAttemptedUserEmptyRemovesKey();
    void recentForgotPasswordTransIds();
    void resetToMigrationBaseline();
    void startupReconciliation_data();
    void startupReconciliation();
    void reauthenticationLaterTurnsAutologinOff();
    void policyAndRuntimeAnswers();
    void concurrentIncrementsAreNotLost();
};

void tst_KorvoSettings::cleanup()
{
    releaseSettingsStore();
    KorvoKeyStorage::setInstance(nullptr);
}

void tst_KorvoSettings::migration_data()
{
    QTest::addColumn<int>("environment");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<QVariantMap>("fixture");
    QTest::addColumn<QString>("expectedRegionUrl");
    QTest::addColumn<QString>("expectedLog");

    using K = KorvoStartValues;
    const QString path = QStringLiteral("/117/src/path");
    const auto stored = [](int version, const QString &url) {
        return QVariantMap{{QStringLiteral("settingsMigrationVersion"), version},
                           {QStringLiteral("regionBaseURL"), url},
                           {QStringLiteral("last_successful_user"), QStringLiteral("kept")}};
    };
    const QString betaGateway = KorvoServiceHosts::retiredGateway(K::Beta);
    const QString alphaGateway = KorvoServiceHosts::retiredGateway(K::Alpha);
    const QString prodGateway = KorvoServiceHosts::retiredGateway(K::Production);

    QTest::newRow("fresh install") << int(K::Production) << quint64(0) << QVariantMap() << QString()
        << "Settings store empty (fresh install); baselining migration version to 3";
    QTest::newRow("v0 beta, gateway in capitals") << int(K::Beta) << quint64(0)
        << stored(0, betaGateway.toUpper() + path) << KorvoServiceHosts::proApiHost(K::Beta) + path
        << "migrateUvoKorvoBetaEndpoint: rewrote regionBaseURL to new Uvo beta endpoint";
    QTest::newRow("v1 beta is past that step") << int(K::Beta) << quint64(0)
        << stored(1, betaGateway + path) << betaGateway + path << "Migrating settings from 1 to 3";
    QTest::newRow("v1 alpha") << int(K::Alpha) << quint64(0) << stored(1, alphaGateway + path)
        << KorvoServiceHosts::proApiHost(K::Alpha) + path
        << "migrateUvoKorvoAlphaEndpoint: rewrote regionBaseURL to new Uvo alpha endpoint";
    QTest::newRow("v2 alpha is past that step") << int(K::Alpha) << quint64(0)
        << stored(2, alphaGateway + path) << alphaGateway + path << "Migrating settings from 2 to 3";
    QTest::newRow("v2 production") << int(K::Production) << quint64(0) << stored(2, prodGateway + path)
        << KorvoServiceHosts::proApiHost(K::Production) + path
        << "migrateUvoKorvoProdEndpoint: rewrote regionBaseURL to new Uvo prod endpoint";
    QTest::newRow("v0 government edition is left alone") << int(K::Production) << quint64(0x18)
        << stored(0, prodGateway + path) << prodGateway + path << "Migrating settings from 0 to 3";
    QTest::newRow("v0 beta, other address") << int(K::Beta) << quint64(0)
        << stored(0, QStringLiteral("https://elsewhere.example/117/src")) << "https://elsewhere.example/117/src"
        << "Migrating settings from 0 to 3";
    QTest::newRow("v7 is lowered to 3") << int(K::Production) << quint64(0) << stored(7, prodGateway + path)
        << prodGateway + path << "";
}

void tst_KorvoSettings::migration()
{
    QFETCH(int, environment);
    QFETCH(quint64, flags);
    QFETCH(QVariantMap, fixture);
    QFETCH(QString, expectedRegionUrl);
    QFETCH(QString, expectedLog);

    SettingsTestEnv env;
    KorvoStartValues::setEnvironment(environment);
    KorvoStartValues::setEditionFlags(flags);
    const QString path = env.dataFile(QStringLiteral("settings"));
    writeFixture(path, fixture);

    LogCapture log;
    KorvoSettings *store = createSettingsStore();
    QVERIFY(store);
    QCOMPARE(store->fileName(), path);
    QCOMPARE(createSettingsStore(), store);
    if (!expectedLog.isEmpty())
        QVERIFY2(log.contains(expectedLog), qPrintable(log.lines().join(QLatin1Char('\n'))));

    QSettings disk(path, QSettings::IniFormat);
    QCOMPARE(disk.value(QStringLiteral("settingsMigrationVersion")).toInt(), 3);
    if (fixture.isEmpty()) {
        QCOMPARE(disk.allKeys(), QStringList{QStringLiteral("settingsMigrationVersion")});
    } else {
        QCOMPARE(disk.value(QStringLiteral("regionBaseURL")).toString(), expectedRegionUrl);
        QCOMPARE(disk.value(QStringLiteral("last_successful_user")).toString(), QStringLiteral("kept"));
    }
}

void tst_KorvoSettings::defaults_data()
{
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<int>("environment");
    QTest::addColumn<int>("clientType");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QVariant>("expected");

    using K = KorvoStartValues;
    const QVariantMap none;
    const auto one = [](const char *key, const QVariant &value) {
        return QVariantMap{{QString::fromLatin1(key), value}};
    };
    const Getter resend = [](QSettings *s) { return QVariant(KorvoSettings::autoMsgResendPeriod(s)); };
    QTest::newRow("resend period production") << resend << int(K::Production) << 1 << quint64(0) << none << QVariant(1440);
    QTest::newRow("resend period alpha") << resend << int(K::Alpha) << 1 << quint64(0) << none << QVariant(20);
    QTest::newRow("resend period beta") << resend << int(K::Beta) << 1 << quint64(0) << none << QVariant(20);
    QTest::newRow("resend period gamma") << resend << int(K::Gamma) << 1 << quint64(0) << none << QVariant(20);
    const Getter unlock = [](QSettings *s) { return QVariant(KorvoSettings::autoUnlockMessages(s)); };
    QTest::newRow("auto unlock standard") << unlock << 3 << 1 << quint64(0) << none << QVariant(true);
    QTest::newRow("auto unlock messenger") << unlock << 3 << 0 << quint64(0) << none << QVariant(false);
    const Getter pinning = [](QSettings *s) { return QVariant(KorvoSettings::certPinningEnabled(s)); };
    QTest::newRow("pinning enterprise default") << pinning << 3 << 2 << quint64(0) << none << QVariant(true);
    QTest::newRow("pinning enterprise stored off") << pinning << 3 << 2 << quint64(0)
        << one("certPinningEnabled", false) << QVariant(false);
    QTest::newRow("pinning never outside enterprise") << pinning << 3 << 1 << quint64(0)
        << one("certPinningEnabled", true) << QVariant(false);
    const Getter devLog = [](QSettings *s) { return QVariant(KorvoSettings::developerLogging(s)); };
    QTest::newRow("developer logging never in production") << devLog << 3 << 1 << quint64(0)
        << one("developerLogging", true) << QVariant(false);
    QTest::newRow("developer logging in beta") << devLog << 1 << 1 << quint64(0)
        << one("developerLogging", true) << QVariant(true);
    const Getter metrics = [](QSettings *s) { return QVariant(KorvoSettings::metricsEnabled(s)); };
    QTest::newRow("metrics absent") << metrics << 3 << 1 << quint64(0) << none << QVariant(true);
    QTest::newRow("metrics under the ozk flag") << metrics << 3 << 1 << quint64(0x28)
        << one("metricsEnabled", true) << QVariant(false);
    const Getter autologin = [](QSettings *s) { return QVariant(KorvoSettings::autologin(s)); };
    QTest::newRow("autologin absent") << autologin << 3 << 1 << quint64(0) << none << QVariant(false);
    QTest::newRow("autologin forced by sso") << autologin << 3 << 1 << quint64(0)
        << QVariantMap{{QStringLiteral("autologin"), false}, {QStringLiteral("sso_networkId"), QStringLiteral("n1")}}
        << QVariant(true);
    const Getter proxy = [](QSettings *s) { return QVariant(KorvoSettings::enableProxy(s)); };
    QTest::newRow("proxy without a vendor") << proxy << 3 << 1 << quint64(0) << one("enableProxy", true) << QVariant(false);
    QTest::newRow("first login") << Getter([](QSettings *s) { return QVariant(KorvoSettings::firstLogin(s)); })
        << 3 << 1 << quint64(0) << none << QVariant(true);
    QTest::newRow("zoom level") << Getter([](QSettings *s) { return QVariant(KorvoSettings::mapZoomLevel(s)); })
        << 3 << 1 << quint64(0) << none << QVariant(18);
    QTest::newRow("translation language") << Getter([](QSettings *s) { return QVariant(KorvoSettings::messageTranslationLanguage(s)); })
        << 3 << 1 << quint64(0) << none << QVariant(QStringLiteral("en"));
    QTest::newRow("read receipt start time") << Getter([](QSettings *s) { return QVariant(KorvoSettings::rrAppInitialStartTime(s)); })
        << 3 << 1 << quint64(0) << none << QVariant(qint64(-1));
    QTest::newRow("presence") << Getter([](QSettings *s) { return QVariant(KorvoSettings::presence(s)); })
        << 3 << 1 << quint64(0) << none << QVariant(true);
    QTest::newRow("restore in progress is presence only") << Getter([](QSettings *s) { return QVariant(KorvoSettings::deviceRestoreInProgress(s)); })
        << 3 << 1 << quint64(0) << one("deviceRestoreInProgress", false) << QVariant(true);
}

void tst_KorvoSettings::defaults()
{
    QFETCH(Getter, getter);
    QFETCH(int, environment);
    QFETCH(int, clientType);
    QFETCH(quint64, flags);
    QFETCH(QVariantMap, stored);
    QFETCH(QVariant, expected);

    SettingsTestEnv env;
    KorvoStartValues::setEnvironment(environment);
    KorvoStartValues::setClientType(clientType);
    KorvoStartValues::setEditionFlags(flags);
    writeFixture(env.dataFile(QStringLiteral("settings")), stored);
    KorvoSettings *store = createSettingsStore();
    QCOMPARE(getter(store), expected);
    // Without a store every getter answers its default and nothing breaks.
    if (stored.isEmpty())
        QCOMPARE(getter(nullptr), expected);
}

using Setter = std::function<void(QSettings *)>;

void tst_KorvoSettings::setterSync_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("synced");

    QTest::newRow("autologin") << Setter([](QSettings *s) { KorvoSettings::setAutologin(s, true); })
        << "autologin" << QVariant(true) << true;
    QTest::newRow("sso network") << Setter([](QSettings *s) { KorvoSettings::setSsoNetworkId(s, QStringLiteral("n1")); })
        << "sso_networkId" << QVariant(QStringLiteral("n1")) << true;
    QTest::newRow("verification flow") << Setter([](QSettings *s) { KorvoSettings::setUserVerificationFlow(s, 4); })
        << "userVerificationFlow" << QVariant(4) << true;
    QTest::newRow("tcp calling") << Setter([](QSettings *s) { KorvoSettings::setForceTcpCalling(s, true); })
        << "force_tcp_calling" << QVariant(true) << true;
    QTest::newRow("event ids") << Setter([](QSettings *s) { KorvoSettings::setEventIds(s, QStringLiteral("{}")); })
        << "eventIDs" << QVariant(QStringLiteral("{}")) << true;
    QTest::newRow("region display name, no sync") << Setter([](QSettings *s) { KorvoSettings::setRegionDisplayName(s, QStringLiteral("Europe (London)")); })
        << "regionDisplayName" << QVariant(QStringLiteral("Europe (London)")) << false;
    QTest::newRow("bot button, no sync") << Setter([](QSettings *s) { KorvoSettings::setBotButtonFeatureEnabled(s, true); })
        << "botButtonFeatureEnabled" << QVariant(true) << false;
    QTest::newRow("device metrics id, no sync") << Setter([](QSettings *s) { KorvoSettings::setDeviceMetricsId(s, QStringLiteral("d")); })
        << "deviceMetricsID" << QVariant(QStringLiteral("d")) << false;
    QTest::newRow("restore marker, no sync") << Setter([](QSettings *s) { KorvoSettings::setDeviceRestoreInProgress(s); })
        << "deviceRestoreInProgress" << QVariant(true) << false;
}

void tst_KorvoSettings::setterSync()
{
    QFETCH(Setter, setter);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, synced);

    SettingsTestEnv env;
    const QString path = env.dataFile(QStringLiteral("settings"));
    KorvoSettings *store = createSettingsStore();
    setter(store);
    QCOMPARE(store->value(key), value);
    QCOMPARE(SettingsTestEnv::onDisk(path, key).isValid(), synced);
    releaseSettingsStore(); // destruction flushes what was left
    QCOMPARE(SettingsTestEnv::onDisk(path, key).toString(), value.toString());
}

void tst_KorvoSettings::metricsSwitch_data()
{
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("log"); // empty: no line
    QTest::newRow("enable from absent") << quint64(0) << QVariant() << true << true
        << "CLIENT METRICS: Metrics reporting is Enabled by the user";
    QTest::newRow("disable") << quint64(0) << QVariant(true) << false << false
        << "CLIENT METRICS: Metrics reporting is Disabled by the user";
    QTest::newRow("same value writes silently") << quint64(0) << QVariant(true) << true << true << "";
    QTest::newRow("ozk stores false") << quint64(0x28) << QVariant() << true << false << "";
}

void tst_KorvoSettings::metricsSwitch()
{
    QFETCH(quint64, flags);
    QFETCH(QVariant, stored);
    QFETCH(bool, requested);
    QFETCH(bool, written);
    QFETCH(QString, log);

    SettingsTestEnv env;
    KorvoStartValues::setEditionFlags(flags);
    if (stored.isValid())
        writeFixture(env.dataFile(QStringLiteral("settings")), {{QStringLiteral("metricsEnabled"), stored}});
    KorvoSettings *store = createSettingsStore();
    LogCapture capture;
    KorvoSettings::setMetricsEnabled(store, requested);
    QCOMPARE(SettingsTestEnv::onDisk(store->fileName(), QStringLiteral("metricsEnabled")).toBool(), written);
    QCOMPARE(capture.contains(QStringLiteral("CLIENT METRICS:")), !log.isEmpty());
    if (!log.isEmpty())
        QVERIFY(capture.contains(log));
}

void tst_KorvoSettings::lastAttemptedUserEmptyRemovesKey()
{
    SettingsTestEnv env;
    KorvoSettings *store = createSettingsStore();
    KorvoSettings::setLastAttemptedUser(store, QStringLiteral("alice"));
    QCOMPARE(SettingsTestEnv::onDisk(store->fileName(), QStringLiteral("last_attempted_user")).toString(),
             QStringLiteral("alice"));
    KorvoSettings::setLastAttemptedUser(store, QString());
    QVERIFY(!store->contains(QStringLiteral("last_attempted_user")));
    QVERIFY(!SettingsTestEnv::onDisk(store->fileName(), QStringLiteral("last_attempted_user")).isValid());
}

void tst_KorvoSettings::recentForgotPasswordTransIds()
{
    SettingsTestEnv env;
    KorvoSettings *store = createSettingsStore();
    for (const char *id : {"t1", "t2", "t3"})
        KorvoSettings::addRecentForgotPasswordTransId(store, QLatin1String(id));
    {
        LogCapture log;
        KorvoSettings::addRecentForgotPasswordTransId(store, QStringLiteral("t2"));
        KorvoSettings::addRecentForgotPasswordTransId(store, QString());
        QVERIFY(log.lines().isEmpty());
    }
    QCOMPARE(KorvoSettings::recentForgotPasswordTransIds(store),
             (QStringList{QStringLiteral("t3"), QStringLiteral("t2"), QStringLiteral("t1")}));
    KorvoSettings::addRecentForgotPasswordTransId(store, QStringLiteral("t4"));
    QCOMPARE(SettingsTestEnv::onDisk(store->fileName(), QStringLiteral("recentForgotPasswordTransIds")).toStringList(),
             (QStringList{QStringLiteral("t4"), QStringLiteral("t3"), QStringLiteral("t2")}));
    QVERIFY(KorvoSettings::hasRecentForgotPasswordTransId(store, QStringLiteral("t3")));
    QVERIFY(!KorvoSettings::hasRecentForgotPasswordTransId(store, QStringLiteral("T3")));
    QVERIFY(!KorvoSettings::hasRecentForgotPasswordTransId(store, QStringLiteral("t1")));
    QVERIFY(!KorvoSettings::isRecentForgotPasswordTransId(store, QString()));
}

void tst_KorvoSettings::resetToMigrationBaseline()
{
    SettingsTestEnv env;
    KorvoSettings *store = createSettingsStore();
    KorvoSettings::setLastSuccessfulUser(store, QStringLiteral("alice"));
    KorvoSettings::setAutologin(store, true);
    store->rememberedPassword = QStringLiteral("secret");
    KorvoSettings::resetToMigrationBaseline(store);
    QVERIFY(store->rememberedPassword.isEmpty());
    QSettings disk(store->fileName(), QSettings::IniFormat);
    QCOMPARE(disk.allKeys(), QStringList{QStringLiteral("settingsMigrationVersion")});
    QCOMPARE(disk.value(QStringLiteral("settingsMigrationVersion")).toInt(), 3);
}

void tst_KorvoSettings::startupReconciliation_data()
{
    QTest::addColumn<bool>("autologin");
    QTest::addColumn<bool>("reauthenticate");
    QTest::addColumn<bool>("twoFactor");
    QTest::addColumn<bool>("contextReady");
    QTest::addColumn<bool>("expectedAutologin");
    QTest::addColumn<QString>("expectedPassword");
    QTest::addColumn<bool>("passwordKept");

    QTest::newRow("autologin loads the password") << true << false << false << true << true << "pw" << true;
    QTest::newRow("no context yet") << true << false << false << false << true << "" << true;
    QTest::newRow("autologin off clears it") << false << false << false << true << false << "" << false;
    QTest::newRow("reauthentication turns autologin off") << true << true << false << true << false << "" << true;
    QTest::newRow("two-factor turns autologin off") << true << false << true << true << false << "" << true;
}

void tst_KorvoSettings::startupReconciliation()
{
    QFETCH(bool, autologin);
    QFETCH(bool, reauthenticate);
    QFETCH(bool, twoFactor);
    QFETCH(bool, contextReady);
    QFETCH(bool, expectedAutologin);
    QFETCH(QString, expectedPassword);
    QFETCH(bool, passwordKept);

    SettingsTestEnv env;
    auto *keys = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(keys);
    QVERIFY(KorvoSettingsSecrets::storeRememberedPassword(QStringLiteral("pw")));
    QVERIFY(QDir(env.home()).mkpath(QStringLiteral("Downloads")));
    FakeNetworkPolicy policy;
    policy.reauthenticate = reauthenticate;
    policy.enabled = twoFactor;

    writeFixture(env.dataFile(QStringLiteral("settings")),
                 {{QStringLiteral("autologin"), autologin},
                  {QStringLiteral("messageTranslationLanguage"), QStringLiteral("de")},
                  {QStringLiteral("downloads"), QStringLiteral("/somewhere/old")}});
    KorvoSettings *store = createSettingsStore();
    store->setNetworkPolicy(&policy);
    QSignalSpy language(store, &KorvoSettings::signalTranslationLanguageRequested);
    applyStartupSettings(store, contextReady);

    const QString path = store->fileName();
    QCOMPARE(SettingsTestEnv::onDisk(path, QStringLiteral("autologin")).toBool(), expectedAutologin);
    QCOMPARE(SettingsTestEnv::onDisk(path, QStringLiteral("rememberPassword")).toBool(), expectedAutologin);
    QCOMPARE(store->rememberedPassword, expectedPassword);
    QCOMPARE(KorvoSettingsSecrets::readRememberedPassword().isEmpty(), !passwordKept);
    QCOMPARE(SettingsTestEnv::onDisk(path, QStringLiteral("changepwenabled")).toBool(), true);
    QCOMPARE(SettingsTestEnv::onDisk(path, QStringLiteral("downloads")).toString(),
             QDir(env.home()).filePath(QStringLiteral("Downloads")));
    QCOMPARE(language, QList<QList<QVariant>>{{QStringLiteral("de")}});
    // The password is never written to the settings file.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("pw="));
}

void tst_KorvoSettings::reauthenticationLaterTurnsAutologinOff()
{
    SettingsTestEnv env;
    FakePolicyNotifier notifier;
    FakeNetworkPolicy policy;
    policy.notifier = &notifier;
    KorvoSettings *store = createSettingsStore();
    store->setNetworkPolicy(&policy);
    KorvoSettings::setAutologin(store, true);
    applyStartupSettings(store, false);
    applyStartupSettings(store, false); // connected once
    QVERIFY(notifier.heard());
    emit notifier.signalAlwaysReauthenticateChanged(); // still off: nothing changes
    QVERIFY(KorvoSettings::autologin(store));
    policy.reauthenticate = true;
    emit notifier.signalAlwaysReauthenticateChanged();
    QVERIFY(!KorvoSettings::autologin(store));
    releaseSettingsStore();
    emit notifier.signalAlwaysReauthenticateChanged(); // a released store is not touched
    QVERIFY(!notifier.heard());
}

// The static accessors ask the main store's interfaces, whichever store they
// act on, and fall back when there is no main store or no interface.
void tst_KorvoSettings::policyAndRuntimeAnswers()
{
    SettingsTestEnv env;
    QSettings other(env.dataFile(QStringLiteral("other")), QSettings::IniFormat);
    other.setValue(QStringLiteral("enableProxy"), true);
    other.setValue(QStringLiteral("presence"), true);
    QVERIFY(KorvoSettings::presence(&other));
    QVERIFY(!KorvoSettings::enableProxy(&other));
    KorvoSettings::setMessageTranslationLanguage(&other, QStringLiteral("fr")); // nobody to tell

    FakeNetworkPolicy policy;
    FakeSettingsRuntime runtime;
    KorvoSettings *store = createSettingsStore();
    QSignalSpy language(store, &KorvoSettings::signalTranslationLanguageRequested);
    QSignalSpy credentials(store, &KorvoSettings::signalClearRememberedCredentialsRequested);
    store->setNetworkPolicy(&policy);
    store->setRuntime(&runtime);
    policy.presence = false;
    runtime.vendor = true;
    QVERIFY(!KorvoSettings::presence(&other));
    QVERIFY(KorvoSettings::enableProxy(&other));
    KorvoSettings::setMessageTranslationLanguage(&other, QStringLiteral("it"));
    QCOMPARE(language, QList<QList<QVariant>>{{QStringLiteral("it")}});
    KorvoSettings::requestClearRememberedCredentials();
    QCOMPARE(credentials.count(), 1);

    store->setNetworkPolicy(nullptr);
    store->setRuntime(nullptr);
    QVERIFY(KorvoSettings::presence(&other));
    QVERIFY(!KorvoSettings::enableProxy(&other));
    QCOMPARE(KorvoSettings::mainQueries().koaPolicyEnabled(), std::optional<bool>());
    QVERIFY(KorvoSettings::mainQueries().closeCrashReporter());
}

// One store object is shared by worker threads; its accessors must not lose
// updates or corrupt the store.
void tst_KorvoSettings::concurrentIncrementsAreNotLost()
{
    SettingsTestEnv env;
    KorvoSettings *store = createSettingsStore();
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([store] {
            for (int i = 0; i < 25; ++i) {
                KorvoSettings::incrementFailedLoginAttempts(store);
                KorvoSettings::autoMsgResendPeriod(store);
            }
        });
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    QCOMPARE(KorvoSettings::failedLoginAttempts(store), 100);
    KorvoSettings::resetFailedLoginAttempts(store);
    QCOMPARE(SettingsTestEnv::onDisk(store->fileName(), QStringLiteral("failedLoginAttempts")).toInt(), 0);
}

QTEST_GUILESS_MAIN(tst_KorvoSettings)
#include "tst_KorvoSettings.moc"
