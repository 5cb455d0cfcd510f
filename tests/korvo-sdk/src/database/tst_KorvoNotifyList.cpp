#include "database/KorvoConvoList.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBObject.h"
#include "database/KorvoDBReaper.h"
#include "database/KorvoManager.h"
#include "database/KorvoMessageList.h"
#include "database/KorvoNotifyList.h"

#include <QHash>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// A stored object as the messaging model's classes are: it counts its saves.
class TestObject : public KorvoDBObject
{
    Q_OBJECT
public:
    using KorvoDBObject::KorvoDBObject;
    bool save() override
    {
        if (!persist || !KorvoDBObject::save())
            return false;
        if (id == -1)
            id = ++s_nextId;
        dirty = false;
        ++saves;
        return true;
    }
    int saves = 0;
    static inline std::atomic<int> s_nextId{0};
};

// Counts every announcement per object, on the thread it lives in.
class Counter : public QObject
{
    Q_OBJECT
public:
    QHash<KorvoDBObject *, int> added, changed, deleted;
    int resets = 0;
    int total() const
    {
        int sum = 0;
        for (const QHash<KorvoDBObject *, int> *table : {&added, &changed, &deleted})
            for (int n : *table)
                sum += n;
        return sum;
    }
    void attach(KorvoNotifyList *list, Qt::ConnectionType type)
    {
        connect(list, &KorvoNotifyList::addedItem, this, [this](KorvoDBObject *o) { ++added[o]; }, type);
        connect(list, &KorvoNotifyList::changedItem, this, [this](KorvoDBObject *o) { ++changed[o]; }, type);
        connect(list, &KorvoNotifyList::deletedItem, this, [this](KorvoDBObject *o) { ++deleted[o]; }, type);
        connect(list, &KorvoNotifyList::resetList, this, [this] { ++resets; }, type);
    }
};

qint64 g_now = 1000000;

void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class tst_KorvoNotifyList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void addReplaceAndRemove();
    void nullAndDestroyedEntries();
    void silentObjectsUnlessForced_data();
    void silentObjectsUnlessForced();
    void renameKeepsObjectQuietly();
    void resetRetiresAndAnnounces();
    void deleteAllRetiresWithoutDeletingAtOnce();
    void attachBlocksOtherWritersUntilUnlock();
    void attachSeesEveryChangeExactlyOnce();
    void stressManyThreadsNoLostOrDuplicateSignal();
    void reaperKeepsObjectsForAMinute();
    void reaperKeepsFirstRetirementTime();
    void saveBookkeeping();
    void listsNameTheirKeyRole();
    void managerStatus();
    void processWideCachesAreEmptiedTogether();
};

void tst_KorvoNotifyList::initTestCase()
{
    KorvoDBReaper::instance().setClock([] { return g_now; });
}

void tst_KorvoNotifyList::init()
{
    // Sweep whatever earlier tests retired.
    g_now += 10 * KorvoDBReaper::delaySeconds;
    auto *sweeper = new TestObject;
    KorvoDBObject::scheduleReap(sweeper);
    g_now += 10 * KorvoDBReaper::delaySeconds;
    KorvoDBObject::scheduleReap(new TestObject);
    flushDeferredDeletes();
}

// Nothing retired may outlive the test run (leak checkers look).
void tst_KorvoNotifyList::cleanupTestCase()
{
    init();
    g_now += 10 * KorvoDBReaper::delaySeconds;
    auto *last = new TestObject;
    KorvoDBObject::scheduleReap(last);
    flushDeferredDeletes();
    delete last;
    QCOMPARE(KorvoDBReaper::instance().pendingCount(), 1); // its guarded entry, now null
}

void tst_KorvoNotifyList::addReplaceAndRemove()
{
    KorvoNotifyList list;
    QSignalSpy added(&list, &KorvoNotifyList::addedItem);
    QSignalSpy removed(&list, &KorvoNotifyList::deletedItem);
    TestObject a, b;

    list.addItem(QStringLiteral("k"), &a, true);
    list.addItem(QStringLiteral("k"), &b, true); // replaces without announcing a
    list.addItem(QStringLiteral("quiet"), &a, false);
    QCOMPARE(added.size(), 2);
    QCOMPARE(added.at(1).at(0).value<KorvoDBObject *>(), &b);
    QCOMPARE(list.findItem(QStringLiteral("k")), &b);
    QCOMPARE(list.count(), 2);
    QVERIFY(!a.deleted && !b.deleted);

    QCOMPARE(list.removeItem(QStringLiteral("k")), &b);
    QCOMPARE(list.removeItem(QStringLiteral("k")), nullptr);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.at(0).at(0).value<KorvoDBObject *>(), &b);
}

void tst_KorvoNotifyList::nullAndDestroyedEntries()
{
    KorvoNotifyList list;
    QSignalSpy added(&list, &KorvoNotifyList::addedItem);
    list.addItem(QStringLiteral("empty"), nullptr, true);
    QVERIFY(list.contains(QStringLiteral("empty")));
    QVERIFY(list.getItem(QStringLiteral("empty")).isNull());
    QCOMPARE(added.size(), 0);

    auto gone = std::make_unique<TestObject>();
    TestObject alive;
    list.addItem(QStringLiteral("gone"), gone.get(), false);
    list.addItem(QStringLiteral("alive"), &alive, false);
    gone.reset();
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.keys().size(), 3);
    QCOMPARE(list.findItem(QStringLiteral("gone")), nullptr);

    QList<KorvoNotifyList::Item> items;
    list.getAllItems(items, true);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().data(), &alive);
    QCOMPARE(list.keys(), QStringList{QStringLiteral("alive")});
}

void tst_KorvoNotifyList::silentObjectsUnlessForced_data()
{
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("announcements");
    QTest::newRow("announced") << true << false << 3;
    QTest::newRow("silent") << false << false << 0;
    QTest::newRow("silent, change forced") << false << true << 1;
}

void tst_KorvoNotifyList::silentObjectsUnlessForced()
{
    QFETCH(bool, notify);
    QFETCH(bool, force);
    QFETCH(int, announcements);
    KorvoNotifyList list;
    Counter counter;
    counter.attach(&list, Qt::DirectConnection);
    TestObject object;
    object.notify = notify;
    list.addItem(QStringLiteral("k"), &object, true);
    list.emitChangedItem(&object, force);
    list.emitChangedItem(nullptr, true);
    list.removeItem(QStringLiteral("k"));
    QCOMPARE(counter.total(), announcements);
}

void tst_KorvoNotifyList::renameKeepsObjectQuietly()
{
    KorvoNotifyList list;
    Counter counter;
    counter.attach(&list, Qt::DirectConnection);
    TestObject temp, other;
    list.addItem(QStringLiteral("temp-id"), &temp, false);
    list.addItem(QStringLiteral("server-id"), &other, false);
    list.renameItem(QStringLiteral("temp-id"), QStringLiteral("server-id"));
    QCOMPARE(list.findItem(QStringLiteral("server-id")), &temp);
    QVERIFY(!list.contains(QStringLiteral("temp-id")));
    QCOMPARE(list.count(), 1);
    QCOMPARE(counter.total(), 0);
}

void tst_KorvoNotifyList::resetRetiresAndAnnounces()
{
    KorvoMessageList list;
    QSignalSpy reset(&list, &KorvoNotifyList::resetList);
    QPointer<TestObject> object = new TestObject;
    list.addItem(QStringLiteral("m"), object, false);
    list.reset();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(list.count(), 0);
    QVERIFY(object && object->deleted);
    QCOMPARE(object->reapTime, g_now + KorvoDBReaper::delaySeconds);
}

// Deleting everything at logout must not free objects that queued signals
// may still carry: they go through the reaper like any retired object.
void tst_KorvoNotifyList::deleteAllRetiresWithoutDeletingAtOnce()
{
    KorvoConvoList list;
    QPointer<TestObject> object = new TestObject;
    list.addItem(QStringLiteral("g"), object, false);
    list.deleteAll();
    flushDeferredDeletes();
    QVERIFY(object);
    QVERIFY(object->deleted);
    QCOMPARE(list.count(), 0);

    g_now += KorvoDBReaper::delaySeconds + 1;
    KorvoDBObject::scheduleReap(new TestObject);
    flushDeferredDeletes();
    QVERIFY(!object);
}

void tst_KorvoNotifyList::attachBlocksOtherWritersUntilUnlock()
{
    KorvoNotifyList list;
    TestObject first, second, third;
    list.addItem(QStringLiteral("1"), &first, false);

    QList<KorvoNotifyList::Item> snapshot;
    list.getAllItems(snapshot, false);
    list.addItem(QStringLiteral("2"), &second, false); // same thread: no deadlock

    std::atomic<bool> done{false};
    std::unique_ptr<QThread> writer(QThread::create([&] {
        list.addItem(QStringLiteral("3"), &third, true);
        done = true;
    }));
    writer->start();
    QVERIFY(!writer->wait(200));
    QVERIFY(!done);
    QVERIFY(list.findItem(QStringLiteral("1"))); // readers on this thread still read
    list.unlockList();
    QVERIFY(writer->wait(10000));
    QVERIFY(done);
    QCOMPARE(list.count(), 3);
}

// A view attaching while another thread keeps adding and removing sees each
// object exactly once: in its snapshot or through a signal, never both.
void tst_KorvoNotifyList::attachSeesEveryChangeExactlyOnce()
{
    KorvoNotifyList list;
    constexpr int kObjects = 2000;
    std::vector<std::unique_ptr<TestObject>> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.push_back(std::make_unique<TestObject>());
    QSemaphore started;
    std::unique_ptr<QThread> writer(QThread::create([&] {
        started.release();
        for (int i = 0; i < kObjects; ++i)
            list.addItem(QString::number(i), objects[i].get(), true);
    }));
    writer->start();
    started.acquire();

    QHash<KorvoDBObject *, int> seen;
    QList<KorvoNotifyList::Item> snapshot;
    list.getAllItems(snapshot, false);
    for (const KorvoNotifyList::Item &item : snapshot)
        ++seen[item.data()];
    connect(&list, &KorvoNotifyList::addedItem, this, [&seen](KorvoDBObject *o) { ++seen[o]; },
            Qt::DirectConnection);
    list.unlockList();
    QVERIFY(writer->wait(30000));
    disconnect(&list, nullptr, this, nullptr);

    QCOMPARE(seen.size(), kObjects);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        QCOMPARE(it.value(), 1);
}

// Several threads add, change and remove their own objects while readers
// scan the cache; a queued receiver counts every announcement.
void tst_KorvoNotifyList::stressManyThreadsNoLostOrDuplicateSignal()
{
    constexpr int kWriters = 4;
    constexpr int kObjects = 500;
    constexpr int kChanges = 3;
    KorvoNotifyList list;
    Counter counter;
    counter.attach(&list, Qt::QueuedConnection);

    std::vector<std::unique_ptr<TestObject>> objects;
    for (int i = 0; i < kWriters * kObjects; ++i)
        objects.push_back(std::make_unique<TestObject>());

    std::atomic<bool> writing{true};
    QList<QThread *> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads << QThread::create([&, w] {
            for (int i = 0; i < kObjects; ++i) {
                TestObject *object = objects[w * kObjects + i].get();
                const QString key = QStringLiteral("%1/%2").arg(w).arg(i);
                list.addItem(key, object, true);
                for (int c = 0; c < kChanges; ++c)
                    list.emitChangedItem(list.findItem(key), false);
                if (i % 2 == 0)
                    QVERIFY(list.removeItem(key) == object);
            }
        });
    }
    QThread *reader = QThread::create([&] {
        while (writing) {
            QList<KorvoNotifyList::Item> items;
            list.getAllItems(items, true);
            list.keys();
            list.findItem(QStringLiteral("0/0"));
        }
    });
    reader->start();
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    writing = false;
    QVERIFY(reader->wait(10000));
    delete reader;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();

    const int total = kWriters * kObjects;
    QCOMPARE(counter.added.size(), total);
    QCOMPARE(counter.changed.size(), total);
    QCOMPARE(counter.deleted.size(), total / 2);
    for (int i = 0; i < total; ++i) {
        KorvoDBObject *object = objects[i].get();
        QCOMPARE(counter.added.value(object), 1);
        QCOMPARE(counter.changed.value(object), kChanges);
        QCOMPARE(counter.deleted.value(object), (i % kObjects) % 2 == 0 ? 1 : 0);
    }
    QCOMPARE(list.count(), total / 2);
}

void tst_KorvoNotifyList::reaperKeepsObjectsForAMinute()
{
    QPointer<TestObject> first = new TestObject;
    KorvoDBObject::scheduleReap(first);
    QVERIFY(first->deleted);
    QVERIFY(!first->save());

    g_now += 30;
    QPointer<TestObject> second = new TestObject;
    KorvoDBObject::scheduleReap(second); // too early for a sweep
    flushDeferredDeletes();
    QVERIFY(first);

    g_now += 31; // 61 s after the first retirement
    QPointer<TestObject> third = new TestObject;
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Reaper: [0-9]+ DB Objects reaped.$"));
    KorvoDBObject::scheduleReap(third);
    flushDeferredDeletes();
    QVERIFY(!first);
    QVERIFY(second); // its minute is not over
    QVERIFY(third);
}

void tst_KorvoNotifyList::reaperKeepsFirstRetirementTime()
{
    TestObject *object = new TestObject;
    QPointer<TestObject> guard = object;
    KorvoDBObject::scheduleReap(object);
    const qint64 first = object->reapTime;
    g_now += 5;
    KorvoDBObject::scheduleReap(object);
    QCOMPARE(object->reapTime, first);
    KorvoDBObject::scheduleReap(nullptr);
    const int pending = KorvoDBReaper::instance().pendingCount();
    g_now += KorvoDBReaper::delaySeconds + 1;
    KorvoDBObject::scheduleReap(new TestObject);
    flushDeferredDeletes();
    QVERIFY(!guard);
    QVERIFY(KorvoDBReaper::instance().pendingCount() < pending + 1);
}

void tst_KorvoNotifyList::saveBookkeeping()
{
    TestObject object;
    QVERIFY(object.needsSave()); // new
    QVERIFY(object.save());
    QVERIFY(!object.needsSave()); // stored, unchanged
    object.dirty = true;
    QVERIFY(object.needsSave());
    object.markDeleted();
    QVERIFY(!object.needsSave());
    QVERIFY(!object.save());

    TestObject transient;
    transient.persist = false;
    QVERIFY(!transient.save());
    QCOMPARE(transient.saves, 0);
}

void tst_KorvoNotifyList::listsNameTheirKeyRole()
{
    KorvoConvoList convos;
    KorvoMessageList messages;
    QCOMPARE(convos.roleNames(), (QHash<int, QByteArray>{{257, "convoid"}}));
    QCOMPARE(messages.roleNames(), (QHash<int, QByteArray>{{257, "msgid"}}));
    QVERIFY(!convos.data(QModelIndex(), 257).isValid());
}

void tst_KorvoNotifyList::managerStatus()
{
    KorvoManager manager;
    QVERIFY(!manager.hasError());
    manager.setStatus(-3);
    QVERIFY(manager.hasError());
    manager.setStatus(KorvoManager::success);
    QVERIFY(!manager.hasError());
}

void tst_KorvoNotifyList::processWideCachesAreEmptiedTogether()
{
    TestObject convo, user, app;
    KorvoDBCaches::convoList()->addItem(QStringLiteral("g"), &convo, false);
    KorvoDBCaches::userList()->addItem(QStringLiteral("u"), &user, false);
    KorvoDBCaches::appList()->addItem(QStringLiteral("a"), &app, false);
    KorvoDBCaches::emptyAll();
    QCOMPARE(KorvoDBCaches::convoList()->count() + KorvoDBCaches::userList()->count()
                 + KorvoDBCaches::appList()->count(),
             0);
    QVERIFY(convo.deleted && user.deleted && app.deleted);
    // The stack objects die here; the reaper only holds guarded pointers.
}

QTEST_GUILESS_MAIN(tst_KorvoNotifyList)
#include "tst_KorvoNotifyList.moc"
