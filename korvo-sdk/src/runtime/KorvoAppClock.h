#pragma once

#include "runtime/KorvoAppClockWorker.h"

#include <QObject>

class QThread;

// The process-wide application clock: its worker runs on "APP CLOCK THREAD",
// ticks once per interval and drives the conversation cleaner and the
// network policy's session-expiry check. Many parts read its current time.
class KorvoAppClock : public QObject
{
    Q_OBJECT
public:
    // Creates the clock unless one exists. Without a receiver for the
    // conversation cleaner (the database service) the process ends with -1.
    static void create(qint64 startTime, int startParameter, int intervalMs,
                       KorvoAppClockWorker::TickCounter tickCounter = {});
    static KorvoAppClock *instance();
    static void destroy();

    KorvoAppClockWorker *worker() const { return m_worker; }
    qint64 currentTime() const { return m_worker->currentTime(); }
    // -1 when there is no clock.
    static qint64 currentTimeOrNone();

    ~KorvoAppClock() override;

private:
    KorvoAppClock(qint64 startTime, int startParameter, int intervalMs,
                  KorvoAppClockWorker::TickCounter tickCounter);

    QThread *m_thread = nullptr;          // owned; deleted by the destructor
    KorvoAppClockWorker *m_worker = nullptr; // deleted when the thread finishes
};
