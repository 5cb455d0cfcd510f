#include "RvxPcmQueue.h"

#include <cstring>

RvxPcmQueue::RvxPcmQueue(qsizetype capacity, qsizetype frameBytes, QObject *parent)
    : QIODevice(parent)
    , m_capacity(capacity - capacity % frameBytes)
    , m_frameBytes(frameBytes)
{
}

void RvxPcmQueue::push(const QByteArray &pcm)
{
    m_pending.append(pcm);
    if (m_pending.size() > m_capacity)
        m_pending.remove(0, m_pending.size() - m_capacity);
}

qint64 RvxPcmQueue::bytesAvailable() const
{
    // Silence is always there to read.
    return qMax<qint64>(m_pending.size(), 4096) + QIODevice::bytesAvailable();
}

qint64 RvxPcmQueue::readData(char *data, qint64 maxSize)
{
    const qint64 size = maxSize - maxSize % m_frameBytes;
    if (m_pending.isEmpty()) {
        // Nothing arrived in time: fill the gap with silence.
        std::memset(data, 0, size_t(size));
        return size;
    }
    // What has arrived, and no silence after it: the next packet may be
    // here by the next read.
    const qint64 taken = qMin<qint64>(size, m_pending.size());
    std::memcpy(data, m_pending.constData(), size_t(taken));
    m_pending.remove(0, qsizetype(taken));
    return taken;
}

qint64 RvxPcmQueue::writeData(const char *, qint64)
{
    return -1;
}
