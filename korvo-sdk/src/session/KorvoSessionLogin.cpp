// The login of KorvoSession: storage keys from the password-protected key
// file or from the session key cache, and the crypto context built on them.

#include "session/KorvoSession.h"

#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoInterfaceDevInfo.h"
#include "crypto/CryptoInterfaceStorageKeys.h"
#include "crypto/CryptoKeyObjects.h"
#include "crypto/LegacyAesCfb1.h"
#include "crypto/SecretBytes.h"
#include "database/KorvoDBAdapter.h"
#include "process/KorvoAppContext.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoSessionAccount.h"
#include "session/KorvoSessionHooks.h"
#include "session/KorvoSessionKeyCache.h"
#include "session/KorvoSessionNotifier.h"
#include "session/KorvoSessionState.h"

#include "crypto_ctx.h"

#include <QDebug>
#include <QFile>

namespace KorvoCore {

namespace {

constexpr int statusInvalid = -1;
constexpr int statusKeysUnavailable = -7;

struct BufferOwner
{
    crypto_buffer *buffer = nullptr;
    ~BufferOwner() { crypto_buffer_destroy_zero(&buffer); }
};

// Storage keys from the cached record (no password) or the key file.
storage_keys *importStorageKeys(const QString &password, const QByteArray &blob)
{
    BufferOwner blobBuffer{byteArrayToBuffer(blob)};
    if (!blobBuffer.buffer)
        return nullptr;
    if (password.isEmpty())
        return storage_keys_from_buffer(blobBuffer.buffer);
    QByteArray utf8 = password.toUtf8();
    BufferOwner passwordBuffer{byteArrayToBuffer(utf8)};
    SecretBytes::wipe(utf8);
    const crypto_engine engine = cryptoEngine();
    return storage_keys_from_password(&engine, blobBuffer.buffer, passwordBuffer.buffer);
}

QByteArray serializedCipherKey(const cipher_key *key)
{
    return key ? bufferToByteArray(cipher_key_serialize(key), true) : QByteArray();
}

QByteArray legacyKeyFile(const QString &password)
{
    const QByteArray raw = KorvoDBAdapter::readDBKeyFileRaw();
    return legacyDecryptAesCfb1(raw, computeIdHash(password).toUtf8());
}

const char *presence(bool present, const char *missingWord)
{
    return present ? "present" : missingWord;
}

} // namespace

void KorvoSession::loginWithAccount(std::unique_ptr<KorvoSessionAccount> account,
                                    const QString &password, const QString &deviceId)
{
    // A second login beside a session with keys would mix two accounts'
    // keys in the process-wide state: refuse it.
    if (KorvoSessionState::activeSession() && KorvoSessionState::hasActiveCryptoContext()) {
        qWarning() << "KorvoSession::KorvoSession: a session is already active; login refused";
        setStatus(statusInvalid);
        return;
    }
    const QByteArray deviceSalt = readDeviceSaltFile();
    QByteArray blob;
    if (password.isEmpty()) {
        blob = retrieveCacheKeys(false);
        if (blob.isEmpty()) {
            qWarning() << "KorvoSession: SSO user with missing session cache keys"
                       << "— cannot reconstruct session";
            setStatus(statusKeysUnavailable);
            KorvoSessionState::setSessionClosed(false);
            return;
        }
    } else {
        blob = KorvoDBAdapter::readDBKeyFileRaw();
    }
    int result = attemptLogin(account.get(), password, blob, deviceId, deviceSalt, m_clientVersion);
    if (!password.isEmpty() && result == statusKeysUnavailable) {
        QByteArray legacy = legacyKeyFile(password);
        result = attemptLogin(account.get(), password, legacy, deviceId, deviceSalt,
                              m_clientVersion);
        SecretBytes::wipe(legacy);
    }
    SecretBytes::wipe(blob);
    setStatus(result);
    if (result == success)
        becomeActive(std::move(account));
    else
        qWarning() << "login failed with status" << result;
    KorvoSessionState::setSessionClosed(false);
    if (result == success)
        emit KorvoSessionNotifier::instance()->sessionAdded(this);
}

void KorvoSession::becomeActive(std::unique_ptr<KorvoSessionAccount> account)
{
    KorvoSessionState::setActiveSession(this);
    KorvoSessionState::setSessionClosingInProgress(false);
    qInfo() << "KorvoSession::KorvoSession: activeSession=" << static_cast<void *>(this);
    m_account = std::move(account);
    m_deviceManager = hooks()->createDeviceManager(this);
    m_contactManager = hooks()->createContactManager(this);
}

int KorvoSession::attemptLogin(KorvoSessionAccount *account, const QString &password,
                               const QByteArray &blob, const QString &deviceId,
                               const QByteArray &deviceSalt, int clientVersion)
{
    if (!account || deviceId.isEmpty() || (password.isEmpty() && blob.isEmpty()))
        return statusInvalid;

    const qint64 highest = KorvoKeyPair::highestKeyPairId();
    if (account->lastKeyPairId() < highest) {
        account->setLastKeyPairId(highest);
        account->save();
    }

    storage_keys *keys = importStorageKeys(password, blob);
    if (!keys) {
        qWarning() << "KorvoSession::attemptLogin: storage keys could not be"
                   << (password.isEmpty() ? "deserialized from the cached blob"
                                          : "imported with the supplied password")
                   << "- input blob was" << blob.size() << "bytes";
        if (password.isEmpty())
            reportKeyResolutionFailed(unrecoveredLabel(QStringLiteral("would_not_deserialize")));
        return statusKeysUnavailable;
    }

    // The interface object parses its own copy of the record.
    QByteArray serialized = bufferToByteArray(storage_keys_serialize(keys), true);
    const QByteArray local = serializedCipherKey(keys->local_storage);
    const QByteArray remote = serializedCipherKey(keys->remote_storage);
    storage_keys_destroy(&keys);
    CryptoInterfaceStorageKeys storageKeys(serialized);
    SecretBytes::wipe(serialized);
    if (local.isEmpty() || remote.isEmpty() || !storageKeys.storageKeys) {
        qWarning() << "KorvoSession::attemptLogin: imported storage keys failed to serialize"
                   << "(local or remote cipher key rejected)";
        return statusKeysUnavailable;
    }

    int error = 0;
    QString userName;
    QString appId;
    QString userIdHash;
    std::unique_ptr<CryptoInterfaceContext> context = initSessionWithStorageKeysInternal(
        account, clientVersion, deviceId, deviceSalt, &storageKeys, &error, &userName, &appId,
        &userIdHash);
    KorvoSessionState::setActiveIdentity(userName, appId, userIdHash);
    if (!context) {
        qWarning() << "KorvoSession::attemptLogin: session context could not be built, err ="
                   << error << "(deviceSalt" << presence(!deviceSalt.isEmpty(), "MISSING") << ")";
        return statusKeysUnavailable;
    }
    KorvoSessionState::setActiveSessionKey(generateCipherKey());
    KorvoSessionState::setActiveRefreshKey(account->refreshKey());
    KorvoSessionState::setActiveCryptoContext(std::move(context));
    return success;
}

std::unique_ptr<CryptoInterfaceContext>
initSessionWithStorageKeysInternal(KorvoSessionAccount *account, int clientVersion,
                                   const QString &deviceId, const QByteArray &deviceSalt,
                                   const CryptoInterfaceStorageKeys *keys, int *error,
                                   QString *userName, QString *appId, QString *userIdHash)
{
    if (!account || clientVersion == 0 || deviceId.isEmpty() || deviceSalt.isEmpty() || !keys
        || !keys->storageKeys) {
        if (error)
            *error = -1;
        return nullptr;
    }
    CryptoInterfaceDevInfo devInfo(deviceId, deviceSalt);

    QByteArray nodeKey = cipherKeyDecryptData(account->ePrivateKey(), keys->localKey);
    QByteArray rootKey = cipherKeyDecryptData(account->userSigningKey(), keys->localKey);
    const QByteArray appIdBytes = cipherKeyDecryptData(account->appID(), keys->localKey);
    const QByteArray nameBytes = cipherKeyDecryptData(account->userName(), keys->localKey);

    const QString name = QString::fromUtf8(nameBytes);
    const QString idHash = computeIdHash(name);
    const QString app = QString::fromUtf8(appIdBytes);
    if (userName)
        *userName = name;
    if (userIdHash)
        *userIdHash = idHash;
    if (appId)
        *appId = app;

    identity_chain *chain = makeIdentityChain(idHash, app, rootKey, QByteArray(), nodeKey, true);
    SecretBytes::wipe(nodeKey);
    SecretBytes::wipe(rootKey);

    // crypto_ctx_create takes the three parts only when it succeeds.
    dev_info *info = devInfo.devInfo ? dev_info_copy(devInfo.devInfo) : nullptr;
    storage_keys *storage = storage_keys_copy(keys->storageKeys);
    const crypto_engine engine = cryptoEngine();
    crypto_ctx *ctx = crypto_ctx_create(&engine, info, chain, storage);
    if (!ctx) {
        dev_info_destroy(&info);
        identity_chain_destroy(&chain);
        storage_keys_destroy(&storage);
    }
    const bool hasDevInfo = ctx && ctx->dev_info;
    const bool hasCommId = hasDevInfo && ctx->dev_info->srv_comm_id;
    if (ctx && hasDevInfo && hasCommId)
        return std::make_unique<CryptoInterfaceContext>(ctx);

    qCritical() << "initSessionWithStorageKeysInternal: context incomplete —"
                << "ctx:" << (ctx ? "ok" : "NULL") << "dev_info:" << (hasDevInfo ? "ok" : "NULL")
                << "srv_comm_id:" << (hasCommId ? "ok" : "NULL") << "| deviceSalt"
                << presence(!deviceSalt.isEmpty(), "MISSING") << "| appID"
                << presence(!app.isEmpty(), "EMPTY");
    crypto_ctx_destroy(&ctx);
    if (error)
        *error = -7;
    return nullptr;
}

int KorvoSession::sessionUnlockWithPassword(const QString &password)
{
    QByteArray raw = KorvoDBAdapter::readDBKeyFileRaw();
    storage_keys *keys = password.isEmpty() ? nullptr : importStorageKeys(password, raw);
    SecretBytes::wipe(raw);
    if (keys) {
        storage_keys_destroy(&keys);
        return success;
    }
    qWarning() << "KorvoSession::sessionUnlockWithPassword: storage keys could not be imported"
               << "with the supplied password";
    return statusKeysUnavailable;
}

QByteArray KorvoSession::readDeviceSaltFile()
{
    const std::unique_ptr<QFile> file = KorvoAppContext::dataFile(QStringLiteral("ds.kor"));
    if (!file || !file->open(QIODevice::ReadOnly))
        return QByteArray();
    return file->readAll();
}

} // namespace KorvoCore
