#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <vector>

#include "ec_key.h"

// The opened private keys of the few fallback key pairs of a session. A
// fallback key pair opens every message sent while the one-time keys were
// used up, and opening its stored private key (local decryption, DER decode
// and checks) costs about as much as the rest of a message's decoding. A key
// is kept under its key id together with the stored (sealed) bytes it was
// opened from, so a replaced key pair is never answered with an old key.
// Owned by the session's crypto context: the keys go with the session.
// Safe from any thread; the keys are only read once kept.
class CryptoFallbackKeyCache
{
public:
    CryptoFallbackKeyCache() = default;
    CryptoFallbackKeyCache(const CryptoFallbackKeyCache &) = delete;
    CryptoFallbackKeyCache &operator=(const CryptoFallbackKeyCache &) = delete;

    // The kept key of this key id opened from exactly these bytes; null when none.
    std::shared_ptr<const ec_key> find(quint32 keyId, const QByteArray &sealedPrivateKey) const;
    // Keeps an opened key, replacing one of the same id; the oldest goes when full.
    void keep(quint32 keyId, const QByteArray &sealedPrivateKey, std::shared_ptr<const ec_key> key);
    int size() const;

private:
    static constexpr size_t Capacity = 4;
    struct Entry
    {
        quint32 keyId = 0;
        QByteArray sealed;
        std::shared_ptr<const ec_key> key;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries; // oldest first
};
