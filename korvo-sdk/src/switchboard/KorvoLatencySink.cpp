#include "switchboard/KorvoLatencySink.h"

#include <QDebug>

namespace KorvoCore {

void KorvoLatencyLogSink::reportLatency(quint64 timeStamp, qint32 latency)
{
    qDebug().noquote() << QStringLiteral("SWITCHBOARD THREAD: latency %1 ms (ping at %2)").arg(latency).arg(timeStamp);
}

} // namespace KorvoCore
