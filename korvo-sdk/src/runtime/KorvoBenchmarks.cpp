#include "runtime/KorvoBenchmarks.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutex>

#include <array>

namespace {

struct BenchmarkState
{
    QMutex mutex;
    QElapsedTimer gross;
    QElapsedTimer phase;
    std::array<qint64, KorvoBenchmarks::PhaseCount> recorded{};
    qint64 loginTime = 0;
    qint64 databaseLoadTime = 0;
};

BenchmarkState &state()
{
    static BenchmarkState s;
    return s;
}

void record(KorvoBenchmarks::Phase phase, qint64 ms)
{
    BenchmarkState &s = state();
    if (s.recorded[phase] != 0)
        return;
    s.recorded[phase] = ms;
    qInfo().noquote() << QStringLiteral("RUNTIME: Benchmark Load Time (") + KorvoBenchmarks::phaseName(phase)
            + QStringLiteral("), Elapsed Time = ") + KorvoBenchmarks::elapsedText(ms);
}

} // namespace

void KorvoBenchmarks::mark(Phase phase, bool start)
{
    if (phase == WindowLaunch) {
        windowLaunch();
        return;
    }
    BenchmarkState &s = state();
    QMutexLocker lock(&s.mutex);
    QElapsedTimer &timer = phase == GrossStartup ? s.gross : s.phase;
    if (start) {
        timer.start();
        return;
    }
    // A phase stopped without a start measures from whichever phase last
    // started the shared timer; the time is at least 1 ms so it counts as set.
    record(phase, timer.isValid() ? qMax<qint64>(1, timer.elapsed()) : 1);
}

void KorvoBenchmarks::windowLaunch()
{
    BenchmarkState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.gross.isValid())
        record(WindowLaunch, qMax<qint64>(1, s.gross.elapsed()));
}

qint64 KorvoBenchmarks::recorded(Phase phase)
{
    QMutexLocker lock(&state().mutex);
    return state().recorded[phase];
}

QString KorvoBenchmarks::phaseName(Phase phase)
{
    static const char *const names[PhaseCount] = {
        "Gross Startup", "Boot", "Initialize", "PreLogin", "PostLogin", "PostDatabase",
        "Switchboard Sync", "Window Launch", "UI Dashboard Setup", "UI Login Setup",
        "UI Session Setup"};
    return QString::fromLatin1(names[phase]);
}

void KorvoBenchmarks::setLoginTime(qint64 ms) { QMutexLocker l(&state().mutex); state().loginTime = ms; }
qint64 KorvoBenchmarks::loginTime() { QMutexLocker l(&state().mutex); return state().loginTime; }
void KorvoBenchmarks::setDatabaseLoadTime(qint64 ms) { QMutexLocker l(&state().mutex); state().databaseLoadTime = ms; }
qint64 KorvoBenchmarks::databaseLoadTime() { QMutexLocker l(&state().mutex); return state().databaseLoadTime; }

QString KorvoBenchmarks::elapsedText(qint64 ms)
{
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", ms / 3600000, (ms / 60000) % 60,
                             (ms / 1000) % 60, ms % 1000);
}

void KorvoBenchmarks::reset()
{
    BenchmarkState &s = state();
    QMutexLocker lock(&s.mutex);
    s.gross.invalidate();
    s.phase.invalidate();
    s.recorded.fill(0);
    s.loginTime = 0;
    s.databaseLoadTime = 0;
}
