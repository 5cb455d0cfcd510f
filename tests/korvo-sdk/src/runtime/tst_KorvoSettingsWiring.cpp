#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceDevInfo.h"
#include "database/KorvoDBAdapter.h"
#include "environment/EnvironmentMgr.h"
#include "keystorage/KorvoKeyStorage.h"
#include "dbservice/KorvoDatabaseService.h"
#include "runtime/KorvoDeviceIdentifier.h"
#include "runtime/KorvoRuntimeNetworkPolicy.h"
#include "runtime/KorvoRuntimeSettingsFacts.h"
#include "runtime/KorvoRuntimeWiring.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionSettingsCodec.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"

#include "korvo-sdk/src/environment/FakeEnvironmentAccount.h"
#include "support/FakeKeyStorage.h"
#include "support/SettingsTestEnv.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QtTest>

namespace {

// The legacy pair as the older releases wrote it: the text sealed under the
// cache key, and that sealed under the device's system identifier key.
struct LegacyPair
{
    QByteArray cacheKey;
    QByteArray wrapped;
};

LegacyPair makePair(const QByteArray &text, const QString &deviceId)
{
    const CryptoInterfaceDevInfo device(deviceId, QByteArray());
    LegacyPair pair;
    pair.cacheKey = generateCipherKey();
    pair.wrapped = cipherKeyEncrypt(cipherKeyEncrypt(text, pair.cacheKey),
                                    rawKeyToCipherKey(device.systemIdHash));
    return pair;
}

} // namespace

class tst_KorvoSettingsWiring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void legacyPairDecodes_data();
    void legacyPairDecodes();
    void legacyFilesMoveToTheKeyStorage();
    void cachedDatabaseKey_data();
    void cachedDatabaseKey();
    void settingsFollowThePolicy();
    void preferenceCommandsReachThePolicy();
    void storedPolicyIsAppliedAgain();
    void corruptionReachesTheDatabaseService();
    void runtimeFactsForTheSettings();

private:
    std::unique_ptr<SettingsTestEnv> m_env;
};

void tst_KorvoSettingsWiring::init()
{
    m_env = std::make_unique<SettingsTestEnv>();
    createSettingsStore();
}

void tst_KorvoSettingsWiring::cleanup()
{
    KorvoClientSettings::releaseInstance();
    releaseSettingsStore();
    KorvoKeyStorage::setInstance(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_env.reset();
}

void tst_KorvoSettingsWiring::legacyPairDecodes_data()
{
    QTest::addColumn<QString>("writtenFor");
    QTest::addColumn<QString>("readBy");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("decodes");
    const QString device = QStringLiteral("3f1c9a2e-device");
    QTest::newRow("same device") << device << device << "" << true;
    QTest::newRow("another device") << device << "another-device" << "" << false;
    QTest::newRow("no device identifier") << device << "" << "" << false;
    QTest::newRow("files swapped") << device << device << "swap" << false;
    QTest::newRow("wrapped file cut short") << device << device << "truncate" << false;
    QTest::newRow("cache key altered") << device << device << "flip" << false;
    QTest::newRow("empty files") << device << device << "empty" << false;
}

// A remembered password of the older releases opens only on the device that
// wrote it, and only with its files in their places.
void tst_KorvoSettingsWiring::legacyPairDecodes()
{
    QFETCH(QString, writtenFor);
    QFETCH(QString, readBy);
    QFETCH(QString, damage);
    QFETCH(bool, decodes);
    const QString password = QString::fromUtf8("p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC");
    LegacyPair pair = makePair(password.toUtf8(), writtenFor);
    if (damage == "swap")
        std::swap(pair.cacheKey, pair.wrapped);
    else if (damage == "truncate")
        pair.wrapped.chop(1);
    else if (damage == "flip")
        pair.cacheKey[pair.cacheKey.size() - 1] = char(pair.cacheKey.back() ^ 0x01);
    else if (damage == "empty")
        pair = LegacyPair();

    KorvoCore::KorvoSession::setDeviceIdentifier(readBy);
    const std::optional<QString> text =
        KorvoCore::KorvoSessionSettingsCodec().legacyPasswordFromPair(pair.cacheKey, pair.wrapped);
    QCOMPARE(text.has_value(), decodes);
    if (decodes)
        QCOMPARE(*text, password);
}

// Wired, the main store reads the older releases' files through the
// runtime's codec with this installation's device identifier, and moves the
// password into the key storage.
void tst_KorvoSettingsWiring::legacyFilesMoveToTheKeyStorage()
{
    auto *storage = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(storage);
    const QString deviceId = getDeviceIdentifier();
    QVERIFY(!deviceId.isEmpty());
    const LegacyPair pair = makePair("remembered", deviceId);
    const QString pcc = m_env->dataFile(QStringLiteral("pcc.kor"));
    const QString pcd = m_env->dataFile(QStringLiteral("pcd.kor"));
    for (const auto &[path, bytes] : {std::pair{pcc, pair.cacheKey}, std::pair{pcd, pair.wrapped}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    KorvoCore::KorvoSession::setDeviceIdentifier(deviceId);
    KorvoCore::KorvoSessionSettingsCodec codec;
    KorvoRuntimeWiring::wireSettings(KorvoSettings::instance(), nullptr, {nullptr, &codec, nullptr}, nullptr);
    QCOMPARE(KorvoSettingsSecrets::readRememberedPassword(), QStringLiteral("remembered"));
    QVERIFY(!QFileInfo::exists(pcc));
    QVERIFY(!QFileInfo::exists(pcd));
    QCOMPARE(storage->entries.value(QStringLiteral("korvoRememberedPassword")), QByteArray("remembered"));
    KorvoRuntimeWiring::unwireSettings(KorvoSettings::instance(), nullptr);
}

void tst_KorvoSettingsWiring::cachedDatabaseKey_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<bool>("exists");
    const QStringList both = {"dbkey.randomKey", "dbkey.encData"};
    QTest::newRow("both halves") << true << true << both << true;
    QTest::newRow("random key only") << true << true << QStringList{"dbkey.randomKey"} << false;
    QTest::newRow("data only") << true << true << QStringList{"dbkey.encData"} << false;
    QTest::newRow("store unavailable") << true << false << both << false;
    QTest::newRow("no key storage") << false << true << both << false;
}

void tst_KorvoSettingsWiring::cachedDatabaseKey()
{
    QFETCH(bool, installed);
    QFETCH(bool, available);
    QFETCH(QStringList, present);
    QFETCH(bool, exists);
    if (installed) {
        auto *storage = new FakeKeyStorage;
        storage->available = available;
        for (const QString &key : present)
            storage->entries.insert(key, QByteArray("x"));
        KorvoKeyStorage::setInstance(storage);
    }
    QCOMPARE(KorvoCore::KorvoSessionSettingsCodec().cachedDBKeyExists(), exists);
    // Both halves are asked, even when the first is missing.
    if (installed && available)
        QCOMPARE(static_cast<FakeKeyStorage *>(KorvoKeyStorage::instance())->hasCalls.load(), 2);
}

// Both settings objects answer from the environment manager once wired, and
// from their fallbacks before, after unwiring and once the manager is gone.
void tst_KorvoSettingsWiring::settingsFollowThePolicy()
{
    KorvoSettings *main = KorvoSettings::instance();
    KorvoClientSettings *preferences = KorvoClientSettings::instance();
    auto environment = std::make_unique<EnvironmentMgr>();
    KorvoRuntimeNetworkPolicy policy;
    KorvoCore::KorvoSessionSettingsCodec codec;
    KorvoRuntimeSettingsFacts facts;
    policy.setEnvironment(environment.get());
    environment->setEnabled2FA(true, false);
    environment->setPresenceAllowed(false);

    QVERIFY(!KorvoSettings::mainQueries().enabled2FA());
    QVERIFY(!KorvoSettings::mainQueries().koaPolicyEnabled().has_value());
    KorvoRuntimeWiring::wireSettings(main, preferences, {&policy, &codec, &facts}, environment.get());
    for (const KorvoSettingsQueries *queries : {&main->queries(), &preferences->queries()}) {
        QVERIFY(queries->enabled2FA());
        QVERIFY(!queries->presenceAllowed());
        QCOMPARE(queries->koaPolicyEnabled(), std::optional<bool>(false));
        QCOMPARE(queries->policyNotifier(), environment.get());
        QVERIFY(queries->hasSessionCodec());
    }

    environment.reset();
    QVERIFY(!main->queries().enabled2FA());
    QVERIFY(main->queries().presenceAllowed());
    QVERIFY(!main->queries().policyNotifier());

    KorvoRuntimeWiring::unwireSettings(main, preferences);
    for (const KorvoSettingsQueries *queries : {&main->queries(), &preferences->queries()}) {
        QVERIFY(!queries->koaPolicyEnabled().has_value());
        QVERIFY(!queries->hasSessionCodec());
    }
}

void tst_KorvoSettingsWiring::preferenceCommandsReachThePolicy()
{
    KorvoClientSettings *preferences = KorvoClientSettings::instance();
    EnvironmentMgr environment;
    FakeEnvironmentAccount account;
    environment.setSession(&account);
    KorvoRuntimeNetworkPolicy policy;
    policy.setEnvironment(&environment);
    const bool startValue = preferences->policyCleanAttachments();
    environment.setEnableCleanAttachments(!startValue);

    KorvoRuntimeWiring::wireSettings(nullptr, preferences, {&policy, nullptr, nullptr}, &environment);
    QCOMPARE(environment.enableCleanAttachments(), startValue);
    emit preferences->signalPolicyCleanAttachmentsRequested(!startValue);
    QCOMPARE(environment.enableCleanAttachments(), !startValue);

    // The two-factor state is kept with the account.
    emit preferences->signalSetEnabled2FARequested(true);
    emit preferences->signalSetActive2FARequested(true);
    QVERIFY(environment.enabled2FA());
    QVERIFY(environment.active2FA());
    QVERIFY(account.saves > 0);
    QVERIFY(preferences->queries().enabled2FA());
}

void tst_KorvoSettingsWiring::storedPolicyIsAppliedAgain()
{
    FakeEnvironmentAccount account;
    {
        EnvironmentMgr first;
        first.setSession(&account);
        first.setForceTcpCall(true);
        first.setAlwaysReauthenticate(true);
        first.setEnabled2FA(true, true); // stores the policy with the account
    }
    QVERIFY(!account.env.isEmpty());

    EnvironmentMgr environment;
    KorvoRuntimeWiring::reapplyStoredPolicy(&environment); // no account: nothing
    QVERIFY(!environment.forceTcpCall());
    environment.setSession(&account);
    const int saves = account.saves;
    KorvoRuntimeWiring::reapplyStoredPolicy(&environment);
    QVERIFY(environment.forceTcpCall());
    QVERIFY(environment.alwaysReauthenticate());
    QCOMPARE(account.saves, saves); // applied, not written back
    KorvoRuntimeWiring::reapplyStoredPolicy(nullptr);
}

void tst_KorvoSettingsWiring::corruptionReachesTheDatabaseService()
{
    using KorvoCore::KorvoDatabaseService;
    KorvoDatabaseService database;
    const QSqlError malformed(QString(), QStringLiteral("database disk image is malformed"),
                              QSqlError::StatementError, QStringLiteral("11"));
    const QSqlError busy(QString(), QStringLiteral("database is locked"), QSqlError::StatementError,
                         QStringLiteral("5"));

    KorvoDatabaseService::installCorruptionReporter(&database);
    QSignalSpy notices(&database, &KorvoDatabaseService::signalDbCorruptionNotify);
    KorvoDBAdapter::checkSqlError(busy);
    QCoreApplication::processEvents();
    QVERIFY(!database.corruptionDetected());
    KorvoDBAdapter::checkSqlError(malformed);
    QVERIFY(database.corruptionDetected());
    QVERIFY(notices.count() == 1 || notices.wait(5000)); // checked on the database thread

    KorvoDatabaseService later;
    KorvoDatabaseService::installCorruptionReporter(nullptr);
    KorvoDBAdapter::checkSqlError(malformed);
    QCoreApplication::processEvents();
    QVERIFY(!later.corruptionDetected());
}

void tst_KorvoSettingsWiring::runtimeFactsForTheSettings()
{
    KorvoRuntimeSettingsFacts facts;
    QVERIFY(!facts.hasKoaVendor());
    QVERIFY(facts.closeCrashReporter());
    QVERIFY(!facts.serverListStore());
    {
        QSettings store(m_env->dataFile(QStringLiteral("servers.ini")), QSettings::IniFormat);
        facts.setServerListStore(&store);
        QCOMPARE(facts.serverListStore(), &store);
    }
    QVERIFY(!facts.serverListStore()); // the store went away
}

QTEST_GUILESS_MAIN(tst_KorvoSettingsWiring)
#include "tst_KorvoSettingsWiring.moc"
