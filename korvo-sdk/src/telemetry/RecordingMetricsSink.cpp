#include "telemetry/RecordingMetricsSink.h"

#include "KorvoClientMetricsEvents.pb.h"
#include "settings/KorvoSettings.h"

#include <QDebug>

RecordingMetricsSink::RecordingMetricsSink(QSettings *store)
    : m_store(store)
{
}

bool RecordingMetricsSink::reportingActive() const
{
    return m_store && KorvoSettings::metricsEnabled(m_store);
}

bool RecordingMetricsSink::makeRoomFor(int kind)
{
    if (m_events.size() < kMaxQueued)
        return true;
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        if (m_events[i].kind != kProtectedKind) {
            m_events.removeAt(i);
            return true;
        }
    }
    if (kind != kProtectedKind)
        return false; // everything queued is health data; it wins
    m_events.removeFirst();
    return true;
}

void RecordingMetricsSink::enqueue(const proto::KorvoClientMetricsEvents_MetricsEvent &event)
{
    const int kind = int(event.event_case());
    QMutexLocker lock(&m_mutex);
    if (!makeRoomFor(kind))
        return;
    m_events.append({kind, QByteArray::fromStdString(event.SerializeAsString())});
    lock.unlock();
    qInfo().noquote() << QStringLiteral("CLIENT METRICS: queued kind %1, event id %2").arg(kind).arg(event.eventid());
}

QList<QByteArray> RecordingMetricsSink::events() const
{
    QMutexLocker lock(&m_mutex);
    QList<QByteArray> out;
    for (const auto &kept : m_events)
        out.append(kept.bytes);
    return out;
}

QList<int> RecordingMetricsSink::kinds() const
{
    QMutexLocker lock(&m_mutex);
    QList<int> out;
    for (const auto &kept : m_events)
        out.append(kept.kind);
    return out;
}

QList<QPair<int, QByteArray>> RecordingMetricsSink::entries() const
{
    QMutexLocker lock(&m_mutex);
    QList<QPair<int, QByteArray>> out;
    for (const auto &kept : m_events)
        out.append(qMakePair(kept.kind, kept.bytes));
    return out;
}
