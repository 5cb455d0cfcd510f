#include "database/KorvoDBAccountKeyCrypto.h"

#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/LegacyAesCfb1.h"

#include "crypto_buffer.h"
#include "crypto_engine.h"
#include "password_blob.h"

QByteArray KorvoDBAccountKeyCrypto::generateWrappingKey()
{
    return generateCipherKey();
}

QByteArray KorvoDBAccountKeyCrypto::wrapKey(const QByteArray &wrappingKey, const QByteArray &plain)
{
    return cipherKeyEncrypt(plain, wrappingKey);
}

QByteArray KorvoDBAccountKeyCrypto::unwrapKey(const QByteArray &wrappingKey,
                                              const QByteArray &wrapped)
{
    return cipherKeyDecryptData(wrapped, wrappingKey);
}

QByteArray KorvoDBAccountKeyCrypto::openSealedKey(const QByteArray &sealed, const QString &password)
{
    if (sealed.isEmpty() || password.isEmpty())
        return QByteArray();
    const crypto_engine engine = openssl_crypto_engine();
    crypto_buffer *blob = byteArrayToBuffer(sealed);
    crypto_buffer *secret = stringToBuffer(password);
    crypto_buffer *key = password_unprotect(&engine, blob, secret);
    crypto_buffer_destroy(&blob);
    crypto_buffer_destroy_zero(&secret);
    return bufferToByteArray(key, true);
}

QByteArray KorvoDBAccountKeyCrypto::removeLegacyLayer(const QByteArray &data,
                                                      const QString &password)
{
    if (data.isEmpty() || password.isEmpty())
        return QByteArray();
    // The legacy layer's key is the UTF-8 text of the password's identifier hash.
    QByteArray key = computeIdHash(password).toUtf8();
    const QByteArray plain = legacyDecryptAesCfb1(data, key);
    key.fill('\0');
    return plain;
}
