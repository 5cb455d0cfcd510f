#include "crypto/CryptoInterface.h"

#include "crypto/CryptoOwned.h"
#include "crypto/CryptoEngineAccess.h"

namespace {

// The bytes of a buffer the caller keeps; empty for null or no bytes.
QByteArray copyOf(const crypto_buffer *buffer)
{
    if (buffer == nullptr || buffer->bytes == nullptr || buffer->length == 0
        || buffer->length > uint64_t(CRYPTO_BUFFER_MAX_LEN)) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes), qsizetype(buffer->length));
}

// Serialised key bytes, the library's buffer zeroed and freed.
QByteArray takeSerialized(crypto_buffer *serialized)
{
    CryptoOwned::Buffer owned(serialized);
    return copyOf(owned.get());
}

} // namespace

crypto_buffer *byteArrayToBuffer(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > qsizetype(CRYPTO_BUFFER_MAX_LEN)) {
        return nullptr;
    }
    return crypto_buffer_create_with_bytes(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                           size_t(bytes.size()));
}

crypto_buffer *stringToBuffer(const QString &text)
{
    return byteArrayToBuffer(text.toUtf8());
}

crypto_buffer *base64StringToBuffer(const QString &text)
{
    return byteArrayToBuffer(QByteArray::fromBase64(text.toUtf8()));
}

QByteArray bufferToByteArray(crypto_buffer *buffer, bool freeBuffer)
{
    QByteArray out = copyOf(buffer);
    if (freeBuffer && buffer != nullptr) {
        crypto_buffer_destroy_zero(&buffer);
    }
    return out;
}

QString bufferToString(crypto_buffer *buffer, bool freeBuffer)
{
    return QString::fromUtf8(bufferToByteArray(buffer, freeBuffer));
}

QString bytesToHexString(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QString bufferToHexString(const crypto_buffer *buffer)
{
    if (buffer == nullptr) {
        return QString();
    }
    CryptoOwned::Buffer hex(crypto_hex_encode(buffer));
    return QString::fromLatin1(copyOf(hex.get()));
}

QString hexStringFromBytes(const uint8_t *bytes, uint32_t length)
{
    if (bytes == nullptr || length == 0) {
        return QString();
    }
    return bytesToHexString(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes),
                                                    qsizetype(length)));
}

QByteArray cryptoRandomBytes(int count)
{
    if (count <= 0) {
        return QByteArray();
    }
    const crypto_engine engine = cryptoEngine();
    return bufferToByteArray(engine.random_bytes(size_t(count)), true);
}

QByteArray generateCipherKey()
{
    const cipher *gcm = cipher_find(CIPHER_AES256_GCM);
    if (gcm == nullptr) {
        return QByteArray();
    }
    const crypto_engine engine = cryptoEngine();
    CryptoOwned::CipherKey key(engine.random_key(*gcm));
    return key ? takeSerialized(cipher_key_serialize(key.get())) : QByteArray();
}

QByteArray rawKeyToCipherKey(const QByteArray &rawKey)
{
    const cipher *gcm = cipher_find(CIPHER_AES256_GCM);
    if (gcm == nullptr || rawKey.size() != gcm->key_len) {
        return QByteArray();
    }
    QByteArray out;
    out.reserve(1 + rawKey.size());
    out.append(char(CIPHER_AES256_GCM));
    out.append(rawKey);
    return out;
}

QByteArray cipherKeyEncrypt(const QByteArray &data, const QByteArray &key)
{
    if (data.isEmpty() || key.isEmpty() || data.size() > qsizetype(CRYPTO_BUFFER_MAX_LEN)) {
        return QByteArray();
    }
    // The key is read in place: no copy of it is made here.
    const crypto_buffer keyView = CryptoOwned::view(key);
    cipher_key parsed {};
    crypto_buffer keyBytes {};
    if (!cipher_key_view(&keyView, &parsed, &keyBytes)
        || parsed.cipher.cipher_id != CIPHER_AES256_GCM) {
        return QByteArray();
    }
    const qsizetype header = qsizetype(cipher_result_header_len(&parsed.cipher));
    if (data.size() > qsizetype(CRYPTO_BUFFER_MAX_LEN) - header) {
        return QByteArray();
    }
    // Sealed straight into the array that is returned; it never holds plaintext.
    QByteArray out(header + data.size(), Qt::Uninitialized);
    const crypto_buffer dataView = CryptoOwned::view(data);
    if (!openssl_encrypt_into(&dataView, &parsed, reinterpret_cast<uint8_t *>(out.data()),
                              size_t(out.size()))) {
        return QByteArray();
    }
    return out;
}

QByteArray cipherKeyDecrypt(const QByteArray &data, const QByteArray &key, int expectedCipherId,
                            bool authenticatedOnly, UnwrapError *error)
{
    UnwrapError scratch = UnwrapError::None;
    UnwrapError &code = error != nullptr ? *error : scratch;
    if (data.isEmpty() || key.isEmpty()) {
        code = UnwrapError::NoInput;
        return QByteArray();
    }
    const crypto_buffer keyView = CryptoOwned::view(key);
    cipher_key parsedKey {};
    crypto_buffer keyBytes {};
    if (!cipher_key_view(&keyView, &parsedKey, &keyBytes)) {
        code = UnwrapError::KeyMalformed;
        return QByteArray();
    }
    if (expectedCipherId < 0 || parsedKey.cipher.cipher_id != uint32_t(expectedCipherId)) {
        code = UnwrapError::KeyCipherMismatch;
        return QByteArray();
    }
    // The sealed bytes are read in place; only the header is looked at here.
    const cipher *dataCipher = cipher_find(uint8_t(data.at(0)));
    const qsizetype header = qsizetype(cipher_result_header_len(dataCipher));
    if (dataCipher == nullptr || data.size() < header) {
        code = UnwrapError::DataMalformed;
        return QByteArray();
    }
    code = UnwrapError::AuthFailed;
    if (data.size() == header) {
        return QByteArray(); // a result without cipher text opens to nothing
    }
    QByteArray out(data.size() - header, Qt::Uninitialized);
    const crypto_buffer dataView = CryptoOwned::view(data);
    if (!openssl_decrypt_from(&dataView, &parsedKey, authenticatedOnly,
                              reinterpret_cast<uint8_t *>(out.data()), size_t(out.size()))) {
        return QByteArray(); // out was zeroed before anything else could see it
    }
    code = UnwrapError::None;
    return out;
}

QByteArray cipherKeyDecryptData(const QByteArray &data, const QByteArray &key, UnwrapError *error)
{
    return cipherKeyDecrypt(data, key, CIPHER_AES256_GCM, true, error);
}

QString unwrapErrorName(int code)
{
    switch (code) {
    case int(UnwrapError::None):
        return QStringLiteral("none");
    case int(UnwrapError::NoInput):
        return QStringLiteral("no_input");
    case int(UnwrapError::KeyMalformed):
        return QStringLiteral("key_malformed");
    case int(UnwrapError::KeyCipherMismatch):
        return QStringLiteral("key_cipher_mismatch");
    case int(UnwrapError::DataMalformed):
        return QStringLiteral("data_malformed");
    case int(UnwrapError::AuthFailed):
        return QStringLiteral("auth_failed");
    default:
        return QStringLiteral("unknown");
    }
}

QString unwrapErrorName(UnwrapError error)
{
    return unwrapErrorName(int(error));
}
