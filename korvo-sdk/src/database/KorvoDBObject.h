#pragma once

#include <QObject>

#include <atomic>

// The base of every object stored as a row of the account database. It keeps
// the row's bookkeeping; the subclass writes the row in save(). Changes are
// announced by the cache that holds the object, not by the object.
class KorvoDBObject : public QObject
{
    Q_OBJECT

public:
    explicit KorvoDBObject(QObject *parent = nullptr);
    ~KorvoDBObject() override;

    // Writes the row. The base writes nothing and answers needsSave().
    virtual bool save();
    // True when the object is not deleted and is either new or changed.
    bool needsSave() const;
    void markDeleted();

    // Takes the object out of use: marks it deleted and hands it to the
    // process-wide reaper, which deletes it (deferred) no sooner than 60 s
    // later. A null object or one already retired is left alone.
    static void scheduleReap(KorvoDBObject *object);

    bool dirty = false;              // a stored field changed since the last write
    bool persist = true;             // false: the object is never written
    std::atomic<bool> notify{true};  // the caches announce the object only while set
    qint32 id = -1;                  // the row's _id; -1 until inserted
    std::atomic<bool> deleted{false}; // deleted or retired; save() writes nothing
    qint64 reapTime = 0;             // seconds since the epoch; 0 = not retired
};

Q_DECLARE_METATYPE(KorvoDBObject *)
