#include "crypto/SecretTextCipher.h"

#include "crypto/CryptoInterface.h"
#include "crypto/SecretBytes.h"

#include <openssl/evp.h>

#include <memory>

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

bool validKey(const QByteArray &key)
{
    return key.size() == SecretTextCipher::KeyBytes;
}

} // namespace

QByteArray SecretTextCipher::newKey()
{
    return cryptoRandomBytes(KeyBytes);
}

QByteArray SecretTextCipher::seal(const QByteArray &key, const QByteArray &plain)
{
    if (!validKey(key))
        return QByteArray();
    const QByteArray iv = cryptoRandomBytes(IvBytes);
    if (iv.size() != IvBytes)
        return QByteArray();
    const QByteArray sealed = sealWithIv(key, iv, plain);
    return sealed.isEmpty() ? QByteArray() : iv + sealed;
}

QByteArray SecretTextCipher::sealWithIv(const QByteArray &key, const QByteArray &iv,
                                        const QByteArray &plain)
{
    if (!validKey(key) || iv.size() != IvBytes)
        return QByteArray();
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(plain.size() + TagBytes, '\0');
    int len = 0;
    int tail = 0;
    const bool ok = ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(iv)) == 1
        && EVP_EncryptUpdate(ctx.get(), bytes(out), &len, bytes(plain), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), bytes(out) + len, &tail) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagBytes, bytes(out) + plain.size()) == 1;
    return ok ? out : QByteArray();
}

QByteArray SecretTextCipher::open(const QByteArray &key, const QByteArray &sealed, bool *ok)
{
    *ok = false;
    if (!validKey(key) || sealed.size() < IvBytes + TagBytes)
        return QByteArray();
    const QByteArray iv = sealed.left(IvBytes);
    const QByteArray body = sealed.mid(IvBytes, sealed.size() - IvBytes - TagBytes);
    QByteArray tag = sealed.right(TagBytes);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(body.size(), '\0');
    int len = 0;
    int tail = 0;
    *ok = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(iv)) == 1
        && EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(body), int(body.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagBytes, bytes(tag)) == 1
        && EVP_DecryptFinal_ex(ctx.get(), bytes(out) + len, &tail) == 1;
    if (!*ok) {
        SecretBytes::wipe(out);
        return QByteArray();
    }
    return out;
}
