#include "crypto/CryptoFallbackKeyCache.h"

std::shared_ptr<const ec_key> CryptoFallbackKeyCache::find(quint32 keyId, const QByteArray &sealedPrivateKey) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const Entry &entry : m_entries) {
        if (entry.keyId == keyId && entry.sealed == sealedPrivateKey)
            return entry.key;
    }
    return nullptr;
}

void CryptoFallbackKeyCache::keep(quint32 keyId, const QByteArray &sealedPrivateKey, std::shared_ptr<const ec_key> key)
{
    if (!key)
        return;
    std::vector<Entry> dropped;
    std::lock_guard<std::mutex> guard(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->keyId == keyId) {
            dropped.push_back(std::move(*it));
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    if (m_entries.size() >= Capacity) {
        dropped.push_back(std::move(m_entries.front()));
        m_entries.erase(m_entries.begin());
    }
    m_entries.push_back({keyId, sealedPrivateKey, std::move(key)});
}

int CryptoFallbackKeyCache::size() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_entries.size());
}
