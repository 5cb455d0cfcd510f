#include "SessionTestFixture.h"
#include "support/LogCapture.h"

#include "keystorage/KeyStorageEventReport.h"
#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoKeyStorageSetup.h"
#include "keystorage/KorvoLegacyKeyStorage.h"
#include "session/KorvoSessionHooks.h"
#include "session/KorvoSessionKeyCache.h"
#include "session/KorvoSessionNotifier.h"
#include "session/KorvoSessionSettingsCodec.h"
#include "telemetry/KeyStorageMetrics.h"

#include <QScopeGuard>
#include <QTest>
#include <QUuid>

using namespace KorvoCore;

namespace {

// The metrics sink, as the runtime connects it to the session's resolution
// events.
class CapturingMetrics : public KeyStorageMetrics
{
public:
    CapturingMetrics()
    {
        m_connection = QObject::connect(KorvoSessionNotifier::instance(),
                                        &KorvoSessionNotifier::keyResolutionReported,
                                        [this](const KeyStorageEventReport &r) { sendKeyStorageEvent(r); });
    }
    ~CapturingMetrics() override { QObject::disconnect(m_connection); }

    int sendKeyStorageEvent(const KeyStorageEventReport &report) override
    {
        events << report;
        return 0;
    }
    int sendKeyStorageDeviceHealthEvent(int, int, int, bool) override { return 0; }

    // "label:1" or "label:0" per event.
    QStringList labels() const
    {
        QStringList out;
        for (const auto &e : events)
            out << e.storageKey + (e.overallSuccess ? ":1" : ":0");
        return out;
    }

    QList<KeyStorageEventReport> events;

private:
    QMetaObject::Connection m_connection;
};

class PolicyHooks : public KorvoSessionHooks
{
public:
    bool reauthenticate = false;
    bool alwaysReauthenticate() const override { return reauthenticate; }
};

QByteArray sealPair(const QByteArray &storageKeys, const QByteArray &cacheKey, const QString &deviceId)
{
    const CryptoInterfaceDevInfo devInfo(deviceId, QByteArray());
    return cipherKeyEncrypt(cipherKeyEncrypt(storageKeys, cacheKey), devInfo.systemKey);
}

const QString cacheKeyName = QStringLiteral("session.cacheKey");
const QString encName = QStringLiteral("session.encLocalData");

} // namespace

class tst_KorvoSessionKeyCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cachingRoundTrip();
    void retrieveResolutions_data();
    void retrieveResolutions();
    void diskRecovery_data();
    void diskRecovery();
    void healing();
    void databaseKeyPair();
    void restartWithCachedKeys();
    void settingsCodec();

private:
    std::unique_ptr<SessionTestFixture> m_fx;
};

void tst_KorvoSessionKeyCache::init()
{
    m_fx = std::make_unique<SessionTestFixture>();
}

void tst_KorvoSessionKeyCache::cleanup()
{
    m_fx.reset();
}

void tst_KorvoSessionKeyCache::cachingRoundTrip()
{
    KorvoSession *session = m_fx->loginCached();
    auto *store = static_cast<FakeKeyStorage *>(KorvoKeyStorage::instance());
    const QByteArray oldCacheKey = store->entries.value(cacheKeyName);
    CapturingMetrics metrics;

    const QString hex = KorvoSession::cacheKeys(session);
    QCOMPARE(hex, m_fx->localKeyHex);
    QCOMPARE(hex.size(), 66);
    QVERIFY(hex.startsWith("00"));
    QCOMPARE(metrics.labels(), QStringList{"resolve:session:write_verify:1"});
    const KeyStorageEventReport &e = metrics.events.first();
    QCOMPARE(e.operation, int(KeyStorageEventReport::Read));
    QCOMPARE(e.operationDurationMs, 0);
    QCOMPARE(e.servedFrom, int(KeyStorageEventReport::ServedFromNone));
    QVERIFY(!e.keychain.attempted && !e.legacy.attempted && !e.isKeychainDegraded);
    QCOMPARE(e.keychainDurationMs, -1);

    // Each caching draws a new cache key; the pair gives the keys back.
    QVERIFY(store->entries.value(cacheKeyName) != oldCacheKey);
    QCOMPARE(store->entries.value(cacheKeyName).size(), 33);
    QCOMPARE(KorvoSession::retrieveCacheKeys(true), m_fx->storageKeys);
    QCOMPARE(KorvoSession::storageKeyHex(true), hex);
    QCOMPARE(session->sessionTimeout(), KorvoSession::cachedKeysTimeout);

    KorvoSession::clearCacheKeys();
    QVERIFY(!store->entries.contains(cacheKeyName) && !store->entries.contains(encName));
    QCOMPARE(session->sessionTimeout(), 3600);

    // Without a crypto context nothing is written.
    KorvoSession::detachActiveSession();
    LogCapture log;
    QCOMPARE(KorvoSession::cacheKeys(session), QString());
    QVERIFY(log.contains("KorvoSession::cacheKeys: getCacheKeys returned null"));
}

void tst_KorvoSessionKeyCache::retrieveResolutions_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("events");

    const QString un = "resolve:session:unrecovered:";
    QTest::newRow("whole pair") << "pair" << true << QStringList{};
    QTest::newRow("store unavailable") << "unavailable" << false << QStringList{un + "storage_unavailable:0"};
    QTest::newRow("read error") << "readError" << false << QStringList{un + "read_error:0"};
    QTest::newRow("only the cache key") << "onlyCacheKey" << false << QStringList{un + "one_key_missing:0"};
    QTest::newRow("only the sealed keys") << "onlyEnc" << false << QStringList{un + "one_key_missing:0"};
    QTest::newRow("nothing, database exists") << "empty" << false << QStringList{un + "no_keys_prior_login:0"};
    QTest::newRow("nothing, first run") << "emptyNoDatabase" << false
                                        << QStringList{"resolve:session:baseline:no_keys_first_run:0"};
    QTest::newRow("nothing, always reauthenticate") << "emptyReauth" << false << QStringList{};
    QTest::newRow("secrets swapped") << "swapped" << false
                                     << QStringList{"recover:session:file_pair:0",
                                                    "resolve:session:unwrap:outer_auth_failed:0"};
    QTest::newRow("pair of another installation")
        << "otherDevice" << false
        << QStringList{"recover:session:file_pair:0", "resolve:session:unwrap:outer_auth_failed:0"};
    QTest::newRow("cache key of another caching")
        << "otherCacheKey" << false
        << QStringList{"recover:session:file_pair:0", "resolve:session:unwrap:inner_auth_failed:0"};
}

void tst_KorvoSessionKeyCache::retrieveResolutions()
{
    QFETCH(QString, setup);
    QFETCH(bool, found);
    QFETCH(QStringList, events);

    PolicyHooks hooks;
    KorvoSession::setHooks(&hooks);
    // The hooks live on this stack: the session must not keep them past the test.
    const auto dropHooks = qScopeGuard([] { KorvoSession::setHooks(nullptr); });
    auto *store = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(store);
    const QByteArray cacheKey = generateCipherKey();
    const QByteArray enc = sealPair(m_fx->storageKeys, cacheKey, m_fx->deviceId);
    if (setup == "pair" || setup == "unavailable" || setup == "readError") {
        store->entries.insert(cacheKeyName, cacheKey);
        store->entries.insert(encName, enc);
    }
    store->available = setup != "unavailable";
    if (setup == "readError")
        store->readError = KorvoKeyStorage::AccessDenied;
    if (setup == "onlyCacheKey")
        store->entries.insert(cacheKeyName, cacheKey);
    if (setup == "onlyEnc")
        store->entries.insert(encName, enc);
    if (setup == "emptyNoDatabase") {
        KorvoDBAdapter::closeDB();
        QVERIFY(KorvoDBAdapter::setDBFileName(QStringLiteral("never-made.sqlite")));
    }
    hooks.reauthenticate = setup == "emptyReauth";
    if (setup == "swapped") {
        store->entries.insert(cacheKeyName, enc);
        store->entries.insert(encName, cacheKey);
    }
    if (setup == "otherDevice") {
        store->entries.insert(cacheKeyName, cacheKey);
        store->entries.insert(encName, sealPair(m_fx->storageKeys, cacheKey, "another-device"));
    }
    if (setup == "otherCacheKey") {
        store->entries.insert(cacheKeyName, generateCipherKey());
        store->entries.insert(encName, enc);
    }

    CapturingMetrics metrics;
    LogCapture log;
    const QByteArray keys = KorvoSession::retrieveCacheKeys(true);
    QCOMPARE(keys.isEmpty(), !found);
    if (found)
        QCOMPARE(keys, m_fx->storageKeys);
    QCOMPARE(metrics.labels(), events);
    if (setup.startsWith("only")) {
        // A half pair is reported and left in place.
        QVERIFY(log.contains("Inconsistent state detected"));
        QCOMPARE(store->entries.size(), 1);
    }
    // Without reporting nothing is sent.
    metrics.events.clear();
    KorvoSession::retrieveCacheKeys(false);
    QCOMPARE(metrics.events.size(), 0);
    if (setup == "emptyNoDatabase")
        KorvoDBAdapter::setDBFileName(QStringLiteral("korvo_db.sqlite"));
}

void tst_KorvoSessionKeyCache::diskRecovery_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("failure");

    const QString un = "resolve:session:unrecovered:";
    QTest::newRow("both files") << "both" << true << "";
    QTest::newRow("only skd.kor") << "onlyEnc" << false << un + "file_one_key_missing";
    QTest::newRow("no files") << "none" << false << un + "file_pair_absent";
    QTest::newRow("pair of another installation") << "otherDevice" << false
                                                  << "resolve:session:unwrap:outer_auth_failed";
}

void tst_KorvoSessionKeyCache::diskRecovery()
{
    QFETCH(QString, setup);
    QFETCH(bool, found);
    QFETCH(QString, failure);

    auto *primary = new FakeKeyStorage;
    auto *files = new KorvoLegacyKeyStorage(m_fx->path());
    KorvoKeyStorage::setInstance(new KorvoKeyStorageManager(primary, files));
    const QByteArray cacheKey = generateCipherKey();
    const QString device = setup == "otherDevice" ? QStringLiteral("elsewhere") : m_fx->deviceId;
    if (setup != "none" && setup != "onlyEnc")
        files->writeSecret(cacheKeyName, cacheKey);
    if (setup != "none")
        files->writeSecret(encName, sealPair(m_fx->storageKeys, cacheKey, device));

    QString text = "stale";
    const QByteArray keys = KorvoSession::retrieveCacheKeysFromLegacy(&text);
    QCOMPARE(keys.isEmpty(), !found);
    QCOMPARE(text, failure);
    QCOMPARE(KorvoSession::retrieveCacheKeysDBKeyFromLegacy(), found ? m_fx->localKeyHex : QString());
    // The primary entries play no part.
    QCOMPARE(primary->reads.load(), 0);
}

void tst_KorvoSessionKeyCache::healing()
{
    auto *primary = new FakeKeyStorage;
    auto *files = new KorvoLegacyKeyStorage(m_fx->path());
    KorvoKeyStorage::setInstance(new KorvoKeyStorageManager(primary, files));
    const QByteArray cacheKey = generateCipherKey();
    const QByteArray enc = sealPair(m_fx->storageKeys, cacheKey, m_fx->deviceId);

    // A half pair on disk: nothing is written.
    files->writeSecret(encName, enc);
    LogCapture log;
    KorvoSession::healSessionCacheKeysFromLegacy();
    QVERIFY(log.contains("On-disk session keys missing, nothing to heal"));
    QCOMPARE(primary->writes.load(), 0);

    // The whole pair goes back byte for byte.
    files->writeSecret(cacheKeyName, cacheKey);
    KorvoSession::healSessionCacheKeysFromLegacy();
    QVERIFY(log.contains("Re-synced on-disk session keys to secure storage"));
    QCOMPARE(primary->entries.value(cacheKeyName), cacheKey);
    QCOMPARE(primary->entries.value(encName), enc);

    // While the keychain works its cache key is kept out of the files, so a
    // stale keychain pair finds only one half on disk.
    primary->entries.insert(cacheKeyName, generateCipherKey());
    CapturingMetrics metrics;
    QVERIFY(KorvoSession::retrieveCacheKeys(true).isEmpty());
    QCOMPARE(metrics.labels(), (QStringList{"recover:session:file_pair:0",
                                            "resolve:session:unrecovered:file_one_key_missing:0"}));

    // The remembered password of older releases is a pair of the same make.
    const QString remembered = QStringLiteral("pässwörd");
    QCOMPARE(cachedTextFromPair(cacheKey, sealPair(remembered.toUtf8(), cacheKey, m_fx->deviceId)),
             remembered);
    QCOMPARE(cachedTextFromPair(cacheKey, sealPair(remembered.toUtf8(), cacheKey, "elsewhere")),
             QString());
}

void tst_KorvoSessionKeyCache::databaseKeyPair()
{
    auto *store = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(store);
    QVERIFY(!KorvoSession::cacheDBKey(QString()));
    QCOMPARE(store->writes.load(), 0);

    QVERIFY(!KorvoSession::cachedDBKeyExists());
    QCOMPARE(store->hasCalls.load(), 2); // both asked, though the first is missing

    QVERIFY(KorvoSession::cacheDBKey(m_fx->localKeyHex));
    QVERIFY(KorvoSession::cachedDBKeyExists());
    QVERIFY(!store->entries.value("dbkey.encData").contains(m_fx->localKeyHex.toLatin1()));
    QCOMPARE(KorvoSession::retrieveCachedDBKey(), m_fx->localKeyHex);
    // No session pair: storageKeyHex falls back to the database key pair.
    QCOMPARE(KorvoSession::storageKeyHex(false), m_fx->localKeyHex);

    store->failWrites = true;
    QVERIFY(!KorvoSession::cacheDBKey(m_fx->localKeyHex));
    store->failWrites = false;
    KorvoSession::clearCachedDbKey();
    QVERIFY(!KorvoSession::cachedDBKeyExists());
    QCOMPARE(KorvoSession::retrieveCachedDBKey(), QString());
}

void tst_KorvoSessionKeyCache::restartWithCachedKeys()
{
    // Under the Secret Service wrapper the keychain is real; otherwise the
    // files alone, as with the "disablekeychain" option.
    const bool keychain = qEnvironmentVariableIsSet("KORVO_SECRET_SERVICE");
    KorvoKeyStorageSetup::Options options;
    options.dataDirectory = m_fx->path();
    options.disableKeychain = !keychain;
    options.serviceName = QStringLiteral("korvo-session-test-") + QUuid::createUuid().toString(QUuid::Id128);
    KorvoKeyStorage::setInstance(nullptr);
    QVERIFY(KorvoKeyStorageSetup::installStandard(options));

    LogCapture log;
    KorvoSession *session = m_fx->login(m_fx->password);
    QCOMPARE(session->status(), 1);
    const QByteArray sessionKey = KorvoSessionState::activeSessionKey();
    const QString hex = KorvoSession::cacheKeys(session);
    QCOMPARE(hex, m_fx->localKeyHex);
    QVERIFY(KorvoSession::cacheDBKey(hex));
    const QByteArray cacheKey = KorvoKeyStorage::instance()->readSecret(cacheKeyName);
    const QByteArray enc = KorvoKeyStorage::instance()->readSecret(encName);
    QVERIFY(KorvoSession::closeActiveSession());

    // A new run: a new store over the same place, no process state.
    KorvoKeyStorage::setInstance(nullptr);
    QVERIFY(KorvoKeyStorageSetup::installStandard(options));
    QVERIFY(KorvoSession::hasCachedSessionKeys());
    const QString reopened = KorvoSession::storageKeyHex(true);
    QCOMPARE(reopened, hex);
    m_fx->databaseKey = reopened;
    QVERIFY(m_fx->openDatabase());
    KorvoSession *again = m_fx->login(QString());
    QCOMPARE(again->status(), 1);
    QCOMPARE(KorvoSessionState::activeUserName(), m_fx->userName);
    const QByteArray sessionKey2 = KorvoSessionState::activeSessionKey();
    QVERIFY(KorvoSession::closeActiveSession());

    // Nothing secret reached the log, in hex or in Base64.
    const QString all = log.lines().join('\n');
    const QList<QByteArray> secrets{m_fx->storageKeys, cacheKey, enc, sessionKey, sessionKey2,
                                    QByteArray::fromHex(hex.toLatin1()),
                                    m_fx->password.toUtf8()};
    for (const QByteArray &secret : secrets) {
        QVERIFY(!secret.isEmpty());
        QVERIFY(!all.contains(QString::fromLatin1(secret.toHex()), Qt::CaseInsensitive));
        QVERIFY(!all.contains(QString::fromLatin1(secret.toBase64())));
        QVERIFY(!all.contains(QString::fromLatin1(secret.mid(1, 16).toBase64().left(16))));
    }
    QVERIFY(!all.contains(m_fx->password));
    KorvoKeyStorage::setInstance(nullptr);
}

void tst_KorvoSessionKeyCache::settingsCodec()
{
    const KorvoSessionSettingsCodec codec;
    bool ok = true;
    QVERIFY(codec.encryptLocalString("x").isEmpty()); // no session yet
    QCOMPARE(codec.decryptLocalString("x", &ok), QString());
    QVERIFY(!ok);

    m_fx->loginCached();
    const QByteArray sealed = codec.encryptLocalString(QStringLiteral("Grüße"));
    QVERIFY(!sealed.isEmpty());
    QCOMPARE(codec.decryptLocalString(sealed, &ok), QStringLiteral("Grüße"));
    QVERIFY(ok);
    QVERIFY(!codec.cachedDBKeyExists());
    QVERIFY(KorvoSession::cacheDBKey(m_fx->localKeyHex));
    QVERIFY(codec.cachedDBKeyExists());

    const QByteArray cacheKey = generateCipherKey();
    QCOMPARE(codec.legacyPasswordFromPair(cacheKey, sealPair("secret", cacheKey, m_fx->deviceId)),
             std::optional<QString>(QStringLiteral("secret")));
    QVERIFY(!codec.legacyPasswordFromPair(cacheKey, sealPair("secret", cacheKey, "elsewhere")));

    KorvoSession::closeActiveSession();
    QVERIFY(codec.encryptLocalString("x").isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoSessionKeyCache)
#include "tst_KorvoSessionKeyCache.moc"
