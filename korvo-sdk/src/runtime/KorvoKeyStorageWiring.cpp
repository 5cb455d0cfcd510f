#include "runtime/KorvoKeyStorageWiring.h"

#include "keystorage/KeychainWarningController.h"
#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoKeyStorageSetup.h"
#include "keystorage/KorvoKeychainErrorCounter.h"
#include "settings/KorvoSettingsErrorCountStore.h"
#include "process/KorvoBuildInfo.h"
#include "runtime/KorvoRuntime.h"
#include "settings/KorvoEdition.h"
#include "settings/KorvoSettings.h"
#include "session/KorvoSessionNotifier.h"
#include "telemetry/KorvoClientMetricsMgr.h"
#include "telemetry/RecordingMetricsSink.h"

#include <QDebug>
#include <QTimer>

KorvoKeyStorageWiring::KorvoKeyStorageWiring(KeyStorageMetrics *sink, KeychainErrorCountStore *store,
                                             std::function<QDate()> todayUtc, QObject *parent)
    : QObject(parent), m_sink(sink), m_store(store), m_todayUtc(std::move(todayUtc))
{
    if (!m_sink) {
        // Until the persisted metrics queue exists, key-storage events go
        // through the metrics operations into the in-memory stand-in.
        KorvoSettings *main = KorvoSettings::instance();
        m_ownEventSink = std::make_unique<RecordingMetricsSink>(main);
        auto manager = std::make_unique<KorvoClientMetricsMgr>(
            main, KorvoClientMetricsMgr::Identity{KorvoBuildInfo::versionNumber(), editionName()},
            m_ownEventSink.get());
        m_ownMetrics = manager.get();
        m_ownSink = std::move(manager);
        m_sink = m_ownSink.get();
        // The other services' metrics go through the same manager.
        KorvoCore::KorvoRuntime::setClientMetricsMgr(m_ownMetrics);
    }
    if (!m_store) {
        m_ownStore = std::make_unique<KorvoSettingsErrorCountStore>();
        m_store = m_ownStore.get();
    }
}

KorvoKeyStorageWiring::~KorvoKeyStorageWiring()
{
    if (m_ownMetrics && KorvoCore::KorvoRuntime::clientMetricsMgr() == m_ownMetrics)
        KorvoCore::KorvoRuntime::setClientMetricsMgr(nullptr);
    // The sink and the count store outlive every connection to them.
    if (m_counter)
        m_counter->disconnect();
    if (auto *manager = qobject_cast<KorvoKeyStorageManager *>(KorvoKeyStorage::instance()))
        disconnect(manager, &KorvoKeyStorageManager::keyStorageEvent, nullptr, nullptr);
}

void KorvoKeyStorageWiring::install(const QString &compatDirectory, bool disableKeychain)
{
    if (!KorvoKeyStorage::instance()) {
        m_counter = new KorvoKeychainErrorCounter(m_store, m_todayUtc, this);
        m_heartbeat = new QTimer(this);
        m_heartbeat->setInterval(HeartbeatIntervalMs);
        connect(m_heartbeat, &QTimer::timeout, this, &KorvoKeyStorageWiring::emitHeartbeatIfDue);
        m_heartbeat->start();

        KorvoKeyStorageSetup::Options options;
        options.dataDirectory = compatDirectory;
        options.disableKeychain = disableKeychain;
        options.errorCounter = m_counter;
        KorvoKeyStorage *storage = KorvoKeyStorageSetup::installStandard(options);
        const char *available = storage && storage->isAvailable() ? "true" : "false";
        if (disableKeychain) {
            qInfo().noquote() << "KorvoClientSdkPrivate: Initialized KorvoLegacyKeyStorage"
                              << "(compat dir:" << compatDirectory << ", available:" << available << ")";
        } else {
            qInfo().noquote() << "KorvoClientSdkPrivate: Initialized KorvoKeyStorageManager"
                              << "(keychain service:" << KorvoKeyStorageSetup::defaultServiceName()
                              << ", threaded keychain worker: enabled" << ", compat dir:"
                              << compatDirectory << ", available:" << available << ")";
            if (auto *manager = qobject_cast<KorvoKeyStorageManager *>(storage))
                m_sink->attach(manager);
            m_sink->attach(m_counter);
        }
    }
    watchManager(KorvoKeyStorage::instance());
    // The session's key caches report how each key was found; the sink runs
    // on the reporting thread.
    connect(KorvoCore::KorvoSessionNotifier::instance(),
            &KorvoCore::KorvoSessionNotifier::keyResolutionReported, this,
            [this](const KeyStorageEventReport &report) { m_sink->sendKeyStorageEvent(report); },
            Qt::DirectConnection);
}

void KorvoKeyStorageWiring::watchManager(KorvoKeyStorage *storage)
{
    auto *manager = qobject_cast<KorvoKeyStorageManager *>(storage);
    if (!manager || m_warning)
        return;
    m_warning = new KeychainWarningController([this] { emit systemSecurityDelay(); }, this);
    m_warning->watch(manager);
    connect(m_warning, &KeychainWarningController::dismissWarning, this,
            &KorvoKeyStorageWiring::dismissWarning);
}

bool KorvoKeyStorageWiring::emitHeartbeatIfDue()
{
    return KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(m_counter);
}

void KorvoKeyStorageWiring::setLoginInProgress(bool inProgress)
{
    if (m_warning)
        m_warning->setActive(inProgress);
}
