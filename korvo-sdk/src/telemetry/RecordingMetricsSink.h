#pragma once

#include "telemetry/MetricsEventSink.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>

class QSettings;

// Stands in for the persisted metrics queue: keeps the events in memory under
// the queue's bound and rules, logs each one without its values and sends
// nothing. Active while the settings store says "metricsEnabled".
class RecordingMetricsSink : public MetricsEventSink
{
public:
    static constexpr int kMaxQueued = 1000;
    static constexpr int kProtectedKind = 125;

    explicit RecordingMetricsSink(QSettings *store);

    bool reportingActive() const override;
    void enqueue(const proto::KorvoClientMetricsEvents_MetricsEvent &event) override;

    // Serialized events in queue order.
    QList<QByteArray> events() const;
    // Kind of each kept event, in queue order.
    QList<int> kinds() const;
    // Kind and serialized event of each, in queue order, read at one time.
    QList<QPair<int, QByteArray>> entries() const;

private:
    struct Kept
    {
        int kind;
        QByteArray bytes;
    };
    bool makeRoomFor(int kind);

    QSettings *m_store;
    mutable QMutex m_mutex;
    QList<Kept> m_events;
};
