#pragma once

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QWaitCondition>

class KorvoDBObject;

// A thread waiting for the runtime thread to reach a report event (kind 3).
// The waiter holds `mutex` from before it enqueues until it waits, and the
// runtime thread sets `done` and wakes it under the same mutex, so a wake-up
// cannot be lost.
struct KorvoEventWaiter
{
    QMutex mutex;
    QWaitCondition condition;
    bool done = false;
};

// One element of the runtime's event queue.
struct KorvoEvent
{
    enum Kind { StartTiming = 1, Count = 2, ReportAndWake = 3, MessageCommitted = 4, CacheBlockCommitted = 5 };

    int kind = Count;
    int flag = 1;
    int sequence = 0;
    // The committed objects; the guarded pointer tells whether each is still
    // alive when the event is handled (the caches own them).
    QList<QPointer<KorvoDBObject>> objects;
    KorvoEventWaiter *waiter = nullptr;
};
