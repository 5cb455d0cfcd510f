#include "database/KorvoDBAccountKeyCrypto.h"

#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/LegacyAesCfb1.h"

#include "crypto_buffer.h"
#include "crypto_ctx.h"
#include "crypto_engine.h"
#include "password_blob.h"

namespace {

// The key file holds the account's storage keys sealed under the password
// (the session imports the same file); the database is keyed with the local
// storage key out of them. Bytes that are no storage-key record are taken as
// the database key itself.
QByteArray databaseKeyOf(const QByteArray &opened)
{
    if (opened.isEmpty())
        return opened;
    crypto_buffer *buffer = byteArrayToBuffer(opened);
    storage_keys *keys = buffer ? storage_keys_from_buffer(buffer) : nullptr;
    crypto_buffer_destroy_zero(&buffer);
    if (!keys || !keys->local_storage) {
        storage_keys_destroy(&keys);
        return opened;
    }
    QByteArray local = bufferToByteArray(cipher_key_serialize(keys->local_storage), true);
    storage_keys_destroy(&keys);
    return local;
}

} // namespace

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
    QByteArray opened = bufferToByteArray(key, true);
    const QByteArray databaseKey = databaseKeyOf(opened);
    opened.fill('\0');
    return databaseKey;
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
