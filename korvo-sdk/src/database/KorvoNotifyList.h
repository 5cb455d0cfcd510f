#pragma once

#include "database/KorvoDBObject.h"
#include "database/KorvoSearchResult.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <mutex>
#include <shared_mutex>

// A shared cache of live database objects by text key. It holds guarded
// pointers only (an entry reads null once its object is destroyed) and owns
// nothing.
//
// Two locks: a read-write lock guards the entries only for the moment of a
// lookup or a change, so readers are never blocked for longer; a recursive
// change lock serialises the changes together with their announcements,
// which are emitted after the entries are unlocked. A view that attaches with
// getAllItems(list, false), connects, then calls unlockList() holds the
// change lock throughout and so sees every change exactly once, in its
// snapshot or as a signal. The thread holding the change lock (an attaching
// view, a directly connected receiver) may call any operation. Receivers on
// other threads connect queued and must not keep the raw pointers beyond the
// reaper's delay.
class KorvoNotifyList : public QObject
{
    Q_OBJECT

public:
    using Item = QPointer<KorvoDBObject>;
    using SearchResults = QMap<QString, KorvoSearchResult *>;

    explicit KorvoNotifyList(QObject *parent = nullptr);
    ~KorvoNotifyList() override;

    // Stores the object under the key, replacing any entry of that key (the
    // replaced object is neither deleted nor announced). Announces the object
    // when asked, when it is not null and its notify flag is set.
    void addItem(const QString &key, KorvoDBObject *item, bool announce);
    // Takes the entry out; announces the removal of a live object whose notify
    // flag is set. Returns the object, or null when absent or gone.
    KorvoDBObject *removeItem(const QString &key);
    // Stores the object under the key only when no live object is there, as
    // one step under the write lock, so two threads that built an object for
    // one new key cannot both store theirs. Returns the live object already
    // stored (and stores nothing), or null when this one was stored and
    // announced as addItem does.
    KorvoDBObject *addIfAbsent(const QString &key, KorvoDBObject *item, bool announce);
    // Moves a live object to a new key, replacing any entry there; no signal.
    void renameItem(const QString &oldKey, const QString &newKey);

    Item getItem(const QString &key) const;
    KorvoDBObject *findItem(const QString &key) const;
    // Whether an entry exists, alive or not.
    bool contains(const QString &key) const;
    // Every key and the number of entries, including entries whose object is gone.
    QStringList keys() const;
    int count() const;

    // Appends every live object and purges the entries whose object is gone.
    // With unlock false other threads' changes wait until unlockList().
    void getAllItems(QList<Item> &items, bool unlock);
    void unlockList();

    // Drops every entry; the objects are left alone; no signal.
    void clear();
    // Retires every live object through the reaper (deferred deletion, so no
    // queued signal can outlive its object) and drops every entry; no signal.
    void deleteAll();
    // Retires every live object, drops every entry and announces resetList.
    void reset();

    void emitAddedItem(KorvoDBObject *item);
    void emitChangedItem(KorvoDBObject *item, bool force);
    void emitSearchItems(const SearchResults &sortedResults);

signals:
    void addedItem(KorvoDBObject *item);
    void deletedItem(KorvoDBObject *item);
    void changedItem(KorvoDBObject *item);
    void searchItems(QMap<QString, KorvoSearchResult *> sortedResults);
    void resetList();

private:
    QList<KorvoDBObject *> takeAllLive();

    // Standard locks, which thread checkers see through.
    mutable std::shared_mutex m_lock;
    std::recursive_mutex m_announce;
    QHash<QString, Item> m_items;
};

Q_DECLARE_METATYPE(KorvoNotifyList *)
