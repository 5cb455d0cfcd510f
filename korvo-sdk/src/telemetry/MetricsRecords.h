#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct KeyStorageEventReport;

namespace proto {
class KorvoClientMetricsEvents_MetricsEvent;
}

// Pure builders: each selects its record in `event` and fills it from typed
// inputs. A builder that returns bool refuses (false, event untouched) when the
// inputs make no record.
class MetricsRecords
{
public:
    using Event = proto::KorvoClientMetricsEvents_MetricsEvent;

    static void keyStorage(Event *event, const KeyStorageEventReport &report);
    static void keyStorageDeviceHealth(Event *event, int errorCountLast14Days, int errorCountBucket,
                                       int daysTracked, bool isKeychainDegradedNow);
    static bool httpError(Event *event, int status, const QString &endpoint, const QString &requestId,
                          const QString &errorCode, const QString &domain);
    static void launchTti(Event *event, int milliseconds);
    static void localStorage(Event *event, quint64 databaseSize, quint64 availableSpace,
                             const QList<QPair<QString, quint64>> &namedSizes);
    static void convoSwitch(Event *event, bool isConvoCached, bool isFirstConvoLoad, quint64 switchTime,
                            quint32 numMessagesRendered);
    static void networkTelemetry(Event *event, quint64 startTime, const QByteArray &latencies,
                                 int samplingPeriod);
    // `receivedRedirectUuid` is written only for a refused redirect, and only
    // when it has the 36-character UUID form.
    static void oidcRedirect(Event *event, bool success, const QString &receivedRedirectUuid);
    static void readSync(Event *event, quint64 protoSizeBytes, qint64 reports, qint64 stale,
                         quint32 elapsedMs);
    static void regionSelection(Event *event, bool regionValueChanged);
    static void serverMsnOutOfOrder(Event *event, bool duplicate, bool download);
    static void waitingForNetworkBanner(Event *event, qint64 bannerMs, qint64 noConnectivityMs, int cause);
    static void koaStartTunnel(Event *event, bool success, quint32 errorCode, quint64 latencyMs);
    static void login(Event *event, int resultCode, const QString &errorText, quint32 latencyMs);
};
