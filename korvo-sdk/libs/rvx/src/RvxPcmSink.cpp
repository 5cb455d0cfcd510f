#include "RvxPcmSink.h"

RvxPcmSink::RvxPcmSink(Receiver receiver, QObject *parent)
    : QIODevice(parent)
    , m_receiver(std::move(receiver))
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 RvxPcmSink::readData(char *, qint64)
{
    return -1;
}

qint64 RvxPcmSink::writeData(const char *data, qint64 size)
{
    if (m_receiver && size > 0)
        m_receiver(data, size);
    return size;
}
