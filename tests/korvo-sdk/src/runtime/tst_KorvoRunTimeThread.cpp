#include "runtime/KorvoEventQueue.h"
#include "runtime/KorvoRunTimeThread.h"
#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QtTest>

using KorvoCore::KorvoRunTimeThread;

class tst_KorvoRunTimeThread : public QObject
{
    Q_OBJECT

private slots:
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

void tst_KorvoRunTimeThread::countsEveryEventAndWakesTheWaiter()
{
    KorvoEventQueue queue;
    KorvoRunTimeThread thread(queue);
    thread.start();
    LogCapture log;
    QVERIFY(queue.enqueue(makeEvent(KorvoEvent::StartTiming), true));
    // Two producers, one per token, 50 000 events each.
    std::unique_ptr<QThread> normal(QThread::create([&queue] {
        for (int i = 0; i < 50000; ++i)
            queue.enqueue(makeEvent(KorvoEvent::Count), false);
    }));
    std::unique_ptr<QThread> priority(QThread::create([&queue] {
        for (int i = 0; i < 50000; ++i)
            queue.enqueue(makeEvent(KorvoEvent::Count), true);
    }));
    normal->start();
    priority->start();
    QVERIFY(normal->wait(30000));
    QVERIFY(priority->wait(30000));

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
    thread.requestStop();
    QVERIFY(thread.wait(5000));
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
