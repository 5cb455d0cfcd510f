#include "runtime/KorvoAppClockWorker.h"
#include "runtime/KorvoSystemTime.h"
#include "support/LogCapture.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

// The clock's worker on an injected 32-bit tick counter: each tick advances
// by the time that really passed, carrying what is left of a second.
class tst_KorvoAppClock : public QObject
{
    Q_OBJECT

private slots:
    void ticksAdvanceByElapsedTime_data();
    void ticksAdvanceByElapsedTime();
    void setCurrentTimeRestartsTheClock();
    void stopLogsAndStops();
    void systemTimes();
};

void tst_KorvoAppClock::ticksAdvanceByElapsedTime_data()
{
    QTest::addColumn<quint32>("startCount");
    QTest::addColumn<qint64>("startTime");
    QTest::addColumn<QList<quint32>>("gaps");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("980 ms counts a second") << quint32(5000) << qint64(100) << QList<quint32>{980} << qint64(101);
    QTest::newRow("974 ms does not") << quint32(5000) << qint64(100) << QList<quint32>{974} << qint64(100);
    QTest::newRow("1970 ms carries 970 ms") << quint32(5000) << qint64(100) << QList<quint32>{1970, 1970} << qint64(103);
    QTest::newRow("ten 1970 ms ticks keep up")
        << quint32(5000) << qint64(100) << QList<quint32>(10, 1970) << qint64(119);
    QTest::newRow("a thousand 1000 ms ticks, no drift")
        << quint32(5000) << qint64(0) << QList<quint32>(1000, 1000) << qint64(1000);
    QTest::newRow("counter wraps between ticks")
        << quint32(0xFFFFFF00u) << qint64(100) << QList<quint32>{1000} << qint64(101);
    QTest::newRow("a date after 2038")
        << quint32(1) << qint64(4102444800) << QList<quint32>{1000, 1000} << qint64(4102444802);
}

void tst_KorvoAppClock::ticksAdvanceByElapsedTime()
{
    QFETCH(quint32, startCount);
    QFETCH(qint64, startTime);
    QFETCH(QList<quint32>, gaps);
    QFETCH(qint64, expected);

    quint32 counter = startCount;
    KorvoAppClockWorker worker(startTime, 1, 1000, [&counter] { return counter; });
    QSignalSpy cleaner(&worker, &KorvoAppClockWorker::runConvoCleaner);
    QSignalSpy ticked(&worker, &KorvoAppClockWorker::KorvoAppClockWorkerDidTick);
    worker.starttimer();
    for (quint32 gap : gaps) {
        counter += gap; // wraps in 32 bits like the system counter
        worker.tick();
    }
    QCOMPARE(worker.currentTime(), expected);
    QCOMPARE(cleaner.size(), int(gaps.size()));
    QCOMPARE(ticked.size(), int(gaps.size()));
    QCOMPARE(cleaner.last().first().toLongLong(), expected);
}

void tst_KorvoAppClock::setCurrentTimeRestartsTheClock()
{
    quint32 counter = 10;
    KorvoAppClockWorker worker(50, 1, 1000, [&counter] { return counter; });
    worker.starttimer();
    counter += 700; // part of a second, forgotten by the restart
    LogCapture log;
    worker.setcurrenttime(1000);
    const QStringList lines = log.lines();
    QCOMPARE(lines, (QStringList{QStringLiteral("CLOCK STOP"), QStringLiteral("CLOCK START")}));
    QVERIFY(worker.isRunning());
    counter += 1000;
    worker.tick();
    QCOMPARE(worker.currentTime(), qint64(1001));
    // Starting a running clock again changes nothing.
    log.clear();
    worker.starttimer();
    QVERIFY(log.lines().isEmpty());
}

void tst_KorvoAppClock::stopLogsAndStops()
{
    KorvoAppClockWorker worker(0, 1, 1000, [] { return quint32(0); });
    LogCapture log;
    worker.stoptimer(); // not running: still logs
    QCOMPARE(log.count(QStringLiteral("CLOCK STOP")), 1);
    worker.starttimer();
    worker.stoptimer();
    QVERIFY(!worker.isRunning());
    QCOMPARE(log.count(QStringLiteral("CLOCK STOP")), 2);
}

void tst_KorvoAppClock::systemTimes()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QVERIFY(qAbs(currentUnixTime() - now) <= 1);
    const qint64 boot = systemBootTime();
    QVERIFY(boot > 0 && boot <= now);
    const quint32 a = systemTickCount();
    QTest::qWait(20);
    QVERIFY(quint32(systemTickCount() - a) >= 15);
}

QTEST_GUILESS_MAIN(tst_KorvoAppClock)
#include "tst_KorvoAppClock.moc"
