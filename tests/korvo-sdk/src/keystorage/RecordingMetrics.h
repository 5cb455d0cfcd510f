#pragma once

#include "telemetry/KeyStorageEventReport.h"
#include "telemetry/KeyStorageMetrics.h"

#include <QList>

// Collects the key-storage events instead of queueing them.
class RecordingMetrics : public KeyStorageMetrics
{
public:
    RecordingMetrics() { KeyStorageMetrics::setInstance(this); }
    ~RecordingMetrics() override { KeyStorageMetrics::setInstance(nullptr); }

    int sendKeyStorageEvent(const KeyStorageEventReport &report) override
    {
        events.append(report);
        return 0;
    }
    int sendKeyStorageDeviceHealthEvent(int errors, int bucket, int days, bool degraded) override
    {
        heartbeats.append({errors, bucket, days, degraded ? 1 : 0});
        return heartbeatAnswer;
    }

    QList<KeyStorageEventReport> events;
    QList<QList<int>> heartbeats;
    int heartbeatAnswer = 0;
};
