#include "database/KorvoDBLocalKeyCrypto.h"

#include <QtDebug>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

constexpr int kKeyLength = 32;
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

} // namespace

QByteArray KorvoDBLocalKeyCrypto::generateWrappingKey()
{
    QByteArray key(kKeyLength, Qt::Uninitialized);
    if (RAND_bytes(bytes(key), kKeyLength) != 1)
        return QByteArray();
    return key;
}

// Layout: nonce (12) | ciphertext | tag (16).
QByteArray KorvoDBLocalKeyCrypto::wrapKey(const QByteArray &wrappingKey, const QByteArray &plain)
{
    if (wrappingKey.size() != kKeyLength)
        return QByteArray();
    QByteArray out(kNonceLength + plain.size() + kTagLength, Qt::Uninitialized);
    if (RAND_bytes(bytes(out), kNonceLength) != 1)
        return QByteArray();
    CipherContext ctx = newContext();
    int len = 0;
    if (!ctx
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(wrappingKey), bytes(out)) != 1
        || EVP_EncryptUpdate(ctx.get(), bytes(out) + kNonceLength, &len, bytes(plain),
                             int(plain.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), bytes(out) + kNonceLength + len, &len) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength,
                               bytes(out) + kNonceLength + plain.size()) != 1)
        return QByteArray();
    return out;
}

QByteArray KorvoDBLocalKeyCrypto::unwrapKey(const QByteArray &wrappingKey, const QByteArray &wrapped)
{
    if (wrappingKey.size() != kKeyLength || wrapped.size() < kNonceLength + kTagLength)
        return QByteArray();
    const int textLength = int(wrapped.size()) - kNonceLength - kTagLength;
    QByteArray plain(textLength, Qt::Uninitialized);
    QByteArray tag = wrapped.right(kTagLength);
    CipherContext ctx = newContext();
    int len = 0;
    if (!ctx
        || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(wrappingKey),
                              bytes(wrapped)) != 1
        || EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(wrapped) + kNonceLength,
                             textLength) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, bytes(tag)) != 1
        || EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &len) != 1) {
        plain.fill('\0');
        return QByteArray();
    }
    return plain;
}

QByteArray KorvoDBLocalKeyCrypto::openSealedKey(const QByteArray &, const QString &)
{
    qCritical() << "DATABASE KEY FILE:" << "no key-file cipher is installed, cannot open the key file";
    return QByteArray();
}

QByteArray KorvoDBLocalKeyCrypto::removeLegacyLayer(const QByteArray &, const QString &)
{
    qCritical() << "DATABASE KEY FILE:" << "no key-file cipher is installed, cannot read a legacy key file";
    return QByteArray();
}
