#include "userrequests/KorvoVerifiedDeviceCache.h"

#include "node.h"

#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>

namespace KorvoCore {

KorvoVerifiedDeviceCache &KorvoVerifiedDeviceCache::instance()
{
    // Never destroyed: pool threads may still validate at exit.
    static auto *cache = new KorvoVerifiedDeviceCache;
    return *cache;
}

KorvoVerifiedDeviceCache::~KorvoVerifiedDeviceCache()
{
    clear();
}

QByteArray KorvoVerifiedDeviceCache::keyFor(const QByteArrayList &fields)
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    for (const QByteArray &field : fields)
        out << field;
    return key;
}

bool KorvoVerifiedDeviceCache::find(const QByteArray &key, node **copy)
{
    QMutexLocker locker(&m_lock);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return false;
    if (!it.value())
        return true;
    node *made = node_copy(it.value());
    if (!made)
        return false;
    *copy = made;
    return true;
}

void KorvoVerifiedDeviceCache::remember(const QByteArray &key, const node *verified)
{
    node *kept = verified ? node_copy(verified) : nullptr;
    if (verified && !kept)
        return;
    QMutexLocker locker(&m_lock);
    if (m_entries.size() >= maxEntries && !m_entries.contains(key)) {
        for (node *entry : std::as_const(m_entries))
            node_destroy(&entry);
        m_entries.clear();
    }
    node *&slot = m_entries[key];
    if (slot)
        node_destroy(&slot);
    slot = kept;
}

void KorvoVerifiedDeviceCache::clear()
{
    QMutexLocker locker(&m_lock);
    for (node *entry : std::as_const(m_entries))
        node_destroy(&entry);
    m_entries.clear();
}

int KorvoVerifiedDeviceCache::size() const
{
    QMutexLocker locker(&m_lock);
    return int(m_entries.size());
}

} // namespace KorvoCore
