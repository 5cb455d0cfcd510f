#pragma once

#include <QIODevice>

#include <functional>

// The device an audio source writes its samples into (pull mode). The
// source's own device is not read from our side: some backends drop it from
// their own thread when the stream stops, and a read racing that crashes.
class RvxPcmSink : public QIODevice
{
    Q_OBJECT

public:
    using Receiver = std::function<void(const char *data, qint64 size)>;
    explicit RvxPcmSink(Receiver receiver, QObject *parent = nullptr);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    Receiver m_receiver;
};
