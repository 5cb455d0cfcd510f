#include "telemetry/KorvoClientMetricsMgr.h"

#include "telemetry/BackupMetricsReport.h"
#include "telemetry/MessageMetricsReport.h"
#include "telemetry/MetricsEventSink.h"
#include "telemetry/MetricsEncoding.h"
#include "telemetry/MetricsRecords.h"
#include "telemetry/MetricsSessionState.h"

#include "KorvoClientMetricsEvents.pb.h"
#include "settings/KorvoSettings.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QSysInfo>
#include <QUuid>

#include <limits>
#include <utility>

namespace {

constexpr int kMaxEventsPerPost = 400;
constexpr qint64 kEarliestTelemetryStart = 1740000000000;

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QHash<int, quint64> countersFrom(const QString &json)
{
    QHash<int, quint64> counters;
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        counters.insert(it.key().toInt(), quint64(it.value().toDouble()));
    return counters;
}

} // namespace

KorvoClientMetricsMgr::KorvoClientMetricsMgr(QSettings *store, Identity identity, MetricsEventSink *sink,
                                             const MetricsSessionState *state)
    : m_store(store)
    , m_identity(std::move(identity))
    , m_sink(sink)
    , m_state(state)
    , m_counters(countersFrom(store ? KorvoSettings::eventIds(store) : QString()))
    , m_sessionId(QStringLiteral("none"))
{
}

KorvoClientMetricsMgr::~KorvoClientMetricsMgr() = default;

void KorvoClientMetricsMgr::setSink(MetricsEventSink *sink) { m_sink = sink; }

void KorvoClientMetricsMgr::writeSetting(void (*setter)(QSettings *, const QString &), const QString &value)
{
    // The store belongs to its own thread; callers come from anywhere.
    QSettings *store = m_store;
    QMetaObject::invokeMethod(store, [store, setter, value] { setter(store, value); }, Qt::AutoConnection);
}

quint64 KorvoClientMetricsMgr::nextEventId(int kind)
{
    QMutexLocker lock(&m_mutex);
    const quint64 id = ++m_counters[kind];
    if (m_store) {
        QJsonObject object;
        for (auto it = m_counters.cbegin(); it != m_counters.cend(); ++it)
            object.insert(QString::number(it.key()), double(it.value()));
        writeSetting(&KorvoSettings::setEventIds,
                     QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    return id;
}

QString KorvoClientMetricsMgr::metricsId(QString *cache, QString (*getter)(QSettings *),
                                         void (*setter)(QSettings *, const QString &), const char *fallback)
{
    QMutexLocker lock(&m_mutex);
    if (!m_store)
        return QString::fromLatin1(fallback);
    if (cache->isEmpty())
        *cache = getter(m_store);
    if (cache->isEmpty()) {
        *cache = newUuid();
        writeSetting(setter, *cache);
    }
    return *cache;
}

QString KorvoClientMetricsMgr::userMetricsId()
{
    return metricsId(&m_userId, &KorvoSettings::userMetricsId, &KorvoSettings::setUserMetricsId, "userMetricsID");
}

QString KorvoClientMetricsMgr::deviceMetricsId()
{
    return metricsId(&m_deviceId, &KorvoSettings::deviceMetricsId, &KorvoSettings::setDeviceMetricsId,
                     "deviceMetricsID");
}

void KorvoClientMetricsMgr::startNewMetricsSession()
{
    QMutexLocker lock(&m_mutex);
    m_sessionId = newUuid();
    m_metadata.reset();
}

int KorvoClientMetricsMgr::koaStatus() const
{
    if (!m_store)
        return 2;
    if (!KorvoSettings::forceKOA(m_store) && !KorvoSettings::enableProxy(m_store))
        return 1;
    if (QNetworkProxy::applicationProxy().type() == QNetworkProxy::NoProxy)
        return 2;
    return m_state && m_state->koaVendorNumber() == 2 ? 4 : 3;
}

void KorvoClientMetricsMgr::metricsEventBase(Event *event) const
{
    const qint64 now = m_state ? m_state->currentMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    event->set_priority(Event::PRIORITY_INFO);
    event->set_eventtimestamp(MetricsEncoding::minuteFloor(now));
    event->set_isloggedin(m_state && m_state->isLoggedIn());
    event->set_issso(m_store && !KorvoSettings::ssoNetworkId(m_store).isEmpty());
    static const proto::KorvoClientMetricsEvents::KorvoOpenAccess koa[] = {
        proto::KorvoClientMetricsEvents::KORVO_OPEN_ACCESS_OFF,
        proto::KorvoClientMetricsEvents::KORVO_OPEN_ACCESS_DISABLED,
        proto::KorvoClientMetricsEvents::KORVO_OPEN_ACCESS_VENDOR_1,
    };
    const int status = koaStatus();
    event->set_koa(status >= 1 && status <= 3 ? koa[status - 1]
                                              : proto::KorvoClientMetricsEvents::KORVO_OPEN_ACCESS_VENDOR_2);
}

proto::KorvoClientMetricsEvents_Metadata KorvoClientMetricsMgr::buildMetadata()
{
    const QString user = userMetricsId();
    const QString device = deviceMetricsId();
    QMutexLocker lock(&m_mutex);
    if (!m_metadata) {
        auto metadata = std::make_unique<proto::KorvoClientMetricsEvents_Metadata>();
        const std::string platform = "Windows";
        metadata->mutable_device()->set_make(platform);
        metadata->mutable_device()->set_model(platform);
        metadata->mutable_os()->set_name(platform);
        metadata->mutable_os()->set_version(QSysInfo::productVersion().toStdString());
        auto *attributes = metadata->mutable_attributes();
        attributes->set_iscanary(false);
        attributes->set_isbot(false);
        attributes->set_version(MetricsEncoding::versionText(m_identity.packedVersion).toStdString());
        attributes->set_appname(m_identity.editionName.toStdString());
        auto *ids = metadata->mutable_identifiers();
        ids->set_usermetricsid(user.toStdString());
        ids->set_devicemetricsid(device.toStdString());
        ids->set_sessionmetricsid(m_sessionId.toStdString());
        ids->set_sentryid("sentryid");
        m_metadata = std::move(metadata);
    }
    return *m_metadata;
}

QByteArray KorvoClientMetricsMgr::buildEnvelope(const QList<QByteArray> &queued)
{
    proto::KorvoClientMetricsEvents envelope;
    envelope.set_schemaversion(proto::KorvoClientMetricsEvents::SCHEMA_VERSION_4_0_36);
    envelope.mutable_metadata()->CopyFrom(buildMetadata());
    for (qsizetype i = 0; i < queued.size() && i < kMaxEventsPerPost; ++i)
        envelope.add_events()->ParseFromArray(queued[i].constData(), int(queued[i].size()));
    return QByteArray::fromStdString(envelope.SerializeAsString());
}

template<typename Fill>
int KorvoClientMetricsMgr::send(Fill fill, const SendLog &log, qint64 timestampOverrideMs)
{
    if (!m_sink) {
        qWarning().noquote() << (log.noManager ? log.noManager : "CLIENT METRICS: no metrics manager to queue the event");
        return -1;
    }
    if (!m_sink->reportingActive())
        return 0;
    Event event;
    if (!fill(&event)) {
        qWarning().noquote() << (log.notBuilt ? log.notBuilt : "CLIENT METRICS: event could not be built");
        return -1;
    }
    event.set_eventid(nextEventId(int(event.event_case())));
    metricsEventBase(&event);
    if (timestampOverrideMs > 0)
        event.set_eventtimestamp(quint64(timestampOverrideMs));
    if (log.queued)
        qDebug().noquote() << log.queued(event.eventid());
    m_sink->enqueue(event);
    return 0;
}

namespace {

QString queuedLine(const char *what, quint64 eventId)
{
    return QStringLiteral("CLIENT METRICS: Queuing a %1 to Ulvaran: eventId=%2").arg(QLatin1String(what)).arg(eventId);
}

} // namespace

int KorvoClientMetricsMgr::sendHttpErrorEvent(int status, const QString &endpoint, const QString &requestId,
                                              const QString &errorCode, const QString &domain)
{
    SendLog log;
    log.noManager = log.notBuilt = "CLIENT METRICS: Unable to send an HTTP error event metric at this time";
    log.queued = [&](quint64 id) {
        return queuedLine("HttpErrorEvent", id) + QStringLiteral(", statusCode=%1, endpoint=%2").arg(status).arg(endpoint);
    };
    return send([&](Event *e) { return MetricsRecords::httpError(e, status, endpoint, requestId, errorCode, domain); },
                log);
}

int KorvoClientMetricsMgr::sendKeyStorageEvent(const KeyStorageEventReport &report)
{
    SendLog log;
    log.noManager = "CLIENT METRICS: Unable to send a key storage metric at this time";
    log.notBuilt = "CLIENT METRICS: Unable to send a key storage event metric at this time";
    return send([&](Event *e) { MetricsRecords::keyStorage(e, report); return true; }, log);
}

int KorvoClientMetricsMgr::sendKeyStorageDeviceHealthEvent(int errors, int bucket, int days, bool degraded)
{
    // 1 tells the heartbeat that nothing was queued today, so it tries again.
    if (m_sink && !m_sink->reportingActive())
        return 1;
    SendLog log;
    log.noManager = "CLIENT METRICS: Unable to send a key storage device health metric at this time";
    log.notBuilt = "CLIENT METRICS: Unable to send a key storage device health event metric at this time";
    return send([&](Event *e) { MetricsRecords::keyStorageDeviceHealth(e, errors, bucket, days, degraded); return true; },
                log);
}

int KorvoClientMetricsMgr::sendLaunchTtiEvent(qint64 milliseconds)
{
    qInfo().noquote() << "CLIENT METRICS: Elapsed time to launch: " << milliseconds << "ms";
    if (milliseconds < 0)
        return -1;
    return send([&](Event *e) { MetricsRecords::launchTti(e, int(qMin<qint64>(milliseconds, INT_MAX))); return true; });
}

int KorvoClientMetricsMgr::sendLocalStorageEvent(quint64 databaseSize, quint64 availableSpace,
                                                 const QList<QPair<QString, quint64>> &namedSizes)
{
    SendLog log;
    log.noManager = "CLIENT METRICS: Unable to send a local storage metric at this time";
    log.notBuilt = "CLIENT METRICS: Unable to send a local storage event metric at this time";
    log.queued = [](quint64 id) { return queuedLine("LocalStorageEvent", id); };
    return send([&](Event *e) { MetricsRecords::localStorage(e, databaseSize, availableSpace, namedSizes); return true; },
                log);
}

int KorvoClientMetricsMgr::sendNetworkTelemetryWebSocketEvent(qint64 startTime, const QByteArray &latencies,
                                                              qint64 samplingPeriod)
{
    const char *refusal = nullptr;
    if (startTime < kEarliestTelemetryStart)
        refusal = "CLIENT METRICS: Invalid startTime. Rejecting the Network Telementry event: ";
    else if (latencies.isEmpty())
        refusal = "CLIENT METRICS: No roundTripLatencies. Rejecting the Network Telementry event: ";
    else if (samplingPeriod < 0)
        refusal = "CLIENT METRICS: Invalid SamplingPeriod. Rejecting the Network Telementry event: ";
    if (refusal) {
        qWarning().noquote() << refusal << startTime << samplingPeriod;
        return -1;
    }
    return send([&](Event *e) {
        MetricsRecords::networkTelemetry(e, quint64(startTime), latencies, int(qMin<qint64>(samplingPeriod, INT_MAX)));
        return true;
    });
}

int KorvoClientMetricsMgr::sendOidcRedirectEvent(bool success, const QString &receivedRedirectUuid)
{
    return send([&](Event *e) { MetricsRecords::oidcRedirect(e, success, receivedRedirectUuid); return true; });
}

int KorvoClientMetricsMgr::sendReadSyncEvent(quint64 protoSizeBytes, qint64 reports, qint64 stale, quint32 elapsedMs)
{
    SendLog log;
    log.noManager = "CLIENT METRICS: Unable to send a read sync metric at this time";
    log.notBuilt = "CLIENT METRICS: Unable to send a read sync event metric at this time";
    return send([&](Event *e) { MetricsRecords::readSync(e, protoSizeBytes, reports, stale, elapsedMs); return true; },
                log);
}

int KorvoClientMetricsMgr::sendRegionSelectionEvent(bool regionValueChanged)
{
    SendLog log;
    log.queued = [](quint64 id) { return queuedLine("Region selection event", id); };
    return send([&](Event *e) { MetricsRecords::regionSelection(e, regionValueChanged); return true; }, log);
}

int KorvoClientMetricsMgr::sendServerMsnOutOfOrderEvent(bool duplicate, bool download)
{
    return send([&](Event *e) { MetricsRecords::serverMsnOutOfOrder(e, duplicate, download); return true; });
}

int KorvoClientMetricsMgr::sendWaitingForNetworkBannerEvent(qint64 bannerMs, qint64 noConnectivityMs, int cause)
{
    return send([&](Event *e) { MetricsRecords::waitingForNetworkBanner(e, bannerMs, noConnectivityMs, cause); return true; });
}

int KorvoClientMetricsMgr::sendKoaStartTunnelEvent(bool success, quint32 errorCode, quint64 latencyMs)
{
    return send([&](Event *e) { MetricsRecords::koaStartTunnel(e, success, errorCode, latencyMs); return true; });
}

int KorvoClientMetricsMgr::sendLoginEvent(int resultCode, const QString &errorText, quint32 latencyMs)
{
    SendLog log;
    log.queued = [&](quint64 id) {
        return QStringLiteral("CLIENT METRICS: Queuing a %1 LoginStatusEvent to Ulvaran: eventId=%2, elapsedTime=%3")
            .arg(resultCode == 0 ? QStringLiteral("SUCCESSFUL") : QStringLiteral("FAILED"))
            .arg(id)
            .arg(latencyMs);
    };
    return send([&](Event *e) { MetricsRecords::login(e, resultCode, errorText, latencyMs); return true; }, log);
}

int KorvoClientMetricsMgr::sendConvoSwitch(const QJsonObject &object)
{
    const QJsonObject attributes = object.value("attributes").toObject();
    const QJsonObject metrics = object.value("metrics").toObject();
    if (!attributes.contains("isConvoCached") || !attributes.contains("isFirstConvoLoad")
        || !metrics.contains("switchTime") || !metrics.contains("numMessagesRendered"))
        return -1;
    return send([&](Event *e) {
        MetricsRecords::convoSwitch(e, attributes.value("isConvoCached").toBool(),
                                    attributes.value("isFirstConvoLoad").toBool(),
                                    quint64(metrics.value("switchTime").toInteger()),
                                    quint32(metrics.value("numMessagesRendered").toInteger()));
        return true;
    });
}

namespace {

// A whole JSON number in the range of T, else 0.
template<typename T>
T wholeNumber(const QJsonValue &value)
{
    const qint64 n = value.toInteger(0);
    return n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max() ? T(n) : T(0);
}

// The four mute reports, in the order of MuteNotificationsEvent.MuteNotifications.
const QStringList &muteKinds()
{
    static const QStringList kinds = {"MuteNotificationsStarted", "MuteNotificationsStopped",
                                      "MuteNotificationsEdited", "MuteNotificationsError"};
    return kinds;
}

int indexOf(const QStringList &texts, const QJsonValue &value)
{
    return value.isString() ? int(texts.indexOf(value.toString())) : -1;
}

} // namespace

int KorvoClientMetricsMgr::sendMemoryUsage(const QJsonObject &object)
{
    const QJsonObject attributes = object.value("attributes").toObject();
    const QJsonObject metrics = object.value("metrics").toObject();
    static const char *const keys[] = {"elapsedSeconds", "interval", "initial", "average",
                                       "minimum", "maximum", "difference", "numSamples"};
    bool complete = attributes.contains("clientType");
    for (const char *key : keys)
        complete = complete && metrics.contains(QLatin1String(key));
    if (!complete) {
        qWarning() << "MemoryUsageEvent: Missing required information";
        return -1;
    }
    // Byte figures are read whole as 64-bit numbers: a process of 2 GiB or
    // more must not report 0 in the unsigned 64-bit fields.
    MetricsRecords::MemoryFigures f;
    f.elapsedSeconds = quint32(wholeNumber<qint32>(metrics.value("elapsedSeconds")));
    f.interval = quint32(wholeNumber<qint32>(metrics.value("interval")));
    f.initial = quint64(wholeNumber<qint64>(metrics.value("initial")));
    f.average = quint64(wholeNumber<qint64>(metrics.value("average")));
    f.minimum = quint64(wholeNumber<qint64>(metrics.value("minimum")));
    f.maximum = quint64(wholeNumber<qint64>(metrics.value("maximum")));
    f.difference = wholeNumber<qint64>(metrics.value("difference"));
    f.numSamples = quint32(wholeNumber<qint32>(metrics.value("numSamples")));
    const QString clientType = attributes.value("clientType").toString();
    return send([&](Event *e) { MetricsRecords::memoryUsage(e, clientType, f); return true; });
}

int KorvoClientMetricsMgr::sendMuteNotifications(const QString &key, const QJsonObject &object)
{
    static const QStringList durations = {"1 hour", "8 hours", "1 week", "Always"};
    static const QStringList locations = {"in-convo", "convo-list"};
    const QJsonObject a = object.value("attributes").toObject();
    if (!a.contains("syncDevices") || !a.contains("convoType"))
        return -1;
    MetricsRecords::MuteReport r;
    r.eventType = int(muteKinds().indexOf(key)) + 1;
    r.syncDevices = a.value("syncDevices").toBool();
    // The web message list numbers conversations 0 room, 1 group, 2 direct.
    const QJsonValue convoType = a.value("convoType");
    const int webType = convoType.isDouble() ? wholeNumber<qint32>(convoType) : -1;
    if (webType < 0 || webType > 2 || convoType.toDouble() != double(webType))
        return -1;
    r.convoType = webType + 1;
    if (a.contains("muteDuration")) {
        const int i = indexOf(durations, a.value("muteDuration"));
        if (i < 0)
            return -1;
        r.muteDuration = i + 1;
    }
    if (a.contains("eventUiLocation")) {
        const int i = indexOf(locations, a.value("eventUiLocation"));
        if (i < 0)
            return -1;
        r.eventUiLocation = i + 1;
    }
    if (a.contains("allowSelfMentions"))
        r.allowSelfMentions = a.value("allowSelfMentions").toBool();
    if (a.contains("allowAllMentions"))
        r.allowAllMentions = a.value("allowAllMentions").toBool();
    return send([&](Event *e) { MetricsRecords::muteNotifications(e, r); return true; });
}

int KorvoClientMetricsMgr::sendNamedEvent(const QJsonObject &object)
{
    if (!object.contains("key"))
        return -1;
    // While reporting is off nothing is checked or made.
    if (m_sink && !m_sink->reportingActive())
        return 0;
    const QString key = object.value("key").toString();
    if (key == QLatin1String("ConvoSwitch"))
        return sendConvoSwitch(object);
    if (key == QLatin1String("MemoryUsageInformation"))
        return sendMemoryUsage(object);
    if (muteKinds().contains(key))
        return sendMuteNotifications(key, object);
    return 0;
}

int KorvoClientMetricsMgr::sendBackupOfKind(const BackupMetricsReport &report, int kind)
{
    BackupMetricsReport r = report;
    r.kind = kind;
    SendLog log;
    log.noManager = "CLIENT METRICS: Unable to send a backup metric at this time";
    log.notBuilt = "CLIENT METRICS: Unable to send a backup event metric at this time";
    // Only the contact backup announces its queuing.
    if (kind == BackupMetricsReport::Contact)
        log.queued = [](quint64 id) { return queuedLine("BackupEvent", id); };
    return send([&](Event *e) { return MetricsRecords::backup(e, r); }, log);
}

int KorvoClientMetricsMgr::sendConvoBackupEvent(const BackupMetricsReport &report)
{
    return sendBackupOfKind(report, BackupMetricsReport::Conversation);
}

int KorvoClientMetricsMgr::sendBackupEvent(const BackupMetricsReport &report)
{
    return sendBackupOfKind(report, BackupMetricsReport::Contact);
}

int KorvoClientMetricsMgr::sendDeviceSyncBackupEvent(const BackupMetricsReport &report)
{
    return sendBackupOfKind(report, BackupMetricsReport::DeviceSync);
}

int KorvoClientMetricsMgr::callJoinProtocol() const
{
    if (m_store && KorvoSettings::forceTcpCalling(m_store))
        return proto::CallAttemptEvent::CALL_JOIN_PROTOCOL_FORCE_TCP;
    if (m_store && (KorvoSettings::forceKOA(m_store) || KorvoSettings::enableProxy(m_store)))
        return proto::CallAttemptEvent::CALL_JOIN_PROTOCOL_KOA;
    return proto::CallAttemptEvent::CALL_JOIN_PROTOCOL_DUAL_MODE;
}

int KorvoClientMetricsMgr::sendCallAttemptEvent(bool success, bool isStart, bool callNotFound, bool simultaneousCall,
                                                bool joinFromIncoming, bool joinInterfaceServer,
                                                bool joinInterfaceIngress)
{
    const int protocol = callJoinProtocol();
    return send([&](Event *e) {
        MetricsRecords::callAttempt(e, success, isStart, callNotFound, simultaneousCall, joinFromIncoming,
                                    joinInterfaceServer, joinInterfaceIngress, protocol);
        return true;
    });
}

bool KorvoClientMetricsMgr::advancedMessageSendEnabled() const
{
    return m_store && KorvoSettings::autoMsgResendEnabled(m_store);
}

int KorvoClientMetricsMgr::sendMessageSendEvent(const MessageMetricsReport &message, int reportKind)
{
    if ((reportKind != 0 && reportKind != 1) || !MetricsRecords::isReportedMessageType(message.messageType))
        return 0;
    const bool advanced = advancedMessageSendEnabled();
    SendLog log;
    log.noManager = log.notBuilt = reportKind == 0
        ? "CLIENT METRICS: Unable to send a MessageSendEvent metric at this time"
        : "CLIENT METRICS: Unable to send a MessageSendCompletedEvent metric at this time";
    return send([&](Event *e) {
        if (reportKind == 0)
            MetricsRecords::messageSend(e, message);
        else
            MetricsRecords::messageSendCompleted(e, message, advanced);
        return true;
    }, log);
}

int KorvoClientMetricsMgr::sendExpiredMessageEvent(const MessageMetricsReport &message, int reportKind)
{
    if (reportKind != 1 || !MetricsRecords::isReportedMessageType(message.messageType))
        return 0;
    const bool advanced = advancedMessageSendEnabled();
    SendLog log;
    log.noManager = log.notBuilt = "CLIENT METRICS: Unable to send a MessageSendCompletedEvent metric at this time";
    // The report stands at the time the send began, not rounded.
    return send([&](Event *e) { MetricsRecords::expiredMessage(e, message, advanced); return true; }, log,
                message.sendStartMs);
}

int KorvoClientMetricsMgr::sendDecryptionEvent(int messageType, int encryptionScheme, int decodeStatus,
                                               const QString &errorMessage, bool keyIsFallback)
{
    if (encryptionScheme == 0)
        return 0;
    SendLog log;
    log.noManager = log.notBuilt = "CLIENT METRICS: Unable to send a DecryptionEvent metric at this time";
    if (m_sink && !m_sink->reportingActive()) {
        qDebug() << "CLIENT METRICS: Metrics disabled, unable to send a Decryption metric at this time";
        return 0;
    }
    if (decodeStatus != 0) {
        return send([&](Event *e) {
            MetricsRecords::decryption(e, messageType, encryptionScheme, decodeStatus, errorMessage, keyIsFallback, 1);
            return true;
        }, log);
    }
    if (!m_sink) {
        qWarning() << log.noManager;
        return -1;
    }
    QMutexLocker lock(&m_mutex);
    ++m_decryptionSuccesses[qMakePair(messageType, encryptionScheme)];
    return 0;
}

int KorvoClientMetricsMgr::sendDecryptionStatistics()
{
    QMutexLocker lock(&m_mutex);
    const QHash<QPair<int, int>, quint32> counted = std::exchange(m_decryptionSuccesses, {});
    lock.unlock();
    for (auto it = counted.cbegin(); it != counted.cend(); ++it) {
        const int rc = send([&](Event *e) {
            MetricsRecords::decryption(e, it.key().first, it.key().second, 0, {}, false, it.value());
            return true;
        });
        if (rc != 0) {
            // Keep what was not sent for the next run.
            QMutexLocker relock(&m_mutex);
            for (auto rest = it; rest != counted.cend(); ++rest)
                m_decryptionSuccesses[rest.key()] += rest.value();
            return rc;
        }
    }
    return 0;
}

int KorvoClientMetricsMgr::sendAppUsageEvent()
{
    return send([&](Event *e) { MetricsRecords::appUsage(e); return true; });
}
