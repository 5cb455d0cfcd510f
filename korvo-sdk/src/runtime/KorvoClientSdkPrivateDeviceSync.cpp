// Device linking in the private part: the device sync of a password account
// registered as a new device, the device-add display, the restore of a
// received backup and the device-add request the login reply announces.

#include "runtime/KorvoClientSdkPrivate.h"

#include "messaging/KorvoUser.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoDeviceSyncFlow.h"
#include "runtime/KorvoStartOptions.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoSettings.h"
#include "signin/KorvoLoginContext.h"
#include "signin/KorvoUserProvisioningMgr.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QDebug>

KorvoDeviceSyncFlow *KorvoClientSdkPrivate::deviceSyncFlow()
{
    if (!m_deviceSyncFlow)
        m_deviceSyncFlow = new KorvoDeviceSyncFlow(this, ui(), this);
    return m_deviceSyncFlow;
}

bool KorvoClientSdkPrivate::deviceSyncPending() const
{
    return m_deviceSyncFlow && m_deviceSyncFlow->pendingBackup();
}

void KorvoClientSdkPrivate::showDeviceAddRequest(const QString &devAuthKey, bool sso)
{
    KorvoClientSettings *preferences = KorvoClientSettings::instance();
    if (preferences && preferences->showWebViewImmediately()) {
        emit userProvisioningMgr()->onboardingPageChanged(QJsonObject{
            {QStringLiteral("page"), 6}, {QStringLiteral("devAuthKey"), devAuthKey}, {QStringLiteral("sso"), sso}});
        return;
    }
    if (ui())
        ui()->appUI_addNewDeviceQRDisplay(devAuthKey, sso);
}

void KorvoClientSdkPrivate::resumeOnlineServices()
{
    connectSwitchboard();
    if (!m_statusTimer.isActive() && m_activeSession)
        m_statusTimer.start();
}

bool KorvoClientSdkPrivate::startNonSsoDeviceSync()
{
    KorvoSettings *settings = KorvoSettings::instance();
    if (!m_deviceSyncAfterRegistration || KorvoSettings::hasSsoNetworkId(settings)
        || KorvoStartOptions::current().headless)
        return false;
    if (m_nonSsoSyncTransactionId == 0) {
        qWarning() << "Non-SSO device sync skipped: no valid transaction ID from provisioning";
        return false;
    }
    const KorvoCore::KorvoUserSession *users = KorvoCore::KorvoUserValidationBase::userSession();
    KorvoCore::KorvoUser *self = users ? KorvoCore::KorvoUser::selfUser(users) : nullptr;
    KorvoDeviceSyncFlow *flow = deviceSyncFlow();
    // Before the database load the self user may not be known yet; the
    // session names the account.
    QString userId = self ? self->userId() : KorvoCore::KorvoSessionState::activeUserName();
    if (userId.isEmpty())
        userId = KorvoSettings::lastAttemptedUser(settings);
    flow->startDeviceSync(userId, quint64(m_nonSsoSyncTransactionId), false);
    connect(flow, &KorvoDeviceSyncFlow::signalDeviceAdd, this, &KorvoClientSdkPrivate::showDeviceAddRequest,
            Qt::UniqueConnection);
    connect(flow, &KorvoDeviceSyncFlow::signalDeviceSyncExit, this, &KorvoClientSdkPrivate::nonSsoDeviceSyncEnded,
            Qt::UniqueConnection);
    connect(flow, &KorvoDeviceSyncFlow::signalDeviceSyncAbort, this, &KorvoClientSdkPrivate::nonSsoDeviceSyncAborted,
            Qt::UniqueConnection);
    if (settings) {
        KorvoSettings::setNonSsoDeviceSyncPending(settings);
        settings->sync();
    }
    m_nonSsoDeviceSyncRunning = true;
    flow->prepareDeviceAuth(true);
    return true;
}

void KorvoClientSdkPrivate::nonSsoDeviceSyncAborted(bool isCleanup)
{
    if (!isCleanup)
        nonSsoDeviceSyncEnded();
}

void KorvoClientSdkPrivate::nonSsoDeviceSyncEnded()
{
    // The flow also ends attempts that are not this start-up's own sync.
    if (!m_nonSsoDeviceSyncRunning)
        return;
    if (KorvoSettings *settings = KorvoSettings::instance()) {
        KorvoSettings::clearNonSsoDeviceSyncPending(settings);
        settings->sync();
    }
    m_nonSsoDeviceSyncRunning = false;
    loadDatabase();
}

void KorvoClientSdkPrivate::keepPendingDeviceAdd(const KorvoCore::KorvoLoginContext *ls)
{
    m_pendingDeviceAdd = ls->pendingDeviceSync;
    m_pendingDeviceAddBackup = ls->pendingDeviceSync && ls->acceptMessageBackup;
    m_pendingDeviceAddKey = ls->pendingDeviceSync ? ls->newDevicePublicKey : QByteArray();
}

void KorvoClientSdkPrivate::handOverDeviceAddRequest()
{
    if (!ui())
        return;
    if (m_pendingDeviceAdd)
        ui()->appUI_deviceAddRequest(m_pendingDeviceAddBackup, m_pendingDeviceAddKey);
    else
        ui()->slotDeviceAddRequest(false, QString(), true);
    m_pendingDeviceAdd = false;
    m_pendingDeviceAddBackup = false;
    m_pendingDeviceAddKey.clear();
}

void KorvoClientSdkPrivate::deviceRestoreFailed(int errorCode, const QString &errorText)
{
    if (m_deviceSyncFlow)
        m_deviceSyncFlow->reportSyncFailure(errorCode, QStringLiteral("database_restore"));
    appResetDevice();
    // The reset clears the main settings of a signed-in account; the mark of
    // the restore must not survive a reset that stopped earlier.
    if (KorvoSettings *settings = KorvoSettings::instance()) {
        KorvoSettings::clearDeviceRestoreInProgress(settings);
        settings->sync();
    }
    if (m_deviceSyncFlow)
        m_deviceSyncFlow->reset();
    const QString title = tr("DEVICE RESTORE FAILED");
    const QString text = tr("Application restoration has failed due to device synchronization data errors, your "
                            "application has been reset. Error = %1")
                             .arg(errorText);
    showError(text, title,
              QJsonObject{{QStringLiteral("errorCode"), QStringLiteral("DEVICE_RESTORE_FAILED_SYNCHRONIZATION_FAILURE")},
                          {QStringLiteral("errorMsg"), text},
                          {QStringLiteral("errorTitle"), QStringLiteral("DEVICE RESTORE FAILED")}});
    if (ui())
        ui()->appUI_showDeviceSyncing(true, true);
}

void KorvoClientSdkPrivate::resetInterruptedDevice(KorvoSettings *settings)
{
    appResetDevice();
    // The marks go with the reset; a reset that stopped before the settings
    // must not bring the device back here at every start.
    if (settings) {
        KorvoSettings::clearDeviceRestoreInProgress(settings);
        KorvoSettings::clearNonSsoDeviceSyncPending(settings);
        settings->sync();
    }
}

void KorvoClientSdkPrivate::resetInterruptedDeviceSync(KorvoSettings *settings)
{
    // A restore or a device sync cut short left an account that is not
    // whole: the device starts afresh.
    const bool syncInterrupted = KorvoSettings::nonSsoDeviceSyncPending(settings);
    if (KorvoSettings::deviceRestoreInProgress(settings)) {
        resetInterruptedDevice(settings);
        showError(tr("Application restoration was previously interrupted before it could complete, your "
                     "application has been reset. Please sign in again to re-add your device."),
                  tr("DEVICE RESTORE INTERRUPTED"), QJsonObject());
    }
    if (syncInterrupted)
        resetInterruptedDevice(settings);
}
