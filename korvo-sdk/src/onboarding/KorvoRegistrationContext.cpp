#include "onboarding/KorvoRegistrationContext.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "crypto/CryptoInterfaceRootKeys.h"
#include "crypto/CryptoKeyObjects.h"
#include "crypto/CryptoOwned.h"
#include "database/KorvoDBAdapter.h"
#include "keystorage/KorvoKeyStorage.h"
#include "keystorage/KorvoKeyStorageManager.h"
#include "messaging/KorvoAccount.h"
#include "onboarding/KorvoRegistrationRecord.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoRotateKeyBatch.h"
#include "session/KorvoSessionKeyCache.h"

#include <QDebug>

using KorvoCore::wipeText;

namespace {

const QString kCacheKeyName = QStringLiteral("session.cacheKey");
const QString kEncLocalDataName = QStringLiteral("session.encLocalData");
constexpr quint32 kFallbackKeyId = 100000;

bool writePair(KorvoKeyStorage *store, const QByteArray &cacheKey, const QByteArray &encLocalData)
{
    if (auto *manager = qobject_cast<KorvoKeyStorageManager *>(store))
        return manager->writeSecretPair(kCacheKeyName, cacheKey, kEncLocalDataName, encLocalData);
    const bool first = store->writeSecret(kCacheKeyName, cacheKey);
    const bool second = store->writeSecret(kEncLocalDataName, encLocalData);
    return first && second;
}

const char *emptyOrValue(const QString &key)
{
    return key.isEmpty() ? "empty" : "has value";
}

} // namespace

KorvoRegistrationContext::KorvoRegistrationContext(const QString &userName,
                                                   const QString &transactionId, QObject *parent)
    : QObject(parent),
      m_userName(userName),
      m_userNameHash(computeIdHash(userName)),
      m_transactionId(transactionId)
{
}

KorvoRegistrationContext::~KorvoRegistrationContext()
{
    wipeText(m_password);
    wipeText(m_recoveryKey);
    wipeText(m_deviceId);
    CryptoOwned::wipe(m_refreshKey);
    CryptoOwned::wipe(m_passwordData);
    CryptoOwned::wipe(m_recoveryData);
}

bool KorvoRegistrationContext::createDeviceInfo(const QString &deviceId, const QByteArray &deviceSalt)
{
    m_deviceInfo = std::make_unique<CryptoInterfaceDevInfo>(deviceId, deviceSalt);
    wipeText(m_deviceId);
    m_deviceId = deviceId;
    return true;
}

bool KorvoRegistrationContext::makeContext(const QByteArray &userId)
{
    const CryptoInterfaceDevInfo &info = *m_deviceInfo;
    if (!m_recoveryData.isEmpty() && !m_recoveryKey.isEmpty()) {
        m_cryptoContext = std::make_unique<CryptoInterfaceContextGen>(info, m_recoveryData,
                                                                      m_recoveryKey, m_userName);
    } else if (m_rootKeys != nullptr) {
        m_cryptoContext = std::make_unique<CryptoInterfaceContextGen>(info, *m_rootKeys, m_userName);
    } else if (!m_recoveryData.isEmpty() && !m_passwordData.isEmpty() && !m_password.isEmpty()) {
        m_cryptoContext = std::make_unique<CryptoInterfaceContextGen>(
            info, m_recoveryData, m_passwordData, m_userName, m_password);
    } else {
        m_cryptoContext = std::make_unique<CryptoInterfaceContextGen>(
            info, QString::fromLatin1(userId.toHex()));
    }
    const CryptoInterfaceContext *context = cryptoContext();
    if (context == nullptr) {
        m_cryptoContext.reset();
        return false;
    }
    return true;
}

bool KorvoRegistrationContext::generateContext(bool makeDeviceKeys)
{
    const QByteArray userId = QByteArray::fromHex(m_userNameHash.toLatin1());
    if (!m_deviceInfo || m_deviceInfo->devInfo == nullptr || userId.isEmpty())
        return false;
    if (!makeContext(userId))
        return false;
    const CryptoInterfaceContext *context = cryptoContext();
    m_nodeSignature = context->identityChain->nodeKeyPair->signature;
    if (makeDeviceKeys) {
        CryptoOwned::wipe(m_refreshKey);
        m_refreshKey = generateCipherKey();
        m_fallbackKey = ctxGenerateEphemeralKeyPair(context, kFallbackKeyId);
    }
    return true;
}

const CryptoInterfaceContext *KorvoRegistrationContext::cryptoContext() const
{
    if (!m_cryptoContext || !m_cryptoContext->context || m_cryptoContext->context->ctx == nullptr)
        return nullptr;
    const CryptoInterfaceContext *context = m_cryptoContext->context.get();
    const auto &chain = context->identityChain;
    if (!chain || !chain->nodeKeyPair || !chain->rootKeyPair)
        return nullptr;
    return context;
}

QString KorvoRegistrationContext::appId() const
{
    const CryptoInterfaceContext *context = cryptoContext();
    return context ? context->identityChain->nodeIdentifier : QString();
}

QByteArray KorvoRegistrationContext::nodeSigningPublicKey() const
{
    const CryptoInterfaceContext *context = cryptoContext();
    return context ? context->identityChain->nodeKeyPair->publicKey : QByteArray();
}

QByteArray KorvoRegistrationContext::rootSigningPublicKey() const
{
    const CryptoInterfaceContext *context = cryptoContext();
    return context ? context->identityChain->rootKeyPair->publicKey : QByteArray();
}

QByteArray KorvoRegistrationContext::deviceSalt() const
{
    return m_deviceInfo ? m_deviceInfo->devSalt : QByteArray();
}

QByteArray KorvoRegistrationContext::messageProtocolId() const
{
    return m_deviceInfo ? m_deviceInfo->msgDeviceId : QByteArray();
}

QByteArray KorvoRegistrationContext::serverCommunicationId() const
{
    return m_deviceInfo ? m_deviceInfo->srvCommId : QByteArray();
}

QByteArray KorvoRegistrationContext::exportRecoveryData() const
{
    return m_cryptoContext ? m_cryptoContext->exportedRootKeys() : QByteArray();
}

QByteArray KorvoRegistrationContext::masterRecoveryKey() const
{
    return m_cryptoContext ? m_cryptoContext->exportKey() : QByteArray();
}

QByteArray KorvoRegistrationContext::storageKeysData() const
{
    const CryptoInterfaceContext *context = cryptoContext();
    return context ? ctxExportStorageKeys(context->ctx, QString()) : QByteArray();
}

QString KorvoRegistrationContext::cacheKeys()
{
    qInfo() << "cacheKeys: Starting key caching process";
    const CryptoInterfaceContext *context = cryptoContext();
    const auto pair = context ? context->getCacheKeys() : std::nullopt;
    if (!pair || pair->first.isEmpty() || pair->second.isEmpty()) {
        qWarning() << "cacheKeys: Failed to get cache keys from crypto interface";
        return QString();
    }
    QByteArray encLocalData = pair->first;
    QByteArray cacheKey = pair->second;
    KorvoKeyStorage *store = KorvoKeyStorage::instance();
    if (store == nullptr || !store->isAvailable()) {
        qWarning() << "cacheKeys: KorvoKeyStorage not available, cannot cache session keys";
        qWarning() << "cacheKeys: Failed to write session cache keys";
        return QString();
    }
    qInfo() << "cacheKeys: Using secure storage backend";
    if (!writePair(store, cacheKey, encLocalData)) {
        qWarning() << "cacheKeys: Failed to write the session key pair to secure storage";
        qWarning() << "cacheKeys: Failed to write session cache keys";
        return QString();
    }
    qInfo().nospace() << "cacheKeys: Wrote session key pair to secure storage (" << cacheKey.size()
                      << " + " << encLocalData.size() << " bytes)";
    // The identifier alone derives the outer key of the pair: never logged.
    qInfo() << "cacheKeys: Using device ID:" << "<redacted>";
    QByteArray decoded = decodeCachedKeys(encLocalData, cacheKey, m_deviceId);
    const QString key = decoded.isEmpty() ? QString() : KorvoCore::storageKeysLocalKeyHex(decoded);
    CryptoOwned::wipe(decoded);
    CryptoOwned::wipe(cacheKey);
    auto *manager = qobject_cast<KorvoKeyStorageManager *>(store);
    emit keyStorageEventReported(QStringLiteral("resolve:session:write_verify"), !key.isEmpty(),
                                 manager != nullptr && manager->isPrimaryDegraded());
    if (key.isEmpty()) {
        qWarning() << "cacheKeys: Failed to get cached keys with cache";
        return key;
    }
    qInfo() << "cacheKeys: Successfully generated database key:" << emptyOrValue(key);
    return key;
}

QByteArray KorvoRegistrationContext::decodeCachedKeys(const QByteArray &encLocalData,
                                                      const QByteArray &cacheKey,
                                                      const QString &deviceId)
{
    if (encLocalData.isEmpty() || cacheKey.isEmpty() || deviceId.isEmpty())
        return QByteArray();
    // The system salt depends on the identifier alone.
    const CryptoInterfaceDevInfo info(deviceId, QByteArray());
    QByteArray out;
    if (!passwordCacheDecode(encLocalData, cacheKey, info, out))
        qWarning() << "REGISTRATION CONTEXT: passwordCacheDecode failed";
    return out;
}

bool KorvoRegistrationContext::passwordCacheDecode(const QByteArray &encLocalData,
                                                   const QByteArray &cacheKey,
                                                   const CryptoInterfaceDevInfo &deviceInfo,
                                                   QByteArray &out)
{
    qDebug() << "passwordCacheDecode: Starting password cache decode";
    QByteArray systemKey = rawKeyToCipherKey(deviceInfo.systemIdHash);
    if (systemKey.isEmpty()) {
        qWarning() << "passwordCacheDecode: Failed to get system salt";
        return false;
    }
    QByteArray middle = cipherKeyDecryptData(encLocalData, systemKey);
    CryptoOwned::wipe(systemKey);
    if (middle.isEmpty()) {
        qWarning() << "passwordCacheDecode: First decryption failed with system salt";
        return false;
    }
    QByteArray plain = cipherKeyDecryptData(middle, cacheKey);
    CryptoOwned::wipe(middle);
    if (plain.isEmpty()) {
        qWarning() << "passwordCacheDecode: Second decryption failed with cache key";
        return false;
    }
    out = plain;
    qInfo() << "passwordCacheDecode: Successfully decoded password cache";
    return true;
}

bool KorvoRegistrationContext::initKorvoAccount(korvoDBEvent *listener, KorvoCore::KorvoSession *session)
{
    qInfo() << "initKorvoAccount: Starting initialization";
    QString key = cacheKeys();
    qInfo() << "initKorvoAccount: Got database key:" << emptyOrValue(key);
    // Without the key the database would be created unencrypted.
    if (key.isEmpty()) {
        qWarning() << "initKorvoAccount: no database key, the database is not created";
        return false;
    }
    bool lockFailed = false;
    const bool opened = KorvoDBAdapter::initializeDB(key, &lockFailed, listener, session);
    wipeText(key);
    if (!opened) {
        qWarning().noquote() << "initKorvoAccount: Failed to initialize database. Lock failed:"
                             << (lockFailed ? "yes" : "no");
        KorvoDBAdapter::closeDB();
        return false;
    }
    const CryptoInterfaceContext *context = cryptoContext();
    const auto &chain = *context->identityChain;
    auto *account = new KorvoCore::KorvoAccount(
        ctxEncryptLocalString(context, m_userName), ctxEncryptLocalString(context, appId()),
        m_refreshKey, storageKeysData(), ctxEncryptLocalData(context, chain.nodeKeyPair->privateKey),
        0, ctxEncryptLocalData(context, chain.rootKeyPair->privateKey), 1);
    bool saved = account->save();
    if (!saved)
        qWarning() << "initKorvoAccount: the account row could not be saved";
    if (saved && m_fallbackKey) {
        const auto keyPair = KorvoCore::convertCryptoInterfaceECCKeyPair(m_fallbackKey.get(), true, context);
        saved = keyPair && keyPair->save();
        if (!saved)
            qWarning() << "initKorvoAccount: the fallback key pair could not be saved";
    }
    KorvoDBObject::scheduleReap(account);
    return saved;
}
