// The road from a successful login to STARTED: network state, session
// activation, contact and conversation restore, message service log-in.

#include "runtime/KorvoClientSdkPrivate.h"

#include "messageservice/KorvoMessageService.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "messaging/KorvoConvo.h"
#include "runtime/KorvoDeviceSyncFlow.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeContacts.h"
#include "runtime/KorvoRuntimeMessageSession.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "signin/KorvoConvoRestoreContext.h"
#include "signin/KorvoLoginContext.h"
#include "userrequests/KorvoContactMan.h"
#include "userrequests/KorvoGetUserStatusContext.h"

#include <QDebug>

namespace {

KorvoCore::KorvoContactMan *contactManagerOf(KorvoCore::KorvoSession *session)
{
    return session ? qobject_cast<KorvoCore::KorvoContactMan *>(session->contactManager()) : nullptr;
}

} // namespace

void KorvoClientSdkPrivate::startNetworkConfig(KorvoCore::KorvoLoginContext *ls)
{
    // Messages need the signed-in session from the database load on, and
    // the first backlog after the switchboard's log-on must decode.
    KorvoRuntimeMessageSession::instance().open();
    checkServerFallbackKey(ls);
    m_passwordChangedElsewhere = ls->passwordChangedElsewhere;

    const QString storedGroup = m_servers ? m_servers->value(QStringLiteral("lastSecurityGroupId")).toString()
                                          : QString();
    const qint64 storedModified = m_servers ? m_servers->value(QStringLiteral("lastModified"), -1).toLongLong() : -1;
    const bool current = ls->securityGroupId == storedGroup && ls->networkConfigModified == storedModified;
    const QString values = QStringLiteral("Server Modify Time = %1, Client Modify Time = %2 }")
                               .arg(ls->networkConfigModified)
                               .arg(storedModified);
    if (!current) {
        qInfo().noquote() << "GET NETWORK CONFIG: Apply new configuration. { " + values;
        requestQuickResponses();
        fetchNetworkConfig(ls->securityGroupId, int(ls->networkConfigModified), ls->isRelogin());
        return;
    } else {
        qInfo().noquote() << "GET NETWORK CONFIG: No update required. { " + values;
    }
    finishNetworkConfig();
}

void KorvoClientSdkPrivate::activateSession()
{
    KorvoCore::KorvoRuntime::benchmarkPostDatabase(true);
    KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
    m_activeSession = session;
    if (!session) {
        qCritical() << "ERROR: Session is invalid/null.";
        return;
    }
    emit signalActiveSessionCreated();
    emit signalUserListUpdated();
    if (ui())
        ui()->slotRefreshNetworkInfo();
    if (deviceSyncPending()) {
        // The contacts came with the device backup: its version is the
        // account's now, and nothing is asked of the server.
        const int restoredVersion = int(m_deviceSyncFlow->restoreStats().contactBackupVersion);
        if (restoredVersion > 0)
            m_contactBackupVersion = restoredVersion;
        auto *view = dynamic_cast<KorvoCore::KorvoAccountSessionView *>(session->account());
        if (KorvoCore::KorvoAccount *account = restoredVersion > 0 && view ? view->record() : nullptr) {
            account->bVersion = m_contactBackupVersion;
            account->save();
        }
        restoreContactsAndConversations();
        return;
    }
    KorvoCore::KorvoContactMan *contacts = contactManagerOf(session);
    if (contacts) {
        connect(contacts, &KorvoCore::KorvoContactMan::signalContactRestoreComplete, this,
                &KorvoClientSdkPrivate::restoreContactsAndConversations,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        if (contacts->restoreContacts(m_contactBackupVersion))
            return;
        disconnect(contacts, &KorvoCore::KorvoContactMan::signalContactRestoreComplete, this,
                   &KorvoClientSdkPrivate::restoreContactsAndConversations);
    }
    restoreContactsAndConversations();
}

void KorvoClientSdkPrivate::restoreContactsAndConversations()
{
    KorvoRuntimeContacts::afterSignInRestore(m_contactBackupVersion);
    KorvoSettings *settings = KorvoSettings::instance();
    const bool firstLogin = settings && KorvoSettings::firstLogin(settings);
    if (!firstLogin || m_isNewAccount || m_registrationFlag || deviceSyncPending()) {
        finishRestore();
        return;
    }
    auto *restore = new KorvoCore::KorvoConvoRestoreContext(m_activeSession.data());
    connect(restore, &KorvoCore::KorvoConvoRestoreContext::signalRequestCompleted, this,
            [this](KorvoCore::KorvoConvoRestoreContext *context) {
                const bool ok = context->apiStatus == 0 && context->result == 1;
                const QString error = context->errorText;
                context->deleteLater();
                if (ok) {
                    finishRestore();
                    return;
                }
                showError(QStringLiteral("Secure Rooms and Conversations could not be restored on this device due "
                                         "to specified error, so you are being logged out of account. Please "
                                         "contact administrator for further assistance. Error = ")
                              + error,
                          QString(), QJsonObject());
                appResetAccount(true);
            },
            Qt::QueuedConnection);
    if (!KorvoCore::KorvoRuntime::submitRequest(restore, false, 0)) {
        qCritical() << "CONVERSATION RESTORE: the request could not be sent";
        restore->deleteLater();
        finishRestore();
    }
}

void KorvoClientSdkPrivate::finishRestore()
{
    if (KorvoCore::KorvoRuntime::clientType() == 1 && m_isNewAccount && ui())
        ui()->appUI_onboardingAnalyticsEvent(QStringLiteral("Registration Complete"), true);
    completeLogin();
}

void KorvoClientSdkPrivate::completeLogin()
{
    setLoginInProgress(false);
    if (m_applicationState == KorvoApplicationState::LOGIN_STARTED) {
        logStateTransition(KorvoApplicationState::LOGIN_COMPLETE);
        KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
        m_activeSession = session;
        KorvoCore::KorvoRuntime::benchmarkPostDatabase(false);
        KorvoCore::KorvoRuntime::benchmarkSwitchboardSync(true);
        watchMessageService();
        appApplyMessageTTLSettings();
        if (m_loggedIn && KorvoCore::KorvoRuntime::messageServiceLogin(session))
            return;
        appMessageServiceLoginSyncComplete(session);
    } else if (m_applicationState == KorvoApplicationState::RELOGIN_STARTED) {
        logStateTransition(KorvoApplicationState::RELOGIN_COMPLETE);
        if (KorvoCore::KorvoRuntime::messageServiceIsReady())
            connectSwitchboard();
        else
            KorvoCore::KorvoRuntime::messageServiceLogin(m_activeSession.data());
        sessionStarted();
    }
}

// The message service reports its readiness and the end of the download at
// login to the private part.
void KorvoClientSdkPrivate::watchMessageService()
{
    KorvoCore::KorvoMessageService *service = KorvoCore::KorvoRuntime::messageService();
    if (!service)
        return;
    connect(service, &KorvoCore::KorvoMessageService::signalState, this,
            &KorvoClientSdkPrivate::appMessageServiceState, Qt::UniqueConnection);
    connect(service, &KorvoCore::KorvoMessageService::signalDownloadAtLoginEnd, this,
            &KorvoClientSdkPrivate::appMessageServiceLoginSyncComplete, Qt::UniqueConnection);
}

void KorvoClientSdkPrivate::appMessageServiceLoginSyncComplete(KorvoCore::KorvoSession *session, double)
{
    if (m_applicationState != KorvoApplicationState::LOGIN_COMPLETE)
        return;
    if (!m_loggedIn || !ui() || !ui()->appUI_uiFlag || !session) {
        sessionStarted();
        return;
    }
    // Signed in from the screens: the own status is fetched before the
    // session counts as started.
    auto *status = new KorvoCore::KorvoGetUserStatusContext(session, {}, true, 0, false);
    connect(status, &KorvoCore::KorvoGetUserStatusContext::signalRequestCompleted, this,
            [this](KorvoCore::KorvoGetUserStatusContext *context) {
                context->deleteLater();
                sessionStarted();
            },
            Qt::QueuedConnection);
    if (!KorvoCore::KorvoRuntime::submitRequest(status, false, 0)) {
        status->deleteLater();
        sessionStarted();
    }
}

void KorvoClientSdkPrivate::appMessageServiceState(KorvoCore::KorvoServiceState state, KorvoStatusReason)
{
    if (state == 2)
        connectSwitchboard();
}

void KorvoClientSdkPrivate::sessionStarted()
{
    KorvoCore::KorvoRuntime::benchmarkSwitchboardSync(false);
    if (m_applicationState == KorvoApplicationState::LOGIN_COMPLETE) {
        emit signalActiveSessionCreated();
        if (ui())
            ui()->loginUser(m_activeSession.data());
        KorvoCore::KorvoRuntime::benchmarkGrossStartup(false);
        if (ui())
            ui()->appUI_attachContactDirectories();
        logStateTransition(KorvoApplicationState::STARTED);
        handOverDeviceAddRequest();
        if (ui())
            ui()->appUI_showDeviceSyncing(true, true);
        if (deviceSyncPending()) {
            // The received backup is in the database: a restart no longer
            // counts as an interrupted restore.
            if (KorvoSettings *settings = KorvoSettings::instance()) {
                KorvoSettings::clearDeviceRestoreInProgress(settings);
                settings->sync();
            }
            m_deviceSyncFlow->reset();
        }
    } else if (m_applicationState == KorvoApplicationState::RELOGIN_COMPLETE) {
        logStateTransition(KorvoApplicationState::STARTED);
    }
    if (m_networkConfigChanged && m_applicationState == KorvoApplicationState::STARTED) {
        qInfo().noquote() << "APPLICATION STATE ON REFRESH: " + applicationStateName(m_applicationState);
        m_serverSwitchPending = true;
        m_networkConfigChanged = false;
        return;
    }
    if (!m_statusTimer.isActive() && m_activeSession)
        m_statusTimer.start();
}
