#pragma once

#include <QtGlobal>

namespace KorvoCore {

// Where the link hands the ping-to-pong latency of its heartbeat. The metric
// service answers it once it exists; until then the logging sink below
// stands in.
class KorvoLatencySink
{
public:
    virtual ~KorvoLatencySink() = default;
    // timeStamp: the ping's payload (ms since the epoch); latency in ms.
    virtual void reportLatency(quint64 timeStamp, qint32 latency) = 0;
};

// Writes each measurement to the debug log and keeps nothing.
class KorvoLatencyLogSink : public KorvoLatencySink
{
public:
    void reportLatency(quint64 timeStamp, qint32 latency) override;
};

} // namespace KorvoCore
