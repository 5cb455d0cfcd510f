#include "crypto/LegacyAesCfb1.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"

namespace {

constexpr int kKeyBytes = 32;
constexpr int kIvBytes = 16;
constexpr int kTailBytes = 32;
constexpr qsizetype kMaxBlob = 2147483646;

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

QByteArray legacyAesCfb1WithIv(const QByteArray &data, const QByteArray &key,
                               const QByteArray &iv, bool encrypt)
{
    if (data.isEmpty() || data.size() > INT_MAX || key.size() < kKeyBytes
        || iv.size() != kIvBytes) {
        return QByteArray();
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    QByteArray out(data.size(), Qt::Uninitialized);
    int produced = 0;
    int finished = 0;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    const bool ok = ctx
                    && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb1(), nullptr, keyBytes, ivBytes,
                                         encrypt ? 1 : 0) == 1
                    && EVP_CipherUpdate(ctx.get(), outBytes, &produced,
                                        reinterpret_cast<const unsigned char *>(data.constData()),
                                        int(data.size())) == 1
                    && EVP_CipherFinal_ex(ctx.get(), outBytes + produced, &finished) == 1
                    && produced + finished == data.size();
    if (!ok) {
        CryptoOwned::wipe(out);
        return QByteArray();
    }
    return out;
}

QByteArray legacyEncryptAesCfb1(const QByteArray &data, const QByteArray &key)
{
    if (data.isEmpty() || key.size() < kKeyBytes || data.size() > kMaxBlob - kIvBytes) {
        return QByteArray();
    }
    const QByteArray iv = cryptoRandomBytes(kIvBytes);
    if (iv.size() != kIvBytes) {
        return QByteArray();
    }
    const QByteArray cipherText = legacyAesCfb1WithIv(data, key, iv, true);
    return cipherText.isEmpty() ? QByteArray() : iv + cipherText;
}

QByteArray legacyDecryptAesCfb1(const QByteArray &blob, const QByteArray &key)
{
    if (blob.size() <= kIvBytes || blob.size() > kMaxBlob || key.size() < kKeyBytes) {
        return QByteArray();
    }
    return legacyAesCfb1WithIv(blob.mid(kIvBytes), key, blob.left(kIvBytes), false);
}

QString legacyEncryptTextBase64(const QString &text, const QByteArray &key)
{
    const QByteArray tail = cryptoRandomBytes(kTailBytes);
    if (tail.size() != kTailBytes) {
        return QString();
    }
    const QByteArray sealed = legacyEncryptAesCfb1(text.toLatin1() + tail, key);
    return sealed.isEmpty() ? QString() : QString::fromLatin1(sealed.toBase64());
}
