#include "runtime/KorvoBenchmarks.h"
#include "runtime/platform/ProcessSampler.h"
#include "support/LogCapture.h"

#include <QtTest>

class tst_KorvoBenchmarks : public QObject
{
    Q_OBJECT

private slots:
    void init() { KorvoBenchmarks::reset(); }
    void phaseLogsOnce();
    void windowLaunchNeedsTheGrossTimer();
    void elapsedFormat();
    void cpuPercentRounding_data();
    void cpuPercentRounding();
};

void tst_KorvoBenchmarks::phaseLogsOnce()
{
    LogCapture log;
    KorvoBenchmarks::mark(KorvoBenchmarks::Boot, true);
    KorvoBenchmarks::mark(KorvoBenchmarks::Boot, false);
    const qint64 first = KorvoBenchmarks::recorded(KorvoBenchmarks::Boot);
    QVERIFY(first > 0);
    KorvoBenchmarks::mark(KorvoBenchmarks::Boot, false);
    QCOMPARE(KorvoBenchmarks::recorded(KorvoBenchmarks::Boot), first);
    QCOMPARE(log.count(QStringLiteral("RUNTIME: Benchmark Load Time (Boot), Elapsed Time = ")), 1);
    // Stopped without a start: measured from the phase timer's last start.
    KorvoBenchmarks::mark(KorvoBenchmarks::PostLogin, false);
    QVERIFY(KorvoBenchmarks::recorded(KorvoBenchmarks::PostLogin) > 0);
}

void tst_KorvoBenchmarks::windowLaunchNeedsTheGrossTimer()
{
    LogCapture log;
    KorvoBenchmarks::windowLaunch();
    QCOMPARE(KorvoBenchmarks::recorded(KorvoBenchmarks::WindowLaunch), qint64(0));
    QVERIFY(log.lines().isEmpty());
    KorvoBenchmarks::mark(KorvoBenchmarks::GrossStartup, true);
    KorvoBenchmarks::windowLaunch();
    QVERIFY(KorvoBenchmarks::recorded(KorvoBenchmarks::WindowLaunch) > 0);
    QCOMPARE(log.count(QStringLiteral("(Window Launch)")), 1);
}

void tst_KorvoBenchmarks::elapsedFormat()
{
    QCOMPARE(KorvoBenchmarks::elapsedText(3723004), QStringLiteral("01:02:03.004"));
}

void tst_KorvoBenchmarks::cpuPercentRounding_data()
{
    QTest::addColumn<qint64>("cpu");
    QTest::addColumn<qint64>("wall");
    QTest::addColumn<double>("percent");
    QTest::newRow("half") << qint64(5000000) << qint64(10000000) << 50.0;
    QTest::newRow("one third") << qint64(1000000) << qint64(3000000) << 33.3;
    QTest::newRow("no wall time") << qint64(5) << qint64(0) << 0.0;
}

void tst_KorvoBenchmarks::cpuPercentRounding()
{
    QFETCH(qint64, cpu);
    QFETCH(qint64, wall);
    QFETCH(double, percent);
    QCOMPARE(ProcessSampler::cpuPercent(cpu, wall), percent);
}

QTEST_GUILESS_MAIN(tst_KorvoBenchmarks)
#include "tst_KorvoBenchmarks.moc"
