#include "database/KorvoNotifyList.h"

KorvoNotifyList::KorvoNotifyList(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<KorvoDBObject *>();
    qRegisterMetaType<KorvoNotifyList *>();
    qRegisterMetaType<SearchResults>();
}

KorvoNotifyList::~KorvoNotifyList() = default;

void KorvoNotifyList::addItem(const QString &key, KorvoDBObject *item, bool announce)
{
    std::lock_guard announcing(m_announce);
    {
        std::unique_lock lock(m_lock);
        m_items.insert(key, Item(item));
    }
    if (announce && item && item->notify)
        emit addedItem(item);
}

KorvoDBObject *KorvoNotifyList::addIfAbsent(const QString &key, KorvoDBObject *item, bool announce)
{
    std::lock_guard announcing(m_announce);
    {
        std::unique_lock lock(m_lock);
        const auto found = m_items.constFind(key);
        if (found != m_items.constEnd() && !found->isNull())
            return found->data();
        m_items.insert(key, Item(item));
    }
    if (announce && item && item->notify)
        emit addedItem(item);
    return nullptr;
}

KorvoDBObject *KorvoNotifyList::removeItem(const QString &key)
{
    std::lock_guard announcing(m_announce);
    KorvoDBObject *item = nullptr;
    {
        std::unique_lock lock(m_lock);
        item = m_items.take(key).data();
    }
    if (item && item->notify)
        emit deletedItem(item);
    return item;
}

void KorvoNotifyList::renameItem(const QString &oldKey, const QString &newKey)
{
    std::lock_guard announcing(m_announce);
    std::unique_lock lock(m_lock);
    const Item item = m_items.take(oldKey);
    if (item)
        m_items.insert(newKey, item);
}

KorvoNotifyList::Item KorvoNotifyList::getItem(const QString &key) const
{
    std::shared_lock lock(m_lock);
    return m_items.value(key);
}

KorvoDBObject *KorvoNotifyList::findItem(const QString &key) const
{
    std::shared_lock lock(m_lock);
    return m_items.value(key).data();
}

bool KorvoNotifyList::contains(const QString &key) const
{
    std::shared_lock lock(m_lock);
    return m_items.contains(key);
}

QStringList KorvoNotifyList::keys() const
{
    std::shared_lock lock(m_lock);
    return m_items.keys();
}

int KorvoNotifyList::count() const
{
    std::shared_lock lock(m_lock);
    return int(m_items.size());
}

void KorvoNotifyList::getAllItems(QList<Item> &items, bool unlock)
{
    m_announce.lock();
    {
        std::unique_lock lock(m_lock);
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (it.value()) {
                items.append(it.value());
                ++it;
            } else {
                it = m_items.erase(it);
            }
        }
    }
    if (unlock)
        unlockList();
}

void KorvoNotifyList::unlockList()
{
    m_announce.unlock();
}

void KorvoNotifyList::clear()
{
    std::lock_guard announcing(m_announce);
    std::unique_lock lock(m_lock);
    m_items.clear();
}

QList<KorvoDBObject *> KorvoNotifyList::takeAllLive()
{
    QList<KorvoDBObject *> live;
    std::unique_lock lock(m_lock);
    for (const Item &item : std::as_const(m_items)) {
        if (item)
            live.append(item.data());
    }
    m_items.clear();
    return live;
}

void KorvoNotifyList::deleteAll()
{
    std::lock_guard announcing(m_announce);
    for (KorvoDBObject *item : takeAllLive())
        KorvoDBObject::scheduleReap(item);
}

void KorvoNotifyList::reset()
{
    std::lock_guard announcing(m_announce);
    for (KorvoDBObject *item : takeAllLive())
        KorvoDBObject::scheduleReap(item);
    emit resetList();
}

void KorvoNotifyList::emitAddedItem(KorvoDBObject *item)
{
    if (item && item->notify)
        emit addedItem(item);
}

void KorvoNotifyList::emitChangedItem(KorvoDBObject *item, bool force)
{
    if (item && (item->notify || force))
        emit changedItem(item);
}

void KorvoNotifyList::emitSearchItems(const SearchResults &sortedResults)
{
    emit searchItems(sortedResults);
}
