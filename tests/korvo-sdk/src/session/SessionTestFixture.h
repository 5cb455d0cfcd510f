#pragma once

// A device as registration leaves it, in a temporary data directory: the
// device salt "ds.kor", the password-protected storage-key file and the
// account row, all made from one generated crypto context. Also an
// application clock the test moves by hand and hooks that count the close's
// calls.

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "crypto/CryptoInterfaceDevInfo.h"
#include "crypto/CryptoInterfaceECCKeyPair.h"
#include "crypto/CryptoInterfaceIdentityChain.h"
#include "crypto/CryptoKeyObjects.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBKeyCrypto.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "process/KorvoAppContext.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionAccount.h"
#include "session/KorvoSessionClock.h"
#include "session/KorvoSessionState.h"
#include "support/FakeKeyStorage.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class ManualSessionClock : public KorvoCore::KorvoSessionClock
{
public:
    qint64 now = -1;
    bool running = false;
    int starts = 0;
    int destroyed = 0;
    qint64 currentTime() const override { return running ? now : -1; }
    bool exists() const override { return running; }
    void create(qint64 serverTime) override
    {
        running = true;
        now = serverTime;
    }
    void setCurrentTime(qint64 serverTime) override { now = serverTime; }
    void startTimer() override { ++starts; }
    void stopAndDestroy() override
    {
        running = false;
        ++destroyed;
    }
};

class SessionTestFixture
{
public:
    static constexpr int clientVersion = 10020300;

    explicit SessionTestFixture(const QString &password = QStringLiteral("correct horse"))
        : m_dir(std::make_unique<QTemporaryDir>()), password(password)
    {
        KorvoAppContext::initDataPaths(m_dir->path());
        KorvoDBAdapter::setDataDirectory(m_dir->path());
        KorvoDBAdapter::setEncrypted(true);
        KorvoDBAdapter::setKeyCrypto(nullptr);
        KorvoDBAdapter::setOpenSteps({});
        KorvoDBAdapter::setDBFileName(QStringLiteral("korvo_db.sqlite"));
        KorvoCore::KorvoSession::setDeviceIdentifier(deviceId);
        register_();
        openDatabase();
    }

    ~SessionTestFixture()
    {
        KorvoCore::KorvoSession::closeActiveSession();
        KorvoCore::KorvoSession::setClock(nullptr);
        KorvoCore::KorvoSession::setHooks(nullptr);
        KorvoKeyStorage::setInstance(nullptr);
        KorvoDBAdapter::closeDB();
    }

    SessionTestFixture(const SessionTestFixture &) = delete;
    SessionTestFixture &operator=(const SessionTestFixture &) = delete;

    QString path() const { return m_dir->path(); }

    bool openDatabase()
    {
        bool lockFailed = true;
        return KorvoDBAdapter::initializeDB(databaseKey, &lockFailed, nullptr, nullptr)
               && !lockFailed;
    }

    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(m_dir->path() + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    void removeFile(const QString &name) const { QFile::remove(m_dir->path() + QLatin1Char('/') + name); }

    // The stored account, loaded afresh, in the view the session takes.
    std::unique_ptr<KorvoCore::KorvoSessionAccount> loadAccount() const
    {
        return std::make_unique<KorvoCore::KorvoAccountSessionView>(
            new KorvoCore::KorvoAccount(-1, nullptr));
    }

    // Logs in; the session becomes active on success (the close deletes it).
    KorvoCore::KorvoSession *login(const QString &withPassword)
    {
        auto *session = new KorvoCore::KorvoSession(loadAccount(), withPassword, deviceId,
                                                    KorvoAppContext::applicationContext(),
                                                    clientVersion);
        if (session->status() != 1) {
            m_failed.reset(session);
            return session;
        }
        return session;
    }

    // Installs an in-memory key store holding the session key pair of this
    // account, as a cached login leaves it; returns the store.
    FakeKeyStorage *installCachedKeys()
    {
        auto *store = new FakeKeyStorage;
        KorvoKeyStorage::setInstance(store);
        const QByteArray cacheKey = generateCipherKey();
        const CryptoInterfaceDevInfo devInfo(deviceId, QByteArray());
        store->entries.insert(QStringLiteral("session.cacheKey"), cacheKey);
        store->entries.insert(QStringLiteral("session.encLocalData"),
                              cipherKeyEncrypt(cipherKeyEncrypt(storageKeys, cacheKey), devInfo.systemKey));
        return store;
    }

    // A login through the cached keys (no slow password derivation).
    KorvoCore::KorvoSession *loginCached()
    {
        if (!KorvoKeyStorage::instance())
            installCachedKeys();
        return login(QString());
    }

    static QVariant scalar(const QString &statement)
    {
        QSqlQuery q(KorvoDBAdapter::getConnection());
        if (!q.exec(statement) || !q.next())
            return {};
        return q.value(0);
    }

    static bool exec(const QString &statement)
    {
        QSqlQuery q(KorvoDBAdapter::getConnection());
        return q.exec(statement);
    }

    const QString deviceId = QStringLiteral("device-7f3a");
    const QString userName = QStringLiteral("Zoë Ünal");
    QString password;
    QByteArray deviceSalt;
    QByteArray storageKeys;    // serialised record
    QString localKeyHex;       // the database key text those keys stand for
    QByteArray nodePublicKey;  // serialised
    QString appId;
    QString databaseKey;

private:
    // What registration leaves behind. Made once per process: the protected
    // key file costs a slow password derivation.
    struct Registration
    {
        QByteArray keyFile;
        QByteArray storageKeys;
        QString localKeyHex;
        QByteArray nodePublicKey;
        QString appId;
        QByteArray userName, appID, ePrivateKey, userSigningKey;
    };

    static const Registration &registration(const QString &deviceId, const QByteArray &salt,
                                            const QString &userName, const QString &password)
    {
        static const Registration made = [&] {
            Registration r;
            const CryptoInterfaceDevInfo devInfo(deviceId, salt);
            CryptoInterfaceContextGen gen(devInfo, computeIdHash(userName));
            const CryptoInterfaceContext *context = gen.context.get();
            Q_ASSERT(context);
            const CryptoInterfaceIdentityChain &chain = *context->identityChain;
            r.appId = chain.nodeIdentifier;
            r.nodePublicKey = chain.nodeKeyPair->publicKey;
            r.storageKeys = bufferToByteArray(storage_keys_serialize(context->ctx->storage_keys), true);
            crypto_buffer *local = cipher_key_serialize(context->ctx->storage_keys->local_storage);
            r.localKeyHex = bufferToHexString(local);
            crypto_buffer_destroy_zero(&local);
            r.keyFile = ctxExportStorageKeys(context->ctx, password);
            r.userName = ctxEncryptLocalData(context, userName.toUtf8());
            r.appID = ctxEncryptLocalData(context, r.appId.toUtf8());
            r.ePrivateKey = ctxEncryptLocalData(context, chain.nodeKeyPair->privateKey);
            r.userSigningKey = ctxEncryptLocalData(context, chain.rootKeyPair->privateKey);
            return r;
        }();
        return made;
    }

    void register_()
    {
        deviceSalt = QByteArray(64, '\x5a');
        writeFile(QStringLiteral("ds.kor"), deviceSalt);
        const Registration &r = registration(deviceId, deviceSalt, userName, password);
        appId = r.appId;
        nodePublicKey = r.nodePublicKey;
        storageKeys = r.storageKeys;
        localKeyHex = r.localKeyHex;
        // The database key text is the hex of the local storage key.
        databaseKey = localKeyHex;
        writeFile(QStringLiteral("korvo_db.sqlite.kor"), r.keyFile);

        openDatabase();
        KorvoCore::KorvoAccount account(r.userName, r.appID, QByteArray("refresh-key-bytes"),
                                        QByteArray(), r.ePrivateKey, 0, r.userSigningKey, 1);
        account.save();
        KorvoDBAdapter::closeDB();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KorvoCore::KorvoSession> m_failed;
};
