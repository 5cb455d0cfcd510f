#include "runtime/KorvoRuntimeSessionClock.h"

#include "runtime/KorvoAppClock.h"

#include <QMetaObject>

namespace {

// The clock counts seconds once per second from the time it is given.
constexpr int kStartParameter = 1;
constexpr int kIntervalMs = 1000;

} // namespace

qint64 KorvoRuntimeSessionClock::currentTime() const
{
    return KorvoAppClock::currentTimeOrNone();
}

bool KorvoRuntimeSessionClock::exists() const
{
    return KorvoAppClock::instance() != nullptr;
}

void KorvoRuntimeSessionClock::create(qint64 serverTime)
{
    KorvoAppClock::create(serverTime, kStartParameter, kIntervalMs);
}

void KorvoRuntimeSessionClock::setCurrentTime(qint64 serverTime)
{
    if (KorvoAppClock *clock = KorvoAppClock::instance())
        QMetaObject::invokeMethod(clock->worker(), "setcurrenttime", Qt::QueuedConnection,
                                  Q_ARG(qint64, serverTime));
}

void KorvoRuntimeSessionClock::startTimer()
{
    if (KorvoAppClock *clock = KorvoAppClock::instance())
        QMetaObject::invokeMethod(clock->worker(), "starttimer", Qt::QueuedConnection);
}

void KorvoRuntimeSessionClock::stopAndDestroy()
{
    KorvoAppClock *clock = KorvoAppClock::instance();
    if (!clock)
        return;
    QMetaObject::invokeMethod(clock->worker(), "stoptimer", Qt::QueuedConnection);
    KorvoAppClock::destroy();
}
