#include "crypto/Base32.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "crypto/CryptoInterfaceDevInfo.h"
#include "crypto/CryptoInterfaceRootKeys.h"
#include "crypto/CryptoOwned.h"
#include "database/KorvoDBAdapter.h"
#include "keystorage/KorvoKeyStorage.h"
#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoLegacyKeyStorage.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "onboarding/KorvoRegistrationContext.h"
#include "onboarding/KorvoRegistrationDevice.h"
#include "onboarding/KorvoRegistrationECKey.h"
#include "onboarding/KorvoRegistrationPasswordAuth.h"
#include "onboarding/KorvoRegistrationUser.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionKeyCache.h"
#include "session/KorvoSessionState.h"
#include "support/FakeKeyStorage.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using KorvoCore::KorvoAccount;

namespace {

const QString kUser = QStringLiteral("carol@example.com");
const QString kDevice = QStringLiteral("registration-device-id");
const QString kPassword = QStringLiteral("sso password");

// A made account whose exports the restore cases read.
struct SourceAccount
{
    QByteArray recoveryData;
    QByteArray recoveryKey; // serialised export key
    QByteArray passwordData;
    QByteArray rootPublicKey;
};

std::unique_ptr<KorvoRegistrationContext> contextFor(const QString &user = kUser)
{
    auto context = std::make_unique<KorvoRegistrationContext>(user, QStringLiteral("77"));
    context->createDeviceInfo(kDevice, QByteArray());
    return context;
}

} // namespace

class tst_KorvoRegistrationContext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rulePrecedence_data();
    void rulePrecedence();
    void noDeviceKeysWriteEmptyRecords();
    void recordsWriteTheirJson();
    void cachedKeysOpenTheNewDatabaseAtLogin_data();
    void cachedKeysOpenTheNewDatabaseAtLogin();
    void refusedKeyStoreLeavesNoDatabase_data();
    void refusedKeyStoreLeavesNoDatabase();
    void unopenableDatabaseFailsTheAccount();
    void cacheDecodeNeedsTheSystemSalt();
    void logsHoldNoSecrets();

private:
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<QTemporaryDir> m_dir;
    SourceAccount m_source;
    FakeKeyStorage *m_store = nullptr;
    QStringList m_secrets;
};

void tst_KorvoRegistrationContext::initTestCase()
{
    m_log = std::make_unique<LogCapture>();
    auto source = contextFor();
    QVERIFY(source->generateContext(true));
    m_source.recoveryData = source->exportRecoveryData();
    m_source.recoveryKey = source->masterRecoveryKey();
    m_source.rootPublicKey = source->rootSigningPublicKey();
    CryptoInterfaceDevInfo info(kDevice, QByteArray());
    CryptoInterfaceContextGen generated(info, source->userNameHash());
    // The password data of the same account: its export key under a password.
    CryptoInterfaceContextGen restored(info, m_source.recoveryData,
                                       base32Encode(m_source.recoveryKey), kUser);
    QVERIFY(restored.genResult);
    QByteArray secret = kPassword.toUtf8();
    const crypto_buffer view = CryptoOwned::view(secret);
    m_source.passwordData = bufferToByteArray(ctx_gen_result_export_key(restored.genResult, &view), true);
    QVERIFY(!m_source.passwordData.isEmpty());
    const auto &chain = *source->cryptoContext()->identityChain;
    m_secrets << kPassword << kDevice << base32Encode(m_source.recoveryKey)
              << QString::fromLatin1(chain.rootKeyPair->privateKey.toHex())
              << QString::fromLatin1(chain.rootKeyPair->privateKey.toBase64())
              << QString::fromLatin1(chain.nodeKeyPair->privateKey.toHex())
              << QString::fromLatin1(m_source.recoveryKey.toHex());
}

void tst_KorvoRegistrationContext::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    KorvoDBAdapter::setDataDirectory(m_dir->path());
    KorvoDBAdapter::setEncrypted(true);
    m_store = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(m_store);
}

void tst_KorvoRegistrationContext::cleanup()
{
    KorvoDBAdapter::closeDB();
    KorvoKeyStorage::setInstance(nullptr);
    m_store = nullptr;
}

void tst_KorvoRegistrationContext::rulePrecedence_data()
{
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<bool>("made");
    QTest::addColumn<QString>("root");

    QTest::newRow("recovery data and key beat root keys and password")
        << "data key roots password" << true << "source";
    QTest::newRow("root keys beat recovery data with password") << "data roots password" << true << "roots";
    QTest::newRow("recovery data with password") << "data password" << true << "source";
    QTest::newRow("recovery data alone makes new keys") << "data" << true << "new";
    QTest::newRow("nothing makes new keys") << "" << true << "new";
    QTest::newRow("wrong recovery key") << "data wrongkey" << false << "";
    QTest::newRow("wrong password") << "data wrongpassword" << false << "";
}

void tst_KorvoRegistrationContext::rulePrecedence()
{
    QFETCH(QString, inputs);
    QFETCH(bool, made);
    QFETCH(QString, root);

    CryptoInterfaceRootKeys roots;
    roots.generate();
    auto context = contextFor();
    if (inputs.contains("data"))
        context->setRecoveryData(m_source.recoveryData);
    if (inputs.contains("key"))
        context->setRecoveryKey(base32Encode(m_source.recoveryKey));
    if (inputs.contains("wrongkey")) {
        QByteArray wrong = m_source.recoveryKey;
        wrong[5] = char(wrong[5] ^ 0x40);
        context->setRecoveryKey(base32Encode(wrong));
    }
    if (inputs.contains("roots"))
        context->setRootKeys(&roots);
    if (inputs.contains("password")) {
        context->setPasswordData(m_source.passwordData);
        context->setPassword(inputs.contains("wrongpassword") ? QStringLiteral("not it") : kPassword);
    }
    QCOMPARE(context->generateContext(true), made);
    if (!made) {
        QVERIFY(!context->cryptoContext());
        QVERIFY(context->appId().isEmpty());
        QVERIFY(context->storageKeysData().isEmpty());
        return;
    }
    const QByteArray rootKey = context->rootSigningPublicKey();
    if (root == "source")
        QCOMPARE(rootKey, m_source.rootPublicKey);
    else if (root == "roots")
        QCOMPARE(rootKey, roots.signatureRootKeyPair->publicKey);
    else
        QVERIFY(rootKey != m_source.rootPublicKey && !rootKey.isEmpty());
    // Every rule gives the account the identifier of the user name.
    QCOMPARE(context->cryptoContext()->identityChain->rootIdentifier, computeIdHash(kUser));
    QCOMPARE(context->refreshKey().size(), 33);
    QCOMPARE(context->fallbackKey()->identifier, 100000u);
    QCOMPARE(context->nodeSignature(), context->cryptoContext()->identityChain->nodeKeyPair->signature);
}

void tst_KorvoRegistrationContext::noDeviceKeysWriteEmptyRecords()
{
    auto context = contextFor();
    QVERIFY(context->generateContext(false));
    QVERIFY(context->refreshKey().isEmpty());
    QVERIFY(!context->fallbackKey());

    KorvoRegistrationDevice device(context.get(), QStringLiteral("Desktop host"));
    QJsonObject parent;
    QVERIFY(device.writeJson(parent, QStringLiteral("device")));
    const QJsonObject json = parent.value("device").toObject();
    QCOMPARE(json.value("refreshKey").toString(), QString());
    QVERIFY(!json.contains("initialFallbackKey"));

    KorvoRegistrationECKey none(context->fallbackKey());
    QJsonObject keyParent;
    none.writeJson(keyParent, QStringLiteral("k"));
    QCOMPARE(keyParent.value("k").toObject(),
             (QJsonObject{{"eccid", 0}, {"eccpub", ""}, {"eccsig", ""}}));

    // Without device information there is nothing to make.
    KorvoRegistrationContext bare(kUser, QString());
    QVERIFY(!bare.generateContext(true));
}

void tst_KorvoRegistrationContext::recordsWriteTheirJson()
{
    auto context = contextFor();
    QVERIFY(context->generateContext(true));
    KorvoRegistrationECKey fallback(context->fallbackKey());
    KorvoRegistrationDevice device(context.get(), QStringLiteral("Desktop host"));
    device.initialFallbackKey = &fallback;
    QJsonObject parent;
    device.writeJson(parent, QStringLiteral("initialDevice"));
    const QJsonObject json = parent.value("initialDevice").toObject();
    QCOMPARE(json.keys(), QStringList({"appID", "descriptionIdentifier", "initialFallbackKey",
                                       "msgProtoID", "platform", "privateDescription", "pubSigningKey",
                                       "refreshKey", "signature", "srvCommID", "type"}));
    QCOMPARE(json.value("platform"), QJsonValue(4));
    QCOMPARE(json.value("type"), QJsonValue("Windows"));
    QCOMPARE(json.value("srvCommID").toString(), bytesToHexString(context->serverCommunicationId()));
    QCOMPARE(json.value("msgProtoID").toString(), bytesToHexString(context->messageProtocolId()));
    QCOMPARE(json.value("appID").toString(), context->appId());
    QCOMPARE(json.value("refreshKey").toString(), QString::fromLatin1(context->refreshKey().toBase64()));
    QCOMPARE(json.value("descriptionIdentifier").toString(), computeSaltedIdHash("Desktop host"));
    QCOMPARE(ctxDecryptRemoteData(context->cryptoContext(),
                                  QByteArray::fromBase64(json.value("privateDescription").toString().toLatin1())),
             QByteArray("Desktop host"));
    const QJsonObject key = json.value("initialFallbackKey").toObject();
    QCOMPARE(key.value("eccid"), QJsonValue(100000));
    QCOMPARE(QByteArray::fromBase64(key.value("eccpub").toString().toLatin1()),
             context->fallbackKey()->publicKey);
    QVERIFY(!key.value("eccsig").toString().isEmpty());

    KorvoRegistrationUser user;
    user.username = kUser;
    user.korvoHash = context->userNameHash();
    user.pubSigningKey = context->rootSigningPublicKey();
    user.product = 3;
    user.recoveryData = context->exportRecoveryData();
    QJsonObject userParent;
    user.writeJson(userParent, QStringLiteral("user"));
    QCOMPARE(userParent.value("user").toObject().keys(),
             QStringList({"korvoHash", "product", "pubSigningKey", "recoveryData", "username"}));
    QCOMPARE(userParent.value("user").toObject().value("product"), QJsonValue(3));

    KorvoRegistrationPasswordAuth auth;
    auth.passAuthenticator = "pa";
    auth.passwordKeyRecoveryData = "pk";
    user.passwordAuth = &auth;
    user.writeJson(userParent, QStringLiteral("user"));
    QCOMPARE(userParent.value("user").toObject().value("passwordAuth").toObject(),
             (QJsonObject{{"passAuthenticator", "cGE="}, {"passwordKeyRecoveryData", "cGs="}}));
}

void tst_KorvoRegistrationContext::cachedKeysOpenTheNewDatabaseAtLogin_data()
{
    QTest::addColumn<QString>("store");
    QTest::newRow("a store of its own") << "plain";
    QTest::newRow("keychain beside the file store") << "manager";
    QTest::newRow("keychain disabled: the file store alone") << "files";
}

void tst_KorvoRegistrationContext::cachedKeysOpenTheNewDatabaseAtLogin()
{
    QFETCH(QString, store);
    const QString keyFolder = m_dir->filePath(QStringLiteral("keys"));
    QVERIFY(QDir().mkpath(keyFolder));
    if (store == "manager") {
        m_store = new FakeKeyStorage;
        KorvoKeyStorage::setInstance(
            new KorvoKeyStorageManager(m_store, new KorvoLegacyKeyStorage(keyFolder)));
    } else if (store == "files") {
        m_store = nullptr;
        KorvoKeyStorage::setInstance(new KorvoLegacyKeyStorage(keyFolder));
    }
    auto context = contextFor();
    QVERIFY(context->generateContext(true));
    QSignalSpy events(context.get(), &KorvoRegistrationContext::keyStorageEventReported);
    QVERIFY(context->initKorvoAccount(nullptr, nullptr));
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.first().at(0).toString(), QStringLiteral("resolve:session:write_verify"));
    QVERIFY(events.first().at(1).toBool());
    if (m_store) {
        QVERIFY(m_store->entries.contains("session.cacheKey"));
        QVERIFY(m_store->entries.contains("session.encLocalData"));
    }
    // With a keychain the cache key never reaches a file.
    const QString cacheKeyFile = QDir(keyFolder).filePath(QStringLiteral("skc.kor"));
    QCOMPARE(QFile::exists(cacheKeyFile), store == "files");
    QVERIFY(QFile::exists(KorvoDBAdapter::dbFilePath()));
    KorvoDBAdapter::closeDB();

    // The session's cached-key login: the pair from the key store gives the
    // storage keys, whose local key opens the database and the rows.
    KorvoCore::KorvoSession::setDeviceIdentifier(kDevice);
    const QByteArray storageKeys = KorvoCore::KorvoSession::retrieveCacheKeys(false);
    QCOMPARE(storageKeys, context->storageKeysData());
    const QString databaseKey = KorvoCore::storageKeysLocalKeyHex(storageKeys);
    QVERIFY(!databaseKey.isEmpty());
    bool lockFailed = false;
    QVERIFY(KorvoDBAdapter::initializeDB(databaseKey, &lockFailed, nullptr, nullptr));

    auto *account = new KorvoAccount(-1, nullptr);
    KorvoCore::KorvoAccountSessionView view(account);
    KorvoCore::KorvoSession session(1);
    const int status = session.attemptLogin(&view, QString(), storageKeys, kDevice,
                                            context->deviceSalt(), 1);
    QCOMPARE(status, 1);
    QCOMPARE(KorvoCore::KorvoSessionState::activeUserName(), kUser);
    QCOMPARE(KorvoCore::KorvoSessionState::activeAppId(), context->appId());
    const auto active = KorvoCore::KorvoSessionState::activeCryptoContext();
    KorvoCore::KorvoKeyPair keyPair(100000);
    QCOMPARE(keyPair.identifier, 100000);
    QVERIFY(keyPair.fallback);
    QCOMPARE(ctxDecryptLocalData(keyPair.privateKey, active.get()), context->fallbackKey()->privateKey);
    KorvoCore::KorvoSessionState::clearActiveKeys();
}

void tst_KorvoRegistrationContext::refusedKeyStoreLeavesNoDatabase_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<bool>("event");
    QTest::newRow("no key store") << "none" << false;
    QTest::newRow("key store unavailable") << "unavailable" << false;
    QTest::newRow("write refused") << "refuses" << false;
}

void tst_KorvoRegistrationContext::refusedKeyStoreLeavesNoDatabase()
{
    QFETCH(QString, store);
    QFETCH(bool, event);
    if (store == "none")
        KorvoKeyStorage::setInstance(nullptr);
    else if (store == "unavailable")
        m_store->available = false;
    else
        m_store->failWrites = true;
    auto context = contextFor();
    QVERIFY(context->generateContext(true));
    QSignalSpy events(context.get(), &KorvoRegistrationContext::keyStorageEventReported);
    QVERIFY(context->cacheKeys().isEmpty());
    QVERIFY(!context->initKorvoAccount(nullptr, nullptr));
    QCOMPARE(events.count() > 0, event);
    QVERIFY(!QFile::exists(KorvoDBAdapter::dbFilePath()));
    QVERIFY(!KorvoDBAdapter::isConnectionOpen());
}

void tst_KorvoRegistrationContext::unopenableDatabaseFailsTheAccount()
{
    // A file in the database's place that is no database of this key.
    QFile file(KorvoDBAdapter::dbFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    auto context = contextFor();
    QVERIFY(context->generateContext(true));
    QVERIFY(!context->initKorvoAccount(nullptr, nullptr));
    QVERIFY(!KorvoDBAdapter::isConnectionOpen());
    const QStringList warnings = m_log->lines(QtWarningMsg);
    QVERIFY(warnings.last().contains("initKorvoAccount: Failed to initialize database. Lock failed: no"));
    QVERIFY(warnings.last().endsWith("no"));
}

void tst_KorvoRegistrationContext::cacheDecodeNeedsTheSystemSalt()
{
    auto context = contextFor();
    QVERIFY(context->generateContext(true));
    const auto pair = context->cryptoContext()->getCacheKeys();
    QVERIFY(pair);
    QByteArray out;
    const CryptoInterfaceDevInfo empty(nullptr);
    QVERIFY(!KorvoRegistrationContext::passwordCacheDecode(pair->first, pair->second, empty, out));
    QVERIFY(m_log->lines().last().contains("passwordCacheDecode: Failed to get system salt"));
    const CryptoInterfaceDevInfo other(QStringLiteral("another device"), QByteArray());
    QVERIFY(!KorvoRegistrationContext::passwordCacheDecode(pair->first, pair->second, other, out));
    QVERIFY(m_log->lines().last().contains("First decryption failed with system salt"));
    QVERIFY(!KorvoRegistrationContext::passwordCacheDecode(pair->first, generateCipherKey(),
                                                           CryptoInterfaceDevInfo(kDevice, {}), out));
    QVERIFY(m_log->lines().last().contains("Second decryption failed with cache key"));
    QVERIFY(out.isEmpty());
    QCOMPARE(KorvoRegistrationContext::decodeCachedKeys(pair->first, pair->second, kDevice),
             context->storageKeysData());
}

void tst_KorvoRegistrationContext::logsHoldNoSecrets()
{
    const QString all = m_log->lines().join('\n');
    QVERIFY(all.contains("cacheKeys: Using device ID: \"<redacted>\"") || all.contains("cacheKeys: Using device ID: <redacted>"));
    for (const QString &secret : std::as_const(m_secrets))
        QVERIFY2(!all.contains(secret), qPrintable(secret.left(12)));
}

QTEST_GUILESS_MAIN(tst_KorvoRegistrationContext)
#include "tst_KorvoRegistrationContext.moc"
