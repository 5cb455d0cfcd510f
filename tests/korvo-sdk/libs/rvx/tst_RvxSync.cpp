#include "RVX.h"

#include <QTest>

#include <atomic>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

// A bounded hand-off between eight threads built only on the library's lock
// and condition, the way the capture scenes' feeders use them.
struct Shared
{
    RVXLock lock = RVXLockCreate();
    RVXCondition condition = RVXConditionCreate();
    int queued = 0;
    long long counter = 0;
    bool stop = false;
};

} // namespace

class tst_RvxSync : public QObject
{
    Q_OBJECT

private slots:
    void lockIsReentrantAndExcludesOthers()
    {
        RVXLock lock = RVXLockCreate();
        QCOMPARE(RVXLockEnter(lock), 0);
        QCOMPARE(RVXLockEnter(lock), 0);
        std::atomic<bool> entered{false};
        std::thread other([&] {
            RVXLockEnter(lock);
            entered = true;
            RVXLockLeave(lock);
        });
        QTest::qWait(50);
        QVERIFY(!entered);
        QCOMPARE(RVXLockLeave(lock), 0);
        QTest::qWait(20);
        QVERIFY(!entered);
        QCOMPARE(RVXLockLeave(lock), 0);
        other.join();
        QVERIFY(entered);
        QCOMPARE(RVXLockDestroy(lock), 0);
    }

    void eightThreadsCountUnderTheLock()
    {
        Shared shared;
        std::vector<std::thread> workers;
        for (int t = 0; t < 8; ++t) {
            workers.emplace_back([&shared] {
                for (int i = 0; i < 10000; ++i) {
                    RVXLockEnter(shared.lock);
                    ++shared.counter;
                    RVXLockLeave(shared.lock);
                }
            });
        }
        for (auto &worker : workers)
            worker.join();
        QCOMPARE(shared.counter, 80000LL);
        RVXConditionDestroy(shared.condition);
        RVXLockDestroy(shared.lock);
    }

    void conditionHandsOffBetweenThreads()
    {
        Shared shared;
        std::atomic<int> consumed{0};
        auto consumer = [&] {
            RVXLockEnter(shared.lock);
            for (;;) {
                while (shared.queued == 0 && !shared.stop)
                    RVXConditionWait(shared.condition, shared.lock, 10);
                if (shared.queued == 0 && shared.stop)
                    break;
                --shared.queued;
                ++consumed;
            }
            RVXLockLeave(shared.lock);
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(consumer);
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&shared] {
                for (int i = 0; i < 500; ++i) {
                    RVXLockEnter(shared.lock);
                    ++shared.queued;
                    RVXConditionWakeOne(shared.condition);
                    RVXLockLeave(shared.lock);
                }
            });
        }
        for (int t = 4; t < 8; ++t)
            threads[size_t(t)].join();
        RVXLockEnter(shared.lock);
        shared.stop = true;
        RVXLockLeave(shared.lock);
        for (int t = 0; t < 4; ++t)
            threads[size_t(t)].join();
        QCOMPARE(consumed.load(), 2000);
        RVXConditionDestroy(shared.condition);
        RVXLockDestroy(shared.lock);
    }

    void waitTimesOut()
    {
        RVXLock lock = RVXLockCreate();
        RVXCondition condition = RVXConditionCreate();
        RVXLockEnter(lock);
        QCOMPARE(RVXConditionWait(condition, lock, 10), int32_t(RVXErrorTimeout));
        RVXLockLeave(lock);
        RVXConditionDestroy(condition);
        RVXLockDestroy(lock);
    }

    void releasedAndForeignHandlesAnswerErrors()
    {
        RVXLock lock = RVXLockCreate();
        RVXCondition condition = RVXConditionCreate();
        QCOMPARE(RVXLockDestroy(lock), 0);
        QCOMPARE(RVXLockEnter(lock), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXLockLeave(lock), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXConditionWait(condition, lock, 1), int32_t(RVXErrorInvalidHandle));
        int notAHandle = 0;
        QCOMPARE(RVXLockEnter(reinterpret_cast<RVXLock>(&notAHandle)), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXConditionWakeOne(reinterpret_cast<RVXCondition>(&notAHandle)), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXThreadJoin(reinterpret_cast<RVXThread>(&notAHandle)), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXConditionDestroy(condition), 0);
        QCOMPARE(RVXConditionDestroy(condition), int32_t(RVXErrorInvalidHandle));
    }

    // The allocator hands a freed block straight back to the next object of
    // the same size; a kept handle must not come to name that newer object.
    void releasedHandleNeverNamesANewerObject()
    {
        for (int round = 0; round < 50; ++round) {
            RVXLock released = RVXLockCreate();
            RVXCondition releasedCondition = RVXConditionCreate();
            QCOMPARE(RVXLockDestroy(released), 0);
            QCOMPARE(RVXConditionDestroy(releasedCondition), 0);
            RVXLock fresh = RVXLockCreate();
            RVXCondition freshCondition = RVXConditionCreate();
            QVERIFY(fresh != released);
            QCOMPARE(RVXLockEnter(released), int32_t(RVXErrorInvalidHandle));
            QCOMPARE(RVXLockDestroy(released), int32_t(RVXErrorInvalidHandle));
            QCOMPARE(RVXConditionWakeOne(releasedCondition), int32_t(RVXErrorInvalidHandle));
            // A handle of one kind is refused where another is expected.
            QCOMPARE(RVXLockEnter(reinterpret_cast<RVXLock>(freshCondition)), int32_t(RVXErrorInvalidHandle));
            QCOMPARE(RVXLockDestroy(fresh), 0);
            QCOMPARE(RVXConditionDestroy(freshCondition), 0);
        }
    }

    void namedThreadRunsAndJoins()
    {
        static char name[16];
        RVXThread thread = RVXThreadCreate(
            [](void *) -> int32_t {
                pthread_getname_np(pthread_self(), name, sizeof name);
                return 0;
            },
            nullptr, 0, "QuillonNetworkImpl");
        QCOMPARE(RVXThreadJoin(thread), 0);
        QCOMPARE(QByteArray(name), QByteArray("QuillonNetworkI"));
        QCOMPARE(RVXThreadJoin(thread), int32_t(RVXErrorInvalidHandle));
    }
};

QTEST_GUILESS_MAIN(tst_RvxSync)
#include "tst_RvxSync.moc"
