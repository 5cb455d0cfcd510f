#pragma once

#include <QtGlobal>

// Memory and CPU figures of this process for the diagnostics views, read from
// /proc/self (stand-in for the Windows process times and working-set query).
class ProcessSampler
{
public:
    ProcessSampler();

    // CPU percent since the previous call, per processor, one decimal; 0 on
    // the first call or when no wall time passed. Raises the peak.
    double cpuUsage();
    // Resident memory in MiB. Raises the peak.
    qint64 memoryUsage();

    double peakCpu() const { return m_peakCpu; }
    qint64 peakMemory() const { return m_peakMemory; }
    void resetPeaks();
    int processorCount() const { return m_processors; }

    // The figure of cpuUsage for given deltas in 100-ns units.
    static double cpuPercent(qint64 deltaCpuPerProcessor, qint64 deltaWall);

private:
    static qint64 processCpuTime100ns();
    static qint64 wallTime100ns();

    int m_processors = 1;
    qint64 m_lastWall = 0;
    qint64 m_lastCpu = 0;
    double m_peakCpu = 0;
    qint64 m_peakMemory = 0;
};
