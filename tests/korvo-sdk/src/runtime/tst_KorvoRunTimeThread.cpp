#include "runtime/KorvoEventQueue.h"
#include "runtime/KorvoRunTimeThread.h"
#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>
#include <vector>

using KorvoCore::KorvoRunTimeThread;

class tst_KorvoRunTimeThread : public QObject
{
    Q_OBJECT

private slots:
    void countsEveryEventAndWakesTheWaiter_data();
    void countsEveryEventAndWakesTheWaiter();
    void reportWithoutWaiterIsIgnored();
    void stopsWithinOneWait();
};

namespace {

KorvoEvent makeEvent(int kind)
{
    KorvoEvent e;
    e.kind = kind;
    return e;
}

} // namespace

void tst_KorvoRunTimeThread::countsEveryEventAndWakesTheWaiter_data()
{
    QTest::addColumn<int>("threadsPerToken");
    QTest::newRow("one thread per token") << 1;
    QTest::newRow("two threads sharing each token") << 2;
}

void tst_KorvoRunTimeThread::countsEveryEventAndWakesTheWaiter()
{
    QFETCH(int, threadsPerToken);
    KorvoEventQueue queue;
    KorvoRunTimeThread thread(queue);
    thread.start();
    // Stops the consumer on every way out, a failed check included.
    const std::unique_ptr<KorvoRunTimeThread, void (*)(KorvoRunTimeThread *)> stopper(
        &thread, [](KorvoRunTimeThread *t) { t->requestStop(); t->wait(5000); });
    LogCapture log;
    QVERIFY(queue.enqueue(makeEvent(KorvoEvent::StartTiming), true));
    // 100 000 events over both tokens.
    const int each = 50000 / threadsPerToken;
    std::vector<std::unique_ptr<QThread>> producers;
    for (int i = 0; i < 2 * threadsPerToken; ++i) {
        const bool priority = i % 2 == 1;
        producers.emplace_back(QThread::create([&queue, each, priority] {
            for (int n = 0; n < each; ++n)
                queue.enqueue(makeEvent(KorvoEvent::Count), priority);
        }));
    }
    for (auto &producer : producers)
        producer->start();
    for (auto &producer : producers)
        QVERIFY(producer->wait(30000));
    // The sub-queues drain without precedence: a report sent now could pass
    // the other token's tail, so it goes once everything is counted.
    QTRY_COMPARE_WITH_TIMEOUT(thread.eventsCounted(), qint64(100000), 30000);

    KorvoEventWaiter waiter;
    {
        QMutexLocker lock(&waiter.mutex);
        KorvoEvent report = makeEvent(KorvoEvent::ReportAndWake);
        report.waiter = &waiter;
        QVERIFY(queue.enqueue(report, false));
        while (!waiter.done)
            QVERIFY(waiter.condition.wait(&waiter.mutex, 30000));
    }
    QCOMPARE(thread.eventsCounted(), qint64(100000));
    QVERIFY(log.contains(QStringLiteral("Total Events =  100000")));
}

void tst_KorvoRunTimeThread::reportWithoutWaiterIsIgnored()
{
    KorvoEventQueue queue;
    KorvoRunTimeThread thread(queue);
    thread.start();
    LogCapture log;
    queue.enqueue(makeEvent(KorvoEvent::ReportAndWake), false);
    queue.enqueue(makeEvent(KorvoEvent::Count), false);
    QTRY_COMPARE(thread.eventsCounted(), qint64(1));
    QVERIFY(!log.contains(QStringLiteral("UNIT TEST 1")));
    thread.requestStop();
    QVERIFY(thread.wait(5000));
}

void tst_KorvoRunTimeThread::stopsWithinOneWait()
{
    KorvoEventQueue queue;
    KorvoRunTimeThread thread(queue);
    thread.start();
    QTest::qWait(50); // let it block in its wait
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    thread.requestStop();
    QVERIFY(thread.wait(1000));
    QVERIFY2(timer.elapsed() <= 150, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(log.contains(QStringLiteral("RUNTIME THREAD: Shutdown")));
}

QTEST_GUILESS_MAIN(tst_KorvoRunTimeThread)
#include "tst_KorvoRunTimeThread.moc"
