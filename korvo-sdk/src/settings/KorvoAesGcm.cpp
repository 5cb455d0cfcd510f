#include "settings/KorvoAesGcm.h"

#include <openssl/crypto.h>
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

bool validKeyAndIv(const QByteArray &key, const QByteArray &iv)
{
    return key.size() == KorvoAesGcm::KeyBytes && iv.size() == KorvoAesGcm::IvBytes;
}

} // namespace

QByteArray KorvoAesGcm::seal(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    if (!validKeyAndIv(key, iv))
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

QByteArray KorvoAesGcm::open(const QByteArray &key, const QByteArray &iv, const QByteArray &sealed,
                             bool *ok)
{
    *ok = false;
    if (!validKeyAndIv(key, iv) || sealed.size() < TagBytes)
        return QByteArray();
    const QByteArray body = sealed.left(sealed.size() - TagBytes);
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
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        return QByteArray();
    }
    return out;
}
