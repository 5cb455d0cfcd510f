#include "crypto/CryptoHash.h"

#include <QtGlobal>

#include <openssl/evp.h>

#include <memory>

#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoOwned.h"
#include "crypto/KorvoIdHashSalt.h"

namespace {

constexpr int kIdHashRounds = 11759;
constexpr int kSaltedIdHashRounds = 10;
// Copies of the block are gathered into a chunk of about this size before
// they go into the digest, so a short block costs few digest calls.
constexpr qsizetype kChunkTarget = 16 * 1024;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

digest digestForMode(int mode)
{
    return mode == DataHashSha512 ? digest_sha512() : digest_sha256();
}

// digest(block repeated `rounds` times), fed without building all copies.
QByteArray repeatedDigest(const QByteArray &block, int rounds, int mode)
{
    const EVP_MD *md = mode == DataHashSha512 ? EVP_sha512() : EVP_sha256();
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        return QByteArray();
    }
    if (!block.isEmpty()) {
        const int perChunk =
            int(qBound(qsizetype(1), kChunkTarget / block.size(), qsizetype(rounds)));
        const QByteArray chunk = block.repeated(perChunk);
        const int fullChunks = rounds / perChunk;
        for (int i = 0; i < fullChunks; ++i) {
            if (EVP_DigestUpdate(ctx.get(), chunk.constData(), size_t(chunk.size())) != 1) {
                return QByteArray();
            }
        }
        const int rest = rounds % perChunk;
        if (rest > 0
            && EVP_DigestUpdate(ctx.get(), chunk.constData(), size_t(block.size()) * size_t(rest))
                   != 1) {
            return QByteArray();
        }
    }
    QByteArray out(EVP_MD_get_size(md), Qt::Uninitialized);
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written) != 1
        || int(written) != out.size()) {
        return QByteArray();
    }
    return out;
}

// One digest of data followed by the salt, through the engine.
QByteArray singleDigest(const QByteArray &data, const QByteArray &salt, int mode)
{
    const crypto_engine engine = cryptoEngine();
    const crypto_buffer dataView = CryptoOwned::view(data);
    const crypto_buffer saltView = CryptoOwned::view(salt);
    CryptoOwned::Buffer out(
        engine.hash_data(&dataView, salt.isEmpty() ? nullptr : &saltView, digestForMode(mode)));
    if (!out || out->length == 0) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char *>(out->bytes), qsizetype(out->length));
}

} // namespace

QByteArray getDataHashMode(const QByteArray &data, int rounds, const QByteArray &salt, int mode)
{
    if (rounds <= 0) {
        qWarning("getDataHashMode error: rounds must be greater than 0");
        return QByteArray();
    }
    if (rounds == 1) {
        QByteArray out = singleDigest(data, salt, mode);
        if (out.isEmpty()) {
            qWarning("getDataHashMode error: null hash result");
        }
        return out;
    }
    return repeatedDigest(salt.isEmpty() ? data : data + salt, rounds, mode);
}

QByteArray getDataHash(const QByteArray &data, int rounds, const QByteArray &salt)
{
    return getDataHashMode(data, rounds, salt, DataHashSha256);
}

QString hashStringToHex(const QString &text, int rounds, const QByteArray &salt)
{
    // The text may be a password: its UTF-8 does not outlive the hash.
    QByteArray utf8 = text.toUtf8();
    const QByteArray hash = getDataHashMode(utf8, rounds, salt, DataHashSha256);
    CryptoOwned::wipe(utf8);
    return hash.isEmpty() ? QString() : QString::fromLatin1(hash.toHex());
}

QString computeIdHash(const QString &text)
{
    return hashStringToHex(text, kIdHashRounds);
}

QString computeSaltedIdHash(const QString &text)
{
    return hashStringToHex(text, kSaltedIdHashRounds, identifierSalt());
}

QByteArray identifierSalt()
{
    static const QByteArray salt = QByteArray::fromHex(KORVO_ID_HASH_SALT_HEX);
    return salt;
}
