#pragma once

#include "telemetry/KeyStorageMetrics.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <memory>

class MetricsEventSink;
class MetricsSessionState;
class QJsonObject;
class QSettings;

namespace proto {
class KorvoClientMetricsEvents;
class KorvoClientMetricsEvents_Metadata;
class KorvoClientMetricsEvents_MetricsEvent;
}

// The client metrics manager's send operations: each builds one event and
// hands it to the installed sink. Return codes: 0 done (or reporting
// inactive), -1 no sink or no record could be built. Callable from any thread.
class KorvoClientMetricsMgr : public KeyStorageMetrics
{
public:
    using Event = proto::KorvoClientMetricsEvents_MetricsEvent;

    struct Identity
    {
        int packedVersion = 0;
        QString editionName;
    };

    // `store` is the main settings store (may be null); sink and state may be
    // null and set later; none is owned.
    KorvoClientMetricsMgr(QSettings *store, Identity identity, MetricsEventSink *sink = nullptr,
                          const MetricsSessionState *state = nullptr);
    ~KorvoClientMetricsMgr() override;

    void setSink(MetricsEventSink *sink);

    quint64 nextEventId(int kind);
    QString userMetricsId();
    QString deviceMetricsId();
    void startNewMetricsSession();
    int koaStatus() const;
    void metricsEventBase(Event *event) const;
    proto::KorvoClientMetricsEvents_Metadata buildMetadata();
    // The envelope of one post: schema 40, the session metadata and at most
    // 400 of `queued` (serialized events) in order.
    QByteArray buildEnvelope(const QList<QByteArray> &queued);

    int sendHttpErrorEvent(int status, const QString &endpoint, const QString &requestId,
                           const QString &errorCode, const QString &domain);
    int sendKeyStorageEvent(const KeyStorageEventReport &report) override;
    int sendKeyStorageDeviceHealthEvent(int errorCountLast14Days, int errorCountBucket, int daysTracked,
                                        bool isKeychainDegradedNow) override;
    int sendLaunchTtiEvent(qint64 milliseconds);
    int sendLocalStorageEvent(quint64 databaseSize, quint64 availableSpace,
                              const QList<QPair<QString, quint64>> &namedSizes);
    int sendNetworkTelemetryWebSocketEvent(qint64 startTime, const QByteArray &latencies, qint64 samplingPeriod);
    int sendOidcRedirectEvent(bool success, const QString &receivedRedirectUuid);
    int sendReadSyncEvent(quint64 protoSizeBytes, qint64 reports, qint64 stale, quint32 elapsedMs);
    int sendRegionSelectionEvent(bool regionValueChanged);
    int sendServerMsnOutOfOrderEvent(bool duplicate, bool download);
    int sendWaitingForNetworkBannerEvent(qint64 bannerMs, qint64 noConnectivityMs, int cause);
    int sendKoaStartTunnelEvent(bool success, quint32 errorCode, quint64 latencyMs);
    int sendLoginEvent(int resultCode, const QString &errorText, quint32 latencyMs);
    int sendNamedEvent(const QJsonObject &object);

private:
    template<typename Fill>
    int send(Fill fill);
    int sendConvoSwitch(const QJsonObject &object);
    void writeSetting(void (*setter)(QSettings *, const QString &), const QString &value);
    QString metricsId(QString *cache, QString (*getter)(QSettings *),
                      void (*setter)(QSettings *, const QString &), const char *fallback);

    QSettings *m_store;
    Identity m_identity;
    MetricsEventSink *m_sink;
    const MetricsSessionState *m_state;
    QMutex m_mutex;
    QHash<int, quint64> m_counters;
    QString m_userId;
    QString m_deviceId;
    QString m_sessionId;
    std::unique_ptr<proto::KorvoClientMetricsEvents_Metadata> m_metadata;
};
