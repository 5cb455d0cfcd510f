#include "runtime/KorvoSystemTime.h"

#include <QDateTime>

#include <ctime>

namespace {

qint64 millisecondsSinceBoot()
{
    timespec ts = {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

quint32 systemTickCount()
{
    return quint32(quint64(millisecondsSinceBoot()));
}

qint64 systemBootTime()
{
    return currentUnixTime() - millisecondsSinceBoot() / 1000;
}

qint64 currentUnixTime()
{
    return QDateTime::currentSecsSinceEpoch();
}
