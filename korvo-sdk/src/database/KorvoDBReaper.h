#pragma once

#include <QList>
#include <QPointer>

#include <functional>
#include <mutex>

class KorvoDBObject;

// The process-wide reaper of retired database objects. A retired object lives
// at least delaySeconds, so that a raw pointer that another thread or a queued
// signal still carries stays valid; it is deleted through its own thread's
// event loop by the first retirement that comes after its time has passed and
// at least delaySeconds after the previous sweep. There is no timer.
class KorvoDBReaper
{
public:
    static constexpr qint64 delaySeconds = 60;
    using Clock = std::function<qint64()>; // seconds since the epoch

    static KorvoDBReaper &instance();

    void retire(KorvoDBObject *object);
    // Objects waiting to be deleted (for diagnostics and tests).
    int pendingCount() const;
    // Replaces the clock (tests); an empty clock restores the system clock.
    void setClock(Clock clock);

private:
    KorvoDBReaper();
    qint64 now() const;
    int sweep(qint64 now);

    mutable std::recursive_mutex m_mutex;
    QList<QPointer<KorvoDBObject>> m_retired;
    qint64 m_nextSweep = 0;
    Clock m_clock;
};
