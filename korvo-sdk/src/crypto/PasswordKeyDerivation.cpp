#include "crypto/PasswordKeyDerivation.h"

#include <cstring>

#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoOwned.h"

namespace {

constexpr int kBcryptSaltBytes = 16;

QByteArray toByteArray(const crypto_buffer *buffer)
{
    if (buffer == nullptr || buffer->bytes == nullptr || buffer->length == 0) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes), qsizetype(buffer->length));
}

// The salt the algorithm of `algo` takes, made from the mixed digest.
QByteArray algorithmSalt(const kdf_algo &algo, const QByteArray &mixed)
{
    if (algo.kdf_type == KDF_TYPE_BCRYPT) {
        // Raw digest bytes are no bcrypt salt text: crypt() refuses them and
        // every password would end in the same failure.
        const QByteArray text = bcryptSaltText(mixed.left(kBcryptSaltBytes));
        return text.size() == algo.salt_len ? text : QByteArray();
    }
    return mixed.size() >= algo.salt_len ? mixed.left(algo.salt_len) : QByteArray();
}

} // namespace

QByteArray bcryptSaltText(const QByteArray &sixteenBytes)
{
    if (sixteenBytes.size() != kBcryptSaltBytes) {
        return QByteArray();
    }
    // Standard base-64 packs the bits the same way; only the alphabet differs.
    static const char kStandard[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char kBcrypt[] =
        "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray text = sixteenBytes.toBase64(QByteArray::OmitTrailingEquals);
    for (char &ch : text) {
        ch = kBcrypt[std::strchr(kStandard, ch) - kStandard];
    }
    return text;
}

QByteArray deriveKeyFromPassword(const QString &password, const QString &extraHex,
                                 const QByteArray &kdfParams)
{
    if (password.isEmpty() || extraHex.isEmpty() || kdfParams.isEmpty()) {
        return QByteArray();
    }
    const crypto_buffer paramsView = CryptoOwned::view(kdfParams);
    CryptoOwned::KdfMeta stored(kdf_meta_from_buffer(&paramsView));
    if (!stored || stored->salt == nullptr) {
        return QByteArray();
    }
    const QByteArray extra = QByteArray::fromHex(extraHex.toUtf8());
    if (extra.isEmpty()) {
        return QByteArray();
    }

    const crypto_engine engine = cryptoEngine();
    const crypto_buffer extraView = CryptoOwned::view(extra);
    CryptoOwned::Buffer mixed(engine.hash_data(stored->salt, &extraView, digest_sha256()));
    const QByteArray salt = algorithmSalt(stored->algo, toByteArray(mixed.get()));
    CryptoOwned::Buffer saltBuffer(salt.isEmpty()
                                       ? nullptr
                                       : crypto_buffer_create_with_bytes(
                                             reinterpret_cast<const uint8_t *>(salt.constData()),
                                             size_t(salt.size())));
    if (!saltBuffer) {
        return QByteArray();
    }
    CryptoOwned::KdfMeta params(kdf_meta_create(stored->algo, saltBuffer.get(), nullptr));
    if (!params) {
        return QByteArray();
    }
    saltBuffer.release(); // now owned by params

    QByteArray secret = password.toUtf8();
    QByteArray input;
    input.reserve(secret.size() + extra.size());
    input.append(secret).append(extra);
    CryptoOwned::wipe(secret);
    const crypto_buffer inputView = CryptoOwned::view(input);
    CryptoOwned::KdfResult derived(engine.kdf_with_params(params.get(), &inputView));
    CryptoOwned::wipe(input);
    return derived ? toByteArray(derived->hash) : QByteArray();
}
