// The application clock's millisecond part as the switchboard reports it:
// kept for the second it was taken in, read as 0 once the clock moved on,
// and what the runtime's switchboard host compares downloads with.
#include "runtime/KorvoRuntimeSwitchboardClock.h"
#include "runtime/KorvoRuntimeSwitchboardHost.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QTest>

#include <atomic>

namespace {

std::atomic<qint64> g_second{-1};

qint64 fakeSecond()
{
    return g_second.load();
}

} // namespace

class tst_KorvoRuntimeSwitchboardClock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void partBelongsToItsSecond();
    void switchboardReportsReachTheClock();
};

void tst_KorvoRuntimeSwitchboardClock::init()
{
    g_second = -1;
    KorvoRuntimeSwitchboardClock::setSecondSource(&fakeSecond);
}

void tst_KorvoRuntimeSwitchboardClock::cleanup()
{
    KorvoRuntimeSwitchboardClock::setSecondSource(nullptr);
}

void tst_KorvoRuntimeSwitchboardClock::partBelongsToItsSecond()
{
    // No clock: nothing to set.
    KorvoRuntimeSwitchboardClock::setMilliseconds(5);
    QCOMPARE(KorvoRuntimeSwitchboardClock::milliseconds(), 0);

    g_second = 1700000002;
    QCOMPARE(KorvoRuntimeSwitchboardHost().appClockSecond(), qint64(1700000002));
    KorvoRuntimeSwitchboardClock::setMilliseconds(999);
    QCOMPARE(KorvoRuntimeSwitchboardClock::milliseconds(), 999);
    // Out of range: kept as it was.
    KorvoRuntimeSwitchboardClock::setMilliseconds(1000);
    KorvoRuntimeSwitchboardClock::setMilliseconds(-1);
    QCOMPARE(KorvoRuntimeSwitchboardClock::milliseconds(), 999);
    KorvoRuntimeSwitchboardClock::setMilliseconds(0);
    QCOMPARE(KorvoRuntimeSwitchboardClock::milliseconds(), 0);
    KorvoRuntimeSwitchboardClock::setMilliseconds(123);

    // The clock ticks on: a new second starts at 0, and a part set in it
    // is not taken for the next.
    g_second = 1700000003;
    QCOMPARE(KorvoRuntimeSwitchboardClock::milliseconds(), 0);
    KorvoRuntimeSwitchboardClock::setMilliseconds(7);
    QCOMPARE(KorvoRuntimeSwitchboardClock::milliseconds(), 7);
    g_second = 1700000002 + 1024; // the same low bits as the earlier second
    QCOMPARE(KorvoRuntimeSwitchboardClock::milliseconds(), 0);
}

void tst_KorvoRuntimeSwitchboardClock::switchboardReportsReachTheClock()
{
    g_second = 1700000010;
    auto switchboard = std::make_unique<KorvoCore::KorvoSwitchboardService>(KorvoCore::KorvoSwitchboardOptions());
    KorvoRuntimeSwitchboardClock::wire(switchboard.get());
    emit switchboard->signalAppClockMilliseconds(456);
    QCOMPARE(KorvoRuntimeSwitchboardClock::milliseconds(), 456);
    switchboard.reset();
    // Null: nothing connected, nothing fails.
    KorvoRuntimeSwitchboardClock::wire(nullptr);
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeSwitchboardClock)
#include "tst_KorvoRuntimeSwitchboardClock.moc"
