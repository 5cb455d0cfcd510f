#pragma once

#include "keystorage/KeyStorageEventReport.h"
#include "telemetry/KeyStorageMetrics.h"

#include <QList>
#include <QObject>

// Collects the key-storage events of the managers and counters it records
// instead of queueing them.
class RecordingMetrics : public KeyStorageMetrics
{
public:
    ~RecordingMetrics() override
    {
        for (const QMetaObject::Connection &connection : std::as_const(connections))
            QObject::disconnect(connection);
    }

    template<typename Source>
    void record(Source *source)
    {
        connections.append(attach(source));
    }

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
    QList<QMetaObject::Connection> connections;
};
