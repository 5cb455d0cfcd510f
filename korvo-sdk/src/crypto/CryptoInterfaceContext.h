#pragma once

#include <QByteArray>

#include <memory>
#include <optional>
#include <utility>

#include "crypto/CryptoFallbackKeyCache.h"
#include "crypto/CryptoInterfaceDevInfo.h"
#include "crypto/CryptoInterfaceIdentityChain.h"
#include "crypto_ctx.h"

// The signed-in device's crypto context with views of its device info and
// identity chain. Destroying it destroys all three.
class CryptoInterfaceContext
{
public:
    // Takes ownership of context (may be null: the object stays empty).
    explicit CryptoInterfaceContext(crypto_ctx *context);
    ~CryptoInterfaceContext();
    CryptoInterfaceContext(const CryptoInterfaceContext &) = delete;
    CryptoInterfaceContext &operator=(const CryptoInterfaceContext &) = delete;

    // (outer blob, cache key) for keeping the storage keys between runs:
    // the serialised storage keys encrypted under a fresh cache key, that
    // result encrypted again under the device's system key. None when the
    // storage keys do not serialise; the outer blob is empty when the outer
    // encryption failed.
    std::optional<std::pair<QByteArray, QByteArray>> getCacheKeys() const;

    std::unique_ptr<CryptoInterfaceDevInfo> devInfo;
    std::unique_ptr<CryptoInterfaceIdentityChain> identityChain;
    crypto_ctx *ctx = nullptr;
    // Opened fallback private keys of this session (see the class).
    mutable CryptoFallbackKeyCache fallbackKeys;
};
