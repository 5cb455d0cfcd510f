#pragma once

#include "runtime/KorvoEvent.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <QMutex>

#include <memory>

// The runtime's lock-free multi-producer event queue with its two explicit
// producer tokens. Despite their names the tokens are two independent
// sub-queues; the consumer drains both without precedence.
class KorvoEventQueue
{
public:
    using Queue = moodycamel::BlockingConcurrentQueue<KorvoEvent>;

    static constexpr size_t InitialCapacity = 5000;

    KorvoEventQueue()
        : m_queue(InitialCapacity, 2, 0)
        , m_normal(std::make_unique<moodycamel::ProducerToken>(m_queue))
        , m_priority(std::make_unique<moodycamel::ProducerToken>(m_queue))
    {
    }
    ~KorvoEventQueue()
    {
        m_normal.reset();
        m_priority.reset();
    }
    KorvoEventQueue(const KorvoEventQueue &) = delete;
    KorvoEventQueue &operator=(const KorvoEventQueue &) = delete;

    // Copies the event in through the priority or the normal token; a
    // successful enqueue wakes a waiting consumer. Any thread may enqueue,
    // but a producer token serves one thread at a time: each token has its
    // own lock, uncontended while one thread feeds it.
    bool enqueue(const KorvoEvent &event, bool priority)
    {
        QMutexLocker lock(priority ? &m_priorityMutex : &m_normalMutex);
        return m_queue.enqueue(priority ? *m_priority : *m_normal, event);
    }

    Queue &queue() { return m_queue; }

private:
    Queue m_queue;
    std::unique_ptr<moodycamel::ProducerToken> m_normal;
    std::unique_ptr<moodycamel::ProducerToken> m_priority;
    QMutex m_normalMutex;
    QMutex m_priorityMutex;
};
