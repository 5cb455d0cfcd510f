#include "runtime/KorvoRuntimeSessionCodec.h"

#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceDevInfo.h"
#include "crypto/SecretBytes.h"
#include "keystorage/KorvoKeyStorage.h"
#include "runtime/KorvoDeviceIdentifier.h"

#include <QDebug>

QByteArray KorvoRuntimeSessionCodec::encryptLocalString(const QString &) const
{
    return QByteArray();
}

QString KorvoRuntimeSessionCodec::decryptLocalString(const QByteArray &, bool *ok) const
{
    if (ok)
        *ok = false;
    return QString();
}

bool KorvoRuntimeSessionCodec::cachedDBKeyExists() const
{
    KorvoKeyStorage *storage = KorvoKeyStorage::instance();
    if (!storage || !storage->isAvailable()) {
        qWarning() << "KorvoSession::cachedDBKeyExists: Secure storage not available";
        return false;
    }
    // Both are asked, even when the first is missing.
    const bool randomKey = storage->hasSecret(QStringLiteral("dbkey.randomKey"));
    const bool encData = storage->hasSecret(QStringLiteral("dbkey.encData"));
    qInfo() << "KorvoSession::cachedDBKeyExists:" << (randomKey && encData ? "found" : "not found")
            << "(randomKey=" << randomKey << "encData=" << encData << ")";
    return randomKey && encData;
}

std::optional<QString> KorvoRuntimeSessionCodec::legacyPasswordFromPair(const QByteArray &cacheKey,
                                                                        const QByteArray &wrapped) const
{
    return decodeLegacyPair(cacheKey, wrapped, getDeviceIdentifier());
}

std::optional<QString> KorvoRuntimeSessionCodec::decodeLegacyPair(const QByteArray &cacheKey,
                                                                  const QByteArray &wrapped,
                                                                  const QString &deviceId)
{
    // Only the system identifier hash is used, so the fresh salt an empty
    // one draws does not matter.
    const CryptoInterfaceDevInfo device(deviceId, QByteArray());
    if (deviceId.isEmpty() || device.systemIdHash.size() != 32) {
        qWarning() << "activeSessionGetCachedKeysWithCache: no device context; deviceID empty:"
                   << deviceId.isEmpty();
        return std::nullopt;
    }
    const QByteArray deviceKey = rawKeyToCipherKey(device.systemIdHash);
    UnwrapError error = UnwrapError::None;
    QByteArray middle = cipherKeyDecryptData(wrapped, deviceKey, &error);
    if (middle.isEmpty()) {
        qWarning().noquote() << "activeSessionGetCachedKeysWithCache: outer unwrap failed:"
                             << unwrapErrorName(error) << "encLocalData" << wrapped.size() << "bytes";
        return std::nullopt;
    }
    QByteArray plain = cipherKeyDecryptData(middle, cacheKey, &error);
    SecretBytes::wipe(middle);
    if (plain.isEmpty()) {
        qWarning().noquote() << "activeSessionGetCachedKeysWithCache: inner unwrap failed:"
                             << unwrapErrorName(error) << "cacheKey" << cacheKey.size() << "bytes";
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(plain);
    SecretBytes::wipe(plain);
    return text;
}
