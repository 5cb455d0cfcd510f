#include "crypto/CryptoSenderChainCache.h"

#include "crypto/CryptoKeyObjects.h"

namespace {

void appendField(QByteArray &key, const QByteArray &field)
{
    const quint32 size = quint32(field.size());
    key.append(reinterpret_cast<const char *>(&size), sizeof size);
    key.append(field);
}

// Each field with its length first, so no two input sets share a key.
QByteArray cacheKey(const QString &rootIdHex, const QString &nodeIdHex, const QByteArray &rootKey,
                    const QByteArray &nodeSignature, const QByteArray &nodeKey)
{
    QByteArray key;
    key.reserve(rootKey.size() + nodeSignature.size() + nodeKey.size() + rootIdHex.size() + nodeIdHex.size() + 20);
    appendField(key, rootIdHex.toLatin1());
    appendField(key, nodeIdHex.toLatin1());
    appendField(key, rootKey);
    appendField(key, nodeSignature);
    appendField(key, nodeKey);
    return key;
}

} // namespace

CryptoSenderChainCache &CryptoSenderChainCache::instance()
{
    static CryptoSenderChainCache cache;
    return cache;
}

std::shared_ptr<const identity_chain> CryptoSenderChainCache::chain(const QString &rootIdHex, const QString &nodeIdHex,
                                                                    const QByteArray &rootKey,
                                                                    const QByteArray &nodeSignature,
                                                                    const QByteArray &nodeKey)
{
    const QByteArray key = cacheKey(rootIdHex, nodeIdHex, rootKey, nodeSignature, nodeKey);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            it->lastUse = ++m_clock;
            return it->chain;
        }
    }
    // Made outside the lock: two threads may both make it; one is kept.
    identity_chain *made = makeIdentityChain(rootIdHex, nodeIdHex, rootKey, nodeSignature, nodeKey, false);
    if (!made)
        return nullptr;
    std::shared_ptr<const identity_chain> chain(made, [](const identity_chain *c) {
        identity_chain *owned = const_cast<identity_chain *>(c);
        identity_chain_destroy(&owned);
    });
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        it->lastUse = ++m_clock;
        return it->chain;
    }
    if (m_entries.size() >= Capacity)
        evictOldest();
    m_entries.insert(key, Entry{chain, ++m_clock});
    return chain;
}

void CryptoSenderChainCache::evictOldest()
{
    auto oldest = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->lastUse < oldest->lastUse)
            oldest = it;
    }
    if (oldest != m_entries.end())
        m_entries.erase(oldest);
}

int CryptoSenderChainCache::size() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_entries.size());
}

void CryptoSenderChainCache::clear()
{
    QHash<QByteArray, Entry> doomed;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        doomed.swap(m_entries);
    }
}
