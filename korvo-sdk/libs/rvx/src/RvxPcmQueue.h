#pragma once

#include <QByteArray>
#include <QIODevice>

// The device a speaker's sink pulls from: received PCM waits here, and when
// none is waiting the sink reads silence, so the stream keeps running
// through gaps between packets instead of stalling (a sink that reads
// nothing goes idle). What waits is capped; a
// device that lags loses the oldest audio rather than growing the delay.
class RvxPcmQueue : public QIODevice
{
    Q_OBJECT
public:
    RvxPcmQueue(qsizetype capacity, qsizetype frameBytes, QObject *parent = nullptr);

    void push(const QByteArray &pcm);
    qsizetype waiting() const { return m_pending.size(); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    qsizetype m_capacity;
    qsizetype m_frameBytes;
    QByteArray m_pending;
};
