#pragma once

#include "telemetry/KeyStorageMetrics.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

struct BackupMetricsReport;
struct MessageMetricsReport;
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

    // The conversation, contact and device-sync backups; each writes its own
    // kind whatever the report says.
    int sendConvoBackupEvent(const BackupMetricsReport &report);
    int sendBackupEvent(const BackupMetricsReport &report);
    int sendDeviceSyncBackupEvent(const BackupMetricsReport &report);
    int sendCallAttemptEvent(bool success, bool isStart, bool callNotFound, bool simultaneousCall,
                             bool joinFromIncoming, bool joinInterfaceServer, bool joinInterfaceIngress);
    // The calling transport as configured: 2 forced TCP, 3 KOA, else 1 dual mode.
    int callJoinProtocol() const;
    // `reportKind` 0 the send attempt, 1 its completion; anything else makes nothing.
    int sendMessageSendEvent(const MessageMetricsReport &message, int reportKind);
    int sendExpiredMessageEvent(const MessageMetricsReport &message, int reportKind);
    // A failed decode is queued at once; a successful one is counted under
    // (message type, scheme) until sendDecryptionStatistics. Scheme 0 is a
    // message without encryption and is not reported.
    int sendDecryptionEvent(int messageType, int encryptionScheme, int decodeStatus, const QString &errorMessage,
                            bool keyIsFallback);
    int sendDecryptionStatistics();
    int sendAppUsageEvent();

private:
    // The lines an operation writes: the warning without a sink, the warning
    // when its record cannot be built (generic ones when null), and the debug
    // line once queued, made from the event id.
    struct SendLog
    {
        const char *noManager = nullptr;
        const char *notBuilt = nullptr;
        std::function<QString(quint64 eventId)> queued;
    };
    // No default argument of the nested type: some compilers cannot use its
    // member initializers before the enclosing class is complete.
    template<typename Fill>
    int send(Fill fill) { return send(fill, SendLog{}); }
    template<typename Fill>
    int send(Fill fill, const SendLog &log, qint64 timestampOverrideMs = 0);
    int sendConvoSwitch(const QJsonObject &object);
    int sendMemoryUsage(const QJsonObject &object);
    int sendMuteNotifications(const QString &key, const QJsonObject &object);
    int sendBackupOfKind(const BackupMetricsReport &report, int kind);
    bool advancedMessageSendEnabled() const;
    void writeSetting(void (*setter)(QSettings *, const QString &), const QString &value);
    QString metricsId(QString *cache, QString (*getter)(QSettings *),
                      void (*setter)(QSettings *, const QString &), const char *fallback);

    QSettings *m_store;
    Identity m_identity;
    MetricsEventSink *m_sink;
    const MetricsSessionState *m_state;
    QMutex m_mutex;
    QHash<int, quint64> m_counters;
    QHash<QPair<int, int>, quint32> m_decryptionSuccesses;
    QString m_userId;
    QString m_deviceId;
    QString m_sessionId;
    std::unique_ptr<proto::KorvoClientMetricsEvents_Metadata> m_metadata;
};
