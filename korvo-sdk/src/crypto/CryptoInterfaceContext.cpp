#include "crypto/CryptoInterfaceContext.h"

#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"

CryptoInterfaceContext::CryptoInterfaceContext(crypto_ctx *context)
    : ctx(context)
{
    if (ctx == nullptr) {
        return;
    }
    dev_info *info = dev_info_copy(ctx->dev_info);
    identity_chain *chain = identity_chain_copy(ctx->id_chain);
    if (info == nullptr || chain == nullptr) {
        dev_info_destroy(&info);
        identity_chain_destroy(&chain);
        return;
    }
    devInfo = std::make_unique<CryptoInterfaceDevInfo>(info);
    identityChain = std::make_unique<CryptoInterfaceIdentityChain>(chain);
}

CryptoInterfaceContext::~CryptoInterfaceContext()
{
    crypto_ctx_destroy(&ctx);
}

std::optional<std::pair<QByteArray, QByteArray>> CryptoInterfaceContext::getCacheKeys() const
{
    if (ctx == nullptr) {
        return std::nullopt;
    }
    QByteArray keys = bufferToByteArray(storage_keys_serialize(ctx->storage_keys), true);
    if (keys.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray cacheKey = generateCipherKey();
    const QByteArray inner = cipherKeyEncrypt(keys, cacheKey);
    CryptoOwned::wipe(keys);
    const QByteArray outer =
        devInfo ? cipherKeyEncrypt(inner, devInfo->systemKey) : QByteArray();
    return std::make_pair(outer, cacheKey);
}
