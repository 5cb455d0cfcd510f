#include "runtime/platform/ProcessSampler.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QThread>

#include <cmath>
#include <ctime>
#include <unistd.h>

ProcessSampler::ProcessSampler()
{
    m_processors = qMax(1, QThread::idealThreadCount());
    qDebug() << "processor count" << m_processors;
}

qint64 ProcessSampler::processCpuTime100ns()
{
    timespec ts = {};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0;
    return qint64(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

qint64 ProcessSampler::wallTime100ns()
{
    return QDateTime::currentMSecsSinceEpoch() * 10000;
}

double ProcessSampler::cpuPercent(qint64 deltaCpu, qint64 deltaWall)
{
    if (deltaWall <= 0)
        return 0;
    // Rounded to the nearest tenth of a percent.
    return std::floor((double(deltaCpu) * 1000.0 + double(deltaWall / 2)) / double(deltaWall)) / 10.0;
}

double ProcessSampler::cpuUsage()
{
    const qint64 cpu = processCpuTime100ns() / m_processors;
    const qint64 wall = wallTime100ns();
    if (m_lastWall == 0) {
        m_lastCpu = cpu;
        m_lastWall = wall;
        return 0;
    }
    if (wall <= m_lastWall)
        return 0;
    const double result = cpuPercent(cpu - m_lastCpu, wall - m_lastWall);
    m_lastCpu = cpu;
    m_lastWall = wall;
    m_peakCpu = qMax(m_peakCpu, result);
    return result;
}

qint64 ProcessSampler::memoryUsage()
{
    qint64 residentPages = 0;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
        if (fields.size() > 1)
            residentPages = fields.at(1).toLongLong();
    }
    const qint64 result = (residentPages * sysconf(_SC_PAGESIZE)) >> 20;
    m_peakMemory = qMax(m_peakMemory, result);
    return result;
}

void ProcessSampler::resetPeaks()
{
    m_peakCpu = 0;
    m_peakMemory = 0;
}
