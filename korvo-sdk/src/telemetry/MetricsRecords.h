#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

struct BackupMetricsReport;
struct KeyStorageEventReport;
struct MessageMetricsReport;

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

    // False for a kind or result outside 1 to 3.
    static bool backup(Event *event, const BackupMetricsReport &report);
    static void callAttempt(Event *event, bool success, bool start, bool callNotFound, bool simultaneousCall,
                            bool joinFromIncoming, bool joinInterfaceServer, bool joinInterfaceIngress,
                            int callJoinProtocol);
    // Only the message types 1000, 6000, 8000 and 9000 are reported.
    static bool isReportedMessageType(int messageType);
    static void messageSend(Event *event, const MessageMetricsReport &message);
    static void messageSendCompleted(Event *event, const MessageMetricsReport &message,
                                     bool advancedMessageSendEnabled);
    // The failed-send report of a message that aged out of automatic resending.
    static void expiredMessage(Event *event, const MessageMetricsReport &message, bool advancedMessageSendEnabled);
    // `encryptionScheme` 1 and 2 are written as they are, others as none.
    static void decryption(Event *event, int messageType, int encryptionScheme, int decodeStatus,
                           const QString &errorMessage, bool keyIsFallback, quint32 count);
    static void appUsage(Event *event);

    struct MemoryFigures
    {
        quint32 elapsedSeconds = 0;
        quint32 interval = 0;
        quint64 initial = 0;
        quint64 average = 0;
        quint64 minimum = 0;
        quint64 maximum = 0;
        qint64 difference = 0;
        quint32 numSamples = 0;
    };
    static void memoryUsage(Event *event, const QString &clientType, const MemoryFigures &figures);

    struct MuteReport
    {
        int eventType = 0;            // MuteNotificationsEvent.MuteNotifications
        int convoType = 0;            // ConvoType
        bool syncDevices = false;
        std::optional<int> muteDuration;
        std::optional<bool> allowSelfMentions;
        std::optional<bool> allowAllMentions;
        std::optional<int> eventUiLocation;
    };
    static void muteNotifications(Event *event, const MuteReport &report);
};
