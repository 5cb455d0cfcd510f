#include "telemetry/KorvoClientMetricsMgr.h"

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
#include <QSysInfo>
#include <QUuid>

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
    if (m_state)
        return m_state->koaStatus();
    if (!m_store)
        return 2;
    const bool koaOn = KorvoSettings::forceKOA(m_store) || KorvoSettings::enableProxy(m_store);
    return koaOn ? 3 : 1;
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
int KorvoClientMetricsMgr::send(Fill fill)
{
    if (!m_sink) {
        qWarning() << "CLIENT METRICS: no metrics manager to queue the event";
        return -1;
    }
    if (!m_sink->reportingActive())
        return 0;
    Event event;
    if (!fill(&event)) {
        qWarning() << "CLIENT METRICS: event could not be built";
        return -1;
    }
    event.set_eventid(nextEventId(int(event.event_case())));
    metricsEventBase(&event);
    m_sink->enqueue(event);
    return 0;
}

int KorvoClientMetricsMgr::sendHttpErrorEvent(int status, const QString &endpoint, const QString &requestId,
                                              const QString &errorCode, const QString &domain)
{
    return send([&](Event *e) { return MetricsRecords::httpError(e, status, endpoint, requestId, errorCode, domain); });
}

int KorvoClientMetricsMgr::sendKeyStorageEvent(const KeyStorageEventReport &report)
{
    return send([&](Event *e) { MetricsRecords::keyStorage(e, report); return true; });
}

int KorvoClientMetricsMgr::sendKeyStorageDeviceHealthEvent(int errors, int bucket, int days, bool degraded)
{
    // 1 tells the heartbeat that nothing was queued today, so it tries again.
    if (m_sink && !m_sink->reportingActive())
        return 1;
    return send([&](Event *e) { MetricsRecords::keyStorageDeviceHealth(e, errors, bucket, days, degraded); return true; });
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
    return send([&](Event *e) { MetricsRecords::localStorage(e, databaseSize, availableSpace, namedSizes); return true; });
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
    return send([&](Event *e) { MetricsRecords::readSync(e, protoSizeBytes, reports, stale, elapsedMs); return true; });
}

int KorvoClientMetricsMgr::sendRegionSelectionEvent(bool regionValueChanged)
{
    return send([&](Event *e) { MetricsRecords::regionSelection(e, regionValueChanged); return true; });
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
    return send([&](Event *e) { MetricsRecords::login(e, resultCode, errorText, latencyMs); return true; });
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

int KorvoClientMetricsMgr::sendNamedEvent(const QJsonObject &object)
{
    if (!object.contains("key"))
        return -1;
    const QString key = object.value("key").toString();
    if (key == QLatin1String("ConvoSwitch"))
        return sendConvoSwitch(object);
    return 0;
}
