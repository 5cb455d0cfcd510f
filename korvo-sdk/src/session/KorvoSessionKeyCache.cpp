// The session key cache, the database key cache and the recovery of the
// session keys from the key storage's secondary (on-disk) store.

#include "session/KorvoSessionKeyCache.h"

#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoInterfaceDevInfo.h"
#include "crypto/SecretBytes.h"
#include "database/KorvoDBAdapter.h"
#include "keystorage/KeyStorageEventReport.h"
#include "keystorage/KorvoKeyStorage.h"
#include "keystorage/KorvoKeyStorageManager.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionHooks.h"
#include "session/KorvoSessionNotifier.h"
#include "session/KorvoSessionState.h"

#include "crypto_ctx.h"

#include <QDebug>
#include <QMetaEnum>

namespace KorvoCore {

namespace {

const QString cacheKeyName = QStringLiteral("session.cacheKey");
const QString encLocalDataName = QStringLiteral("session.encLocalData");
const QString dbRandomKeyName = QStringLiteral("dbkey.randomKey");
const QString dbEncDataName = QStringLiteral("dbkey.encData");

KorvoKeyStorage *availableStore()
{
    KorvoKeyStorage *store = KorvoKeyStorage::instance();
    return store && store->isAvailable() ? store : nullptr;
}

const char *presentOrMissing(const QByteArray &value)
{
    return value.isEmpty() ? "MISSING" : "present";
}

bool isReadFailure(KorvoKeyStorage::Error error)
{
    return error != KorvoKeyStorage::NoError && error != KorvoKeyStorage::EntryNotFound;
}

QString outerFailureName(UnwrapError error)
{
    switch (error) {
    case UnwrapError::None: return QStringLiteral("outer_empty_plaintext");
    case UnwrapError::NoInput:
    case UnwrapError::KeyMalformed:
    case UnwrapError::KeyCipherMismatch:
    case UnwrapError::DataMalformed: return QStringLiteral("outer_envelope_malformed");
    case UnwrapError::AuthFailed: return QStringLiteral("outer_auth_failed");
    }
    return QStringLiteral("unknown");
}

QString innerFailureName(UnwrapError error)
{
    switch (error) {
    case UnwrapError::None: return QStringLiteral("inner_empty_plaintext");
    case UnwrapError::NoInput:
    case UnwrapError::DataMalformed: return QStringLiteral("inner_envelope_malformed");
    case UnwrapError::KeyMalformed:
    case UnwrapError::KeyCipherMismatch: return QStringLiteral("inner_key_malformed");
    case UnwrapError::AuthFailed: return QStringLiteral("inner_auth_failed");
    }
    return QStringLiteral("unknown");
}

// Writes both halves of a pair: as one operation through the manager, else
// one after the other (both attempted).
bool writePair(KorvoKeyStorage *store, const QByteArray &cacheKey, const QByteArray &encLocalData)
{
    if (auto *manager = qobject_cast<KorvoKeyStorageManager *>(store))
        return manager->writeSecretPair(cacheKeyName, cacheKey, encLocalDataName, encLocalData);
    const bool first = store->writeSecret(cacheKeyName, cacheKey);
    const bool second = store->writeSecret(encLocalDataName, encLocalData);
    return first && second;
}

} // namespace

QString unrecoveredLabel(const QString &reason)
{
    return QStringLiteral("resolve:session:unrecovered:%1").arg(reason);
}

void reportKeyResolution(const QString &label, bool success)
{
    KeyStorageEventReport report;
    report.operation = KeyStorageEventReport::Read;
    report.storageKey = label;
    report.overallSuccess = success;
    report.operationDurationMs = 0;
    report.servedFrom = KeyStorageEventReport::ServedFromNone;
    auto *manager = qobject_cast<KorvoKeyStorageManager *>(KorvoKeyStorage::instance());
    report.isKeychainDegraded = manager && manager->isPrimaryDegraded();
    report.keychainDurationMs = -1;
    emit KorvoSessionNotifier::instance()->keyResolutionReported(report);
}

void reportKeyResolutionFailed(const QString &label)
{
    reportKeyResolution(label, false);
}

QByteArray activeSessionGetCachedKeysWithCache(const QByteArray &cacheKey,
                                               const QByteArray &encLocalData,
                                               QString *failureName)
{
    if (failureName)
        failureName->clear();
    const QString deviceId = KorvoSession::deviceIdentifier();
    // Only the system identifier hash is used: the salt may be random.
    const CryptoInterfaceDevInfo devInfo(deviceId, QByteArray());
    if (deviceId.isEmpty() || !devInfo.devInfo || devInfo.systemIdHash.isEmpty()) {
        qWarning() << "activeSessionGetCachedKeysWithCache: no device context; deviceID empty:"
                   << deviceId.isEmpty();
        if (failureName)
            *failureName = QStringLiteral("device_context");
        return QByteArray();
    }
    const QByteArray deviceKey = rawKeyToCipherKey(devInfo.systemIdHash);

    UnwrapError error = UnwrapError::None;
    QByteArray middle = cipherKeyDecryptData(encLocalData, deviceKey, &error);
    if (middle.isEmpty()) {
        qWarning() << "activeSessionGetCachedKeysWithCache: outer unwrap failed:"
                   << unwrapErrorName(error) << "encLocalData" << encLocalData.size() << "bytes";
        if (failureName)
            *failureName = outerFailureName(error);
        return QByteArray();
    }
    const QByteArray keys = cipherKeyDecryptData(middle, cacheKey, &error);
    SecretBytes::wipe(middle);
    if (keys.isEmpty()) {
        qWarning() << "activeSessionGetCachedKeysWithCache: inner unwrap failed:"
                   << unwrapErrorName(error) << "cacheKey" << cacheKey.size() << "bytes";
        if (failureName)
            *failureName = innerFailureName(error);
    }
    return keys;
}

QString cachedTextFromPair(const QByteArray &cacheKey, const QByteArray &encLocalData)
{
    return QString::fromUtf8(activeSessionGetCachedKeysWithCache(cacheKey, encLocalData, nullptr));
}

QString storageKeysLocalKeyHex(const QByteArray &storageKeys)
{
    if (storageKeys.isEmpty())
        return QString();
    crypto_buffer *buffer = byteArrayToBuffer(storageKeys);
    storage_keys *keys = buffer ? storage_keys_from_buffer(buffer) : nullptr;
    crypto_buffer_destroy_zero(&buffer);
    if (!keys)
        return QString();
    crypto_buffer *local = cipher_key_serialize(keys->local_storage);
    storage_keys_destroy(&keys);
    if (!local)
        return QString();
    const QString hex = bufferToHexString(local);
    crypto_buffer_destroy_zero(&local);
    return hex;
}

QString KorvoSession::cacheKeys(KorvoSession *session)
{
    qInfo() << "KorvoSession::cacheKeys: Starting session key caching";
    const auto context = KorvoSessionState::activeCryptoContext();
    const auto pair = context ? context->getCacheKeys() : std::nullopt;
    if (!pair) {
        qWarning() << "KorvoSession::cacheKeys: getCacheKeys returned null";
        return QString();
    }
    const QByteArray &encLocalData = pair->first;
    const QByteArray &cacheKey = pair->second;

    KorvoKeyStorage *store = availableStore();
    bool written = false;
    if (!store) {
        qWarning() << "KorvoSession::cacheKeys: KorvoKeyStorage not available, cannot cache session keys";
    } else {
        qInfo() << "KorvoSession::cacheKeys: Writing session keys to secure storage";
        written = writePair(store, cacheKey, encLocalData);
        if (written)
            qInfo() << "KorvoSession::cacheKeys: Wrote session key pair (" << cacheKey.size() << "+"
                    << encLocalData.size() << "bytes)";
        else
            qWarning() << "KorvoSession::cacheKeys: Failed to write the session key pair to secure storage";
    }
    if (!written) {
        qWarning() << "KorvoSession::cacheKeys: Failed to cache session keys to secure storage";
        return QString();
    }
    if (session)
        session->setSessionTimeout(cachedKeysTimeout);

    QString failure;
    QByteArray keys = activeSessionGetCachedKeysWithCache(cacheKey, encLocalData, &failure);
    const QString result = storageKeysLocalKeyHex(keys);
    SecretBytes::wipe(keys);
    if (result.isEmpty())
        qWarning() << "KorvoSession::cacheKeys: session pair did not verify at write time:"
                   << (failure.isEmpty() ? QStringLiteral("storage_keys_unusable") : failure);
    reportKeyResolution(QStringLiteral("resolve:session:write_verify"), !result.isEmpty());
    qInfo() << "KorvoSession::cacheKeys: Successfully cached session keys, dbKey derived:"
            << !result.isEmpty();
    return result;
}

QByteArray KorvoSession::retrieveCacheKeys(bool report)
{
    qInfo() << "KorvoSession::retrieveCacheKeys: Attempting to retrieve session cache keys";
    KorvoKeyStorage *store = availableStore();
    if (!store) {
        qWarning() << "KorvoSession::retrieveCacheKeys: Secure storage not available";
        if (report)
            reportKeyResolutionFailed(unrecoveredLabel(QStringLiteral("storage_unavailable")));
        return QByteArray();
    }
    KorvoKeyStorage::Error e1 = KorvoKeyStorage::NoError;
    KorvoKeyStorage::Error e2 = KorvoKeyStorage::NoError;
    const QByteArray cacheKey = store->readSecret(cacheKeyName, &e1);
    const QByteArray encLocalData = store->readSecret(encLocalDataName, &e2);

    if (e1 == KorvoKeyStorage::NoError && e2 == KorvoKeyStorage::NoError && !cacheKey.isEmpty()
        && !encLocalData.isEmpty()) {
        qInfo() << "KorvoSession::retrieveCacheKeys: Found session keys in secure storage";
        QByteArray keys = activeSessionGetCachedKeysWithCache(cacheKey, encLocalData, nullptr);
        if (keys.isEmpty()) {
            qWarning() << "KorvoSession::retrieveCacheKeys: Preferred-store session keys could not"
                       << "reconstruct the session; trying on-disk pair";
            QString failure;
            keys = retrieveCacheKeysFromLegacy(&failure);
            if (!keys.isEmpty())
                qInfo() << "KorvoSession::retrieveCacheKeys: Recovered session keys from on-disk pair";
            if (report) {
                reportKeyResolution(QStringLiteral("recover:session:file_pair"), !keys.isEmpty());
                if (keys.isEmpty())
                    reportKeyResolutionFailed(failure.isEmpty()
                                                  ? unrecoveredLabel(QStringLiteral("unknown"))
                                                  : failure);
            }
        }
        return keys;
    }

    const char *e1Name = QMetaEnum::fromType<KorvoKeyStorage::Error>().valueToKey(e1);
    const char *e2Name = QMetaEnum::fromType<KorvoKeyStorage::Error>().valueToKey(e2);
    if (cacheKey.isEmpty() && encLocalData.isEmpty()) {
        qInfo() << "KorvoSession::retrieveCacheKeys: Session keys not found (err1=" << e1Name
                << "err2=" << e2Name << ")";
    } else {
        qWarning() << "KorvoSession::retrieveCacheKeys: Inconsistent state detected —"
                   << "session.cacheKey:" << presentOrMissing(cacheKey)
                   << "session.encLocalData:" << presentOrMissing(encLocalData) << "(err1=" << e1Name
                   << "err2=" << e2Name << ")."
                   << " Leaving state as-is to avoid destroying recoverable keys.";
    }
    if (report) {
        if (isReadFailure(e1) || isReadFailure(e2)) {
            reportKeyResolutionFailed(unrecoveredLabel(QStringLiteral("read_error")));
        } else if (!cacheKey.isEmpty() || !encLocalData.isEmpty()) {
            reportKeyResolutionFailed(unrecoveredLabel(QStringLiteral("one_key_missing")));
        } else if (!hooks()->alwaysReauthenticate()) {
            if (KorvoDBAdapter::dbFileExists())
                reportKeyResolutionFailed(unrecoveredLabel(QStringLiteral("no_keys_prior_login")));
            else
                reportKeyResolutionFailed(QStringLiteral("resolve:session:baseline:no_keys_first_run"));
        }
    }
    return QByteArray();
}

void KorvoSession::clearCacheKeys()
{
    qInfo() << "KorvoSession::clearCacheKeys: Clearing session cache keys";
    KorvoSession *session = KorvoSessionState::activeSession();
    if (session && session->sessionTimeout() == cachedKeysTimeout)
        session->setSessionTimeout(defaultSessionTimeout);
    KorvoKeyStorage *store = availableStore();
    if (!store) {
        qWarning() << "KorvoSession::clearCacheKeys: Secure storage not available, skipping clear";
        return;
    }
    store->deleteSecret(cacheKeyName);
    store->deleteSecret(encLocalDataName);
    qInfo() << "KorvoSession::clearCacheKeys: Deleted session keys from secure storage";
}

bool KorvoSession::cacheDBKey(const QString &dbKey)
{
    qInfo() << "KorvoSession::cacheDBKey: Caching database key to secure storage (two-key scheme)";
    if (dbKey.isEmpty()) {
        qWarning() << "KorvoSession::cacheDBKey: DB key is empty, skipping";
        return false;
    }
    KorvoKeyStorage *store = availableStore();
    if (!store) {
        qWarning() << "KorvoSession::cacheDBKey: KorvoKeyStorage not available, cannot cache DB key";
        return false;
    }
    const QByteArray randomKey = generateCipherKey();
    if (randomKey.isEmpty()) {
        qWarning() << "KorvoSession::cacheDBKey: Failed to generate random GCM key";
        return false;
    }
    QByteArray plain = dbKey.toLatin1();
    const QByteArray encData = cipherKeyEncrypt(plain, randomKey);
    SecretBytes::wipe(plain);
    if (encData.isEmpty()) {
        qWarning() << "KorvoSession::cacheDBKey: Failed to encrypt DB key";
        return false;
    }
    if (!store->writeSecret(dbRandomKeyName, randomKey)) {
        qWarning() << "KorvoSession::cacheDBKey: Failed to write dbkey.randomKey to secure storage";
        return false;
    }
    if (!store->writeSecret(dbEncDataName, encData)) {
        qWarning() << "KorvoSession::cacheDBKey: Failed to write dbkey.encData to secure storage";
        return false;
    }
    qInfo() << "KorvoSession::cacheDBKey: Successfully wrote dbkey.randomKey and dbkey.encData to secure storage";
    return true;
}

QString KorvoSession::retrieveCachedDBKey()
{
    qInfo() << "[KeyStorage] KorvoSession::retrieveCachedDBKey: Attempting to retrieve cached DB key (two-key scheme)";
    KorvoKeyStorage *store = availableStore();
    if (!store) {
        qWarning() << "[KeyStorage] KorvoSession::retrieveCachedDBKey: Secure storage not available";
        return QString();
    }
    KorvoKeyStorage::Error error = KorvoKeyStorage::NoError;
    const QByteArray randomKey = store->readSecret(dbRandomKeyName, &error);
    if (error != KorvoKeyStorage::NoError || randomKey.isEmpty()) {
        qInfo() << "[KeyStorage] KorvoSession::retrieveCachedDBKey: dbkey.randomKey not found (err="
                << error << ")";
        return QString();
    }
    const QByteArray encData = store->readSecret(dbEncDataName, &error);
    if (error != KorvoKeyStorage::NoError || encData.isEmpty()) {
        qInfo() << "[KeyStorage] KorvoSession::retrieveCachedDBKey: dbkey.encData not found (err="
                << error << ")";
        return QString();
    }
    QByteArray plain = cipherKeyDecryptData(encData, randomKey);
    if (plain.isEmpty()) {
        qWarning() << "[KeyStorage] KorvoSession::retrieveCachedDBKey: Failed to decrypt DB key";
        return QString();
    }
    qInfo() << "[KeyStorage] KorvoSession::retrieveCachedDBKey: Successfully decrypted DB key from secure storage";
    const QString text = QString::fromLatin1(plain);
    SecretBytes::wipe(plain);
    return text;
}

bool KorvoSession::cachedDBKeyExists()
{
    KorvoKeyStorage *store = availableStore();
    if (!store) {
        qWarning() << "KorvoSession::cachedDBKeyExists: Secure storage not available";
        return false;
    }
    const bool randomKey = store->hasSecret(dbRandomKeyName);
    const bool encData = store->hasSecret(dbEncDataName);
    qInfo() << "KorvoSession::cachedDBKeyExists:" << (randomKey && encData ? "found" : "not found")
            << "(randomKey=" << randomKey << "encData=" << encData << ")";
    return randomKey && encData;
}

void KorvoSession::clearCachedDbKey()
{
    qInfo() << "KorvoSession::clearCachedDbKey: Clearing cached DB key (both parts)";
    KorvoKeyStorage *store = availableStore();
    if (!store) {
        qWarning() << "KorvoSession::clearCachedDbKey: Secure storage not available, skipping clear";
        return;
    }
    store->deleteSecret(dbRandomKeyName);
    store->deleteSecret(dbEncDataName);
    qInfo() << "KorvoSession::clearCachedDbKey: Deleted dbkey.randomKey and dbkey.encData from secure storage";
}

QString KorvoSession::storageKeyHex(bool report)
{
    QByteArray keys = retrieveCacheKeys(report);
    if (keys.isEmpty())
        return retrieveCachedDBKey();
    const QString hex = storageKeysLocalKeyHex(keys);
    SecretBytes::wipe(keys);
    return hex;
}

bool KorvoSession::hasCachedSessionKeys()
{
    QByteArray keys = retrieveCacheKeys(true);
    const bool found = !keys.isEmpty();
    SecretBytes::wipe(keys);
    return found;
}

QByteArray KorvoSession::retrieveCacheKeysFromLegacy(QString *failureText)
{
    auto fail = [failureText](const QString &text) {
        if (failureText)
            *failureText = text;
        return QByteArray();
    };
    KorvoKeyStorage *store = availableStore();
    if (!store) {
        qWarning() << "KorvoSession::retrieveCacheKeysFromLegacy: Secure storage not available";
        return fail(unrecoveredLabel(QStringLiteral("storage_unavailable")));
    }
    KorvoKeyStorage::Error e1 = KorvoKeyStorage::NoError;
    KorvoKeyStorage::Error e2 = KorvoKeyStorage::NoError;
    const QByteArray cacheKey = store->readSecretSecondaryOnly(cacheKeyName, &e1);
    const QByteArray encLocalData = store->readSecretSecondaryOnly(encLocalDataName, &e2);
    if (isReadFailure(e1) || isReadFailure(e2)) {
        qWarning() << "KorvoSession::retrieveCacheKeysFromLegacy: On-disk read failed (err1=" << e1
                   << "err2=" << e2 << "); the pair may well exist";
        return fail(unrecoveredLabel(QStringLiteral("file_read_error")));
    }
    if (cacheKey.isEmpty() != encLocalData.isEmpty()) {
        qWarning() << "KorvoSession::retrieveCacheKeysFromLegacy: Only one on-disk half present —"
                   << "session.cacheKey:" << presentOrMissing(cacheKey)
                   << "session.encLocalData:" << presentOrMissing(encLocalData);
        return fail(unrecoveredLabel(QStringLiteral("file_one_key_missing")));
    }
    if (cacheKey.isEmpty()) {
        qInfo() << "KorvoSession::retrieveCacheKeysFromLegacy: No on-disk session key pair";
        return fail(unrecoveredLabel(QStringLiteral("file_pair_absent")));
    }
    QString name;
    const QByteArray keys = activeSessionGetCachedKeysWithCache(cacheKey, encLocalData, &name);
    if (keys.isEmpty()) {
        qWarning() << "KorvoSession::retrieveCacheKeysFromLegacy: Failed to reconstruct session from on-disk keys:"
                   << name;
        return fail(QStringLiteral("resolve:session:unwrap:%1").arg(name));
    }
    if (failureText)
        failureText->clear();
    return keys;
}

QString KorvoSession::retrieveCacheKeysDBKeyFromLegacy()
{
    qInfo() << "KorvoSession::retrieveCacheKeysDBKeyFromLegacy: Attempting on-disk (legacy) session key recovery";
    QByteArray keys = retrieveCacheKeysFromLegacy(nullptr);
    const QString hex = storageKeysLocalKeyHex(keys);
    SecretBytes::wipe(keys);
    return hex;
}

void KorvoSession::healSessionCacheKeysFromLegacy()
{
    KorvoKeyStorage *store = availableStore();
    if (!store) {
        qWarning() << "KorvoSession::healSessionCacheKeysFromLegacy: Secure storage not available, skipping heal";
        return;
    }
    const QByteArray cacheKey = store->readSecretSecondaryOnly(cacheKeyName);
    const QByteArray encLocalData = store->readSecretSecondaryOnly(encLocalDataName);
    if (cacheKey.isEmpty() || encLocalData.isEmpty()) {
        qWarning() << "KorvoSession::healSessionCacheKeysFromLegacy: On-disk session keys missing, nothing to heal";
        return;
    }
    if (writePair(store, cacheKey, encLocalData))
        qInfo() << "KorvoSession::healSessionCacheKeysFromLegacy: Re-synced on-disk session keys to secure storage";
    else
        qWarning() << "KorvoSession::healSessionCacheKeysFromLegacy: Heal did not land in either store";
}

} // namespace KorvoCore
