#pragma once

#include "runtime/KorvoEventQueue.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace KorvoCore {

// Drains the runtime's event queue in the runtime modes that have one (0 and
// 2): counts, times and reports test events and publishes committed objects.
class KorvoRunTimeThread : public QThread
{
    Q_OBJECT
public:
    static constexpr size_t BulkSize = 5000;
    static constexpr qint64 DequeueWaitUs = 100000;

    explicit KorvoRunTimeThread(KorvoEventQueue &queue, QObject *parent = nullptr);

    // Read between dequeues: the thread stops within one wait (100 ms).
    void requestStop() { m_stop = true; }
    qint64 eventsCounted() const { return m_count; }

protected:
    void run() override;

private:
    void handle(KorvoEvent &event);

    KorvoEventQueue &m_queue;
    moodycamel::ConsumerToken m_consumer;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_count{0};
    QElapsedTimer m_timer;
};

} // namespace KorvoCore
