// The login's road after the first network configuration: the database load
// and the switchboard log-on.

#include "runtime/KorvoClientSdkPrivate.h"

#include "dbservice/KorvoDatabaseLoadContext.h"
#include "onboarding/DeviceSyncStats.h"
#include "runtime/KorvoDeviceSyncFlow.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoRuntime.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoSettings.h"

#include <QDebug>

void KorvoClientSdkPrivate::continueFirstNetworkConfig()
{
    if (m_passwordChangedElsewhere) {
        emit signalPasswordChangeReceived();
        m_passwordChangedElsewhere = false;
    }
    if (KorvoSettings *settings = KorvoSettings::instance())
        KorvoSettings::resetFailedLoginAttempts(settings);
    m_initialNetworkConfigPending = false;
    // A password account registered as a new device waits for its keys and
    // backup first; the database loads when the sync ends.
    if (startNonSsoDeviceSync())
        return;
    loadDatabase();
}

void KorvoClientSdkPrivate::loadDatabase()
{
    const DeviceBackup *backup = m_deviceSyncFlow ? m_deviceSyncFlow->pendingBackup() : nullptr;
    const bool restoring = backup != nullptr;
    if (restoring) {
        // Marked before the restore starts: a restore cut short resets the
        // device at the next start instead of leaving half an account.
        if (KorvoSettings *settings = KorvoSettings::instance()) {
            KorvoSettings::setDeviceRestoreInProgress(settings);
            settings->sync();
        }
        m_restoreResult = std::make_unique<KorvoCore::KorvoConvoBackupResult>();
        m_deviceSyncFlow->syncTimer().start();
    }
    KorvoCore::KorvoRuntime::benchmarkPostLogin(false);
    KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
    auto *load = new KorvoCore::KorvoDatabaseLoadContext(session, backup, restoring ? m_restoreResult.get() : nullptr,
                                                         false, false);
    connect(load, &KorvoCore::KorvoDatabaseLoadContext::signalRequestCompleted, this,
            [this, restoring](KorvoCore::KorvoDatabaseLoadContext *context) {
                // A failed load without a device restore continues like a
                // successful one.
                const bool failed = context->result < 0 || context->apiStatus != 0;
                const int code = context->apiStatus != 0 ? context->apiStatus : context->result;
                const QString error = context->errorText;
                context->deleteLater();
                if (restoring && failed) {
                    m_restoreResult.reset();
                    deviceRestoreFailed(code, error);
                    return;
                }
                if (restoring)
                    deviceRestoreFinished();
                activateSession();
            },
            Qt::QueuedConnection);
    if (!KorvoCore::KorvoRuntime::databaseService()) {
        qCritical() << "DATABASE LOAD: the database service did not take the load";
        delete load;
        if (restoring) {
            m_restoreResult.reset();
            deviceRestoreFailed(-1, QStringLiteral("The database service is not running."));
            return;
        }
        activateSession();
        return;
    }
    // A service that refuses the load still completes it, through the
    // handler above: the load is released and the session activated once.
    if (!KorvoCore::KorvoRuntime::databaseRequest(load, false))
        qCritical() << "DATABASE LOAD: the database service did not take the load";
}

void KorvoClientSdkPrivate::deviceRestoreFinished()
{
    if (!m_deviceSyncFlow)
        return;
    KorvoCore::DeviceSyncStats &stats = m_deviceSyncFlow->restoreStats();
    if (m_restoreResult) {
        const KorvoCore::DeviceSyncStats restored =
            KorvoCore::DeviceSyncStats::fromBackupResult(KorvoCore::DeviceSyncStats::Restore, *m_restoreResult);
        // The receiving half (sizes, decryption and decompression) came with
        // the backup; the restore adds its counts and its own time.
        stats.ok = restored.ok;
        stats.errorText = restored.errorText;
        stats.contactBackupVersion = restored.contactBackupVersion;
        stats.platform = restored.platform;
        stats.contacts = restored.contacts;
        stats.oneToOneConversations = restored.oneToOneConversations;
        stats.roomConversations = restored.roomConversations;
        stats.groupConversations = restored.groupConversations;
        stats.mlsConversations = restored.mlsConversations;
        stats.messages = restored.messages;
        stats.stageElapsedMs = restored.stageElapsedMs;
    }
    stats.logSummary();
    m_deviceSyncFlow->reportSyncCompleted();
    m_restoreResult.reset();
}

void KorvoClientSdkPrivate::connectSwitchboard()
{
    applyMapsApiKey();
    if (!m_housekeepingTimer.isActive() && m_activeSession)
        m_housekeepingTimer.start();
    KorvoCore::KorvoSession *session = m_activeSession.data();
    if (!session)
        return;
    const bool presence = KorvoSettings::instance()
        && KorvoSettings::instance()->value(QStringLiteral("presence"), true).toBool();
    KorvoCore::KorvoRuntime::switchboardLogin(session, KorvoCore::KorvoSessionState::activeUserIdHash(),
                                              KorvoCore::KorvoSessionState::activeAppId(), session->switchboardToken,
                                              session->networkId(), presence);
}
