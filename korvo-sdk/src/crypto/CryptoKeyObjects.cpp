#include "crypto/CryptoKeyObjects.h"

#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoInterfaceECCKeyPair.h"
#include "crypto/CryptoOwned.h"

namespace {

CryptoOwned::Buffer hexIdentifier(const QString &hex)
{
    const QByteArray text = hex.toUtf8();
    const crypto_buffer view = CryptoOwned::view(text);
    return CryptoOwned::Buffer(text.isEmpty() ? nullptr : crypto_hex_decode(&view));
}

CryptoOwned::EcKey importKey(const crypto_engine &engine, const QByteArray &bytes, bool isPrivate)
{
    const crypto_buffer view = CryptoOwned::view(bytes);
    return CryptoOwned::EcKey(bytes.isEmpty() ? nullptr : engine.ec_import(&view, isPrivate));
}

// An identity owning what it is given on success; null (and nothing taken)
// on failure.
CryptoOwned::Identity makeIdentity(uint32_t type, CryptoOwned::Buffer &id, CryptoOwned::EcKey &key,
                                   CryptoOwned::EcdsaResult &signature)
{
    identity *made = identity_create(type, id.get(), key.get(), signature.get());
    if (made != nullptr) {
        id.release();
        key.release();
        signature.release();
    }
    return CryptoOwned::Identity(made);
}

} // namespace

identity_chain *makeIdentityChain(const QString &rootIdHex, const QString &nodeIdHex,
                                  const QByteArray &rootKey, const QByteArray &nodeSignature,
                                  const QByteArray &nodeKey, bool isPrivate)
{
    if (rootIdHex.isEmpty() || nodeIdHex.isEmpty() || rootKey.isEmpty() || nodeKey.isEmpty()
        || (nodeSignature.isEmpty() && !isPrivate)) {
        return nullptr;
    }
    const crypto_engine engine = cryptoEngine();
    CryptoOwned::EcKey root = importKey(engine, rootKey, isPrivate);
    CryptoOwned::EcKey node = importKey(engine, nodeKey, isPrivate);
    CryptoOwned::EcdsaResult signature;
    if (!nodeSignature.isEmpty()) {
        const crypto_buffer view = CryptoOwned::view(nodeSignature);
        signature.reset(ecdsa_result_from_buffer(&view));
        if (!signature) {
            return nullptr;
        }
    }
    CryptoOwned::Buffer rootId = hexIdentifier(rootIdHex);
    CryptoOwned::Buffer nodeId = hexIdentifier(nodeIdHex);
    if (!root || !node || !rootId || !nodeId) {
        return nullptr;
    }
    CryptoOwned::EcdsaResult noSignature;
    CryptoOwned::Identity rootIdentity = makeIdentity(IDENTITY_TYPE_ROOT, rootId, root, noSignature);
    CryptoOwned::Identity nodeIdentity = makeIdentity(IDENTITY_TYPE_NODE, nodeId, node, signature);
    if (!rootIdentity || !nodeIdentity) {
        return nullptr;
    }
    identity_chain *chain = identity_chain_create(rootIdentity.get(), nodeIdentity.get());
    if (chain != nullptr) {
        rootIdentity.release();
        nodeIdentity.release();
    }
    return chain;
}

ec_key *importEcPublicKey(const QByteArray &publicKey)
{
    return importKey(cryptoEngine(), publicKey, false).release();
}

std::unique_ptr<CryptoInterfaceECCKeyPair>
ctxGenerateEphemeralKeyPair(const CryptoInterfaceContext *context, quint32 keyId)
{
    if (context == nullptr || context->ctx == nullptr) {
        return nullptr;
    }
    CryptoOwned::EphemeralKeyPair made(ephemeral_keypair_generate(context->ctx, keyId));
    if (!made) {
        return nullptr;
    }
    CryptoOwned::EcKey key(ec_key_copy(made->ec_key));
    const QByteArray signature = bufferToByteArray(
        made->signature != nullptr ? ecdsa_result_serialize(made->signature) : nullptr, true);
    if (!key || signature.isEmpty()) {
        return nullptr;
    }
    auto pair = std::make_unique<CryptoInterfaceECCKeyPair>(key.release());
    pair->identifier = keyId;
    pair->signature = signature;
    return pair;
}

QByteArray ctxExportStorageKeys(const crypto_ctx *ctx, const QString &password)
{
    if (ctx == nullptr) {
        return QByteArray();
    }
    if (password.isEmpty()) {
        return bufferToByteArray(storage_keys_serialize(ctx->storage_keys), true);
    }
    QByteArray secret = password.toUtf8();
    const crypto_buffer view = CryptoOwned::view(secret);
    QByteArray out = bufferToByteArray(crypto_ctx_export_storage_keys(ctx, &view), true);
    CryptoOwned::wipe(secret);
    return out;
}
