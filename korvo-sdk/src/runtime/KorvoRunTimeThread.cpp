#include "runtime/KorvoRunTimeThread.h"

#include "database/KorvoDBObject.h"

#include <QDebug>

#include <vector>

namespace KorvoCore {

KorvoRunTimeThread::KorvoRunTimeThread(KorvoEventQueue &queue, QObject *parent)
    : QThread(parent), m_queue(queue), m_consumer(queue.queue())
{
}

void KorvoRunTimeThread::run()
{
    std::vector<KorvoEvent> events(BulkSize);
    m_count = 0;
    while (!m_stop) {
        const size_t n = m_queue.queue().wait_dequeue_bulk_timed(m_consumer, events.begin(), BulkSize,
                                                                 DequeueWaitUs);
        for (size_t i = 0; i < n; ++i) {
            handle(events[i]);
            events[i] = KorvoEvent(); // drop the references now
        }
    }
    qDebug() << "RUNTIME THREAD: Shutdown";
}

void KorvoRunTimeThread::handle(KorvoEvent &event)
{
    switch (event.kind) {
    case KorvoEvent::StartTiming:
        m_timer.start();
        break;
    case KorvoEvent::Count:
        ++m_count;
        break;
    case KorvoEvent::ReportAndWake: {
        if (!event.waiter)
            break;
        const qint64 ms = m_timer.isValid() ? m_timer.restart() : 0;
        const double seconds = double(ms) / 1000.0;
        const double rate = seconds > 0 ? double(m_count) / seconds : 0.0;
        qInfo().noquote() << "UNIT TEST 1: Consumer completed in " << seconds << " seconds. " << rate
                          << " events/sec. Total Events = " << m_count;
        QMutexLocker lock(&event.waiter->mutex);
        event.waiter->done = true;
        event.waiter->condition.wakeAll();
        break;
    }
    case KorvoEvent::MessageCommitted:
    case KorvoEvent::CacheBlockCommitted:
        // Publishing the message's change belongs to the message model; the
        // runtime hands each object still alive to the reaper.
        for (const QPointer<KorvoDBObject> &object : event.objects) {
            if (object)
                KorvoDBObject::scheduleReap(object.data());
        }
        break;
    default:
        break;
    }
}

} // namespace KorvoCore
