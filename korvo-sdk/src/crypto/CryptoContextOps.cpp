#include "crypto/CryptoContextOps.h"

#include <QFile>

#include <cstdio>

#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoOwned.h"

namespace {

const crypto_ctx *libraryContext(const CryptoInterfaceContext *context)
{
    return context != nullptr ? context->ctx : nullptr;
}

using EncryptFn = cipher_result *(*)(const crypto_ctx *, const crypto_buffer *);
using DecryptFn = crypto_buffer *(*)(const crypto_ctx *, const cipher_result *);

QByteArray encryptWith(EncryptFn encrypt, const CryptoInterfaceContext *context,
                       const QByteArray &data)
{
    const crypto_ctx *ctx = libraryContext(context);
    if (ctx == nullptr || data.isEmpty()) {
        return QByteArray();
    }
    const crypto_buffer view = CryptoOwned::view(data);
    CryptoOwned::CipherResult result(encrypt(ctx, &view));
    return result ? bufferToByteArray(cipher_result_serialize(result.get()), true) : QByteArray();
}

QByteArray decryptWith(DecryptFn decrypt, const CryptoInterfaceContext *context,
                       const QByteArray &sealed)
{
    const crypto_ctx *ctx = libraryContext(context);
    if (ctx == nullptr || sealed.isEmpty()) {
        return QByteArray();
    }
    const crypto_buffer view = CryptoOwned::view(sealed);
    CryptoOwned::CipherResult result(cipher_result_from_buffer(&view));
    if (!result) {
        return QByteArray();
    }
    CryptoOwned::Buffer plain(decrypt(ctx, result.get()));
    return bufferToByteArray(plain.get());
}

// A root identity of (hex identifier, public key) without a signature.
CryptoOwned::Identity rootIdentity(const crypto_engine &engine, const QString &hexId,
                                   const QByteArray &publicKey)
{
    const QByteArray text = hexId.toUtf8();
    if (text.isEmpty() || publicKey.isEmpty()) {
        return nullptr;
    }
    const crypto_buffer textView = CryptoOwned::view(text);
    CryptoOwned::Buffer id(crypto_hex_decode(&textView));
    const crypto_buffer keyView = CryptoOwned::view(publicKey);
    CryptoOwned::EcKey key(engine.ec_import(&keyView, false));
    if (!id || !key) {
        return nullptr;
    }
    identity *made = identity_create(IDENTITY_TYPE_ROOT, id.get(), key.get(), nullptr);
    if (made != nullptr) {
        id.release();
        key.release();
    }
    return CryptoOwned::Identity(made);
}

} // namespace

QByteArray ctxEncryptLocalData(const CryptoInterfaceContext *context, const QByteArray &data)
{
    return encryptWith(crypto_ctx_encrypt_local, context, data);
}

QByteArray ctxEncryptLocalString(const CryptoInterfaceContext *context, const QString &text)
{
    return ctxEncryptLocalData(context, text.toUtf8());
}

QByteArray ctxEncryptRemoteData(const CryptoInterfaceContext *context, const QByteArray &data)
{
    return encryptWith(crypto_ctx_encrypt_remote, context, data);
}

QByteArray ctxEncryptRemoteString(const CryptoInterfaceContext *context, const QString &text)
{
    return ctxEncryptRemoteData(context, text.toUtf8());
}

QByteArray ctxDecryptLocalData(const QByteArray &sealed, const CryptoInterfaceContext *context)
{
    return decryptWith(crypto_ctx_decrypt_local, context, sealed);
}

QString ctxDecryptLocalString(const QByteArray &sealed, const CryptoInterfaceContext *context)
{
    return QString::fromUtf8(ctxDecryptLocalData(sealed, context));
}

QByteArray ctxDecryptRemoteData(const CryptoInterfaceContext *context, const QByteArray &sealed)
{
    return decryptWith(crypto_ctx_decrypt_remote, context, sealed);
}

QString ctxLocalHmacHex(const CryptoInterfaceContext *context, const QString &text)
{
    const crypto_ctx *ctx = libraryContext(context);
    if (ctx == nullptr || text.isEmpty() || ctx->storage_keys == nullptr
        || ctx->storage_keys->local_storage == nullptr) {
        return QString();
    }
    const QByteArray data = text.toUtf8();
    const crypto_buffer view = CryptoOwned::view(data);
    const crypto_engine engine = cryptoEngine();
    CryptoOwned::Buffer mac(
        engine.hmac_compute(&view, ctx->storage_keys->local_storage->key_data, digest_sha256()));
    return mac ? bufferToHexString(mac.get()) : QString();
}

QByteArray computeFingerprint(const QString &identifierA, const QByteArray &publicKeyA,
                              const QString &identifierB, const QByteArray &publicKeyB)
{
    const crypto_engine engine = cryptoEngine();
    const CryptoOwned::Identity a = rootIdentity(engine, identifierA, publicKeyA);
    const CryptoOwned::Identity b = rootIdentity(engine, identifierB, publicKeyB);
    if (!a || !b) {
        return QByteArray();
    }
    CryptoOwned::Fingerprint fp(identity_fingerprint_bilateral(a.get(), b.get(), &engine));
    return fp ? bufferToByteArray(fp->data) : QByteArray();
}

QByteArray signData(const QByteArray &data, const ec_key *key)
{
    if (data.isEmpty() || key == nullptr || key->pri_data == nullptr) {
        return QByteArray();
    }
    const crypto_engine engine = cryptoEngine();
    const crypto_buffer view = CryptoOwned::view(data);
    CryptoOwned::EcdsaResult sig(engine.ecdsa_sign(key, &view, digest_sha512()));
    return sig ? bufferToByteArray(engine.signature_to_raw(sig.get()), true) : QByteArray();
}

QByteArray ctxSignData(const QByteArray &data, const CryptoInterfaceContext *context)
{
    const crypto_ctx *ctx = libraryContext(context);
    if (ctx == nullptr || ctx->id_chain == nullptr || ctx->id_chain->node == nullptr) {
        return QByteArray();
    }
    return signData(data, ctx->id_chain->node->sig_key);
}

bool verifySignature(const QByteArray &data, const QByteArray &rawSignature,
                     const QByteArray &publicKey)
{
    const crypto_engine engine = cryptoEngine();
    if (data.isEmpty() || publicKey.isEmpty()
        || rawSignature.size() != engine.default_curve.raw_signature_len) {
        return false;
    }
    const crypto_buffer rawView = CryptoOwned::view(rawSignature);
    CryptoOwned::EcdsaResult sig(
        engine.signature_from_raw(engine.default_curve, digest_sha512(), &rawView));
    const crypto_buffer keyView = CryptoOwned::view(publicKey);
    CryptoOwned::EcKey key(engine.ec_import(&keyView, false));
    const crypto_buffer dataView = CryptoOwned::view(data);
    return sig && key && engine.ecdsa_verify(sig.get(), key.get(), &dataView);
}

crypto_buffer *fileDigestHex(const QString &path, int mode)
{
    if (mode != 0 && mode != 1) {
        return nullptr;
    }
    const crypto_engine engine = cryptoEngine();
    if (engine.hash_stream == nullptr) {
        return nullptr;
    }
    FILE *in = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (in == nullptr) {
        return nullptr;
    }
    CryptoOwned::Buffer digestBytes(
        engine.hash_stream(in, mode == 1 ? digest_sha512() : digest_sha256()));
    std::fclose(in);
    return digestBytes ? crypto_hex_encode(digestBytes.get()) : nullptr;
}
