// The session's end and its renewal: relogin with back-off, re-authentication
// when the server's session expires, logout (a conversation backup first),
// account and device resets, the administrator's and the switchboard's
// orders, and the failed-login lock-out.

#include "runtime/KorvoClientSdkPrivate.h"

#include "database/KorvoDBAdapter.h"
#include "dbservice/KorvoDatabaseService.h"
#include "environment/EnvironmentMgr.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoAppClock.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdk.h"
#include "runtime/KorvoDataRetentionReset.h"
#include "runtime/KorvoKeyStorageWiring.h"
#include "runtime/KorvoReloginBackoff.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoSessionRules.h"
#include "runtime/KorvoSystemTime.h"
#include "runtime/KorvoUnreadBadge.h"
#include "servers/KorvoServerModel.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"
#include "signin/KorvoConvoBackupContext.h"
#include "signin/KorvoLoginContext.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "transport/KorvoDeviceSuspendContext.h"
#include "transport/KorvoTaskService.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

using KorvoCore::KorvoLoginContext;
using KorvoCore::KorvoRuntime;
using KorvoCore::KorvoSession;

namespace {

constexpr int kSessionCloseDelayMs = 100;
// A failed login makes the next offline retry due after two minutes.
constexpr int kFailedLoginRetrySeconds = 120;
// Relogin reply codes that end the session: user or device suspended, and
// the single-sign-on session expired.
constexpr int kUserSuspendedCode = 3;
constexpr int kDeviceSuspendedCode = 4;
constexpr int kSsoSessionExpiredCode = 56;

KorvoSettings *mainSettings()
{
    return KorvoSettings::instance();
}

bool ssoNetworkStored()
{
    KorvoSettings *settings = mainSettings();
    return settings && KorvoSettings::hasSsoNetworkId(settings);
}

// The application clock's time; the system's before the clock exists.
qint64 applicationNow()
{
    const qint64 now = KorvoAppClock::currentTimeOrNone();
    return now >= 0 ? now : currentUnixTime();
}

// Raises the failure count and returns the delay before the next relogin.
int reloginBackoff(quint64 &failureCount, const KorvoLoginContext *ls)
{
    failureCount = quint64(KorvoReloginBackoff::nextFailureCount(int(failureCount)));
    const int delay = KorvoReloginBackoff::delayAfterFailure(int(failureCount), ls ? ls->networkError : 0);
    qInfo().noquote() << QStringLiteral("RELOGIN BACKOFF: Delay = ") + QString::number(delay)
            + QStringLiteral(" secs, HttpStatus = ") + QString::number(ls ? ls->httpStatus : 0);
    return delay;
}

bool requestSucceeded(const KorvoLoginContext *ls)
{
    return ls->apiStatus == 0 && ls->result == 1;
}

// What a logout that arrives while another waits for its backup asks for:
// the waiting one finishes for both, closing the application when either
// asked to. One private part per process, so one record.
struct PendingLogout
{
    bool closeRequested = false;
    int exitCode = 0;
};
PendingLogout g_pendingLogout;

void joinPendingLogout(bool isclosing, int exitCode, int state)
{
    qWarning().noquote() << QStringLiteral("LOGOUT WARNING: a logout is already waiting for its backup, state = ")
            + KorvoApplicationState::name(state);
    if (isclosing && !g_pendingLogout.closeRequested) {
        g_pendingLogout.closeRequested = true;
        g_pendingLogout.exitCode = exitCode;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Relogin

bool KorvoClientSdkPrivate::slotReloginStart()
{
    if (!canRelogin())
        return false;
    logStateTransition(KorvoApplicationState::RELOGIN_STARTED);
    auto *ls = new KorvoLoginContext(m_activeSession.data());
    connect(ls, &KorvoLoginContext::signalRequestCompleted, this, &KorvoClientSdkPrivate::slotReloginDone,
            Qt::QueuedConnection);
    const bool submitted = KorvoRuntime::submitRequest(ls, false, 0);
    if (!submitted)
        ls->deleteLater(); // nobody else holds it
    return submitted;
}

void KorvoClientSdkPrivate::slotReloginDone(KorvoLoginContext *ls)
{
    if (!ls)
        return;
    if (m_applicationState != KorvoApplicationState::RELOGIN_STARTED) {
        ls->deleteLater();
        return;
    }
    if (!m_statusTimer.isActive() && m_activeSession)
        m_statusTimer.start();
    if (ls->passwordChangedElsewhere) {
        ls->deleteLater();
        appLogout(false, KorvoLoginMode::LOGIN_NATIVE, QString());
        return;
    }
    if (!requestSucceeded(ls)) {
        scheduleRelogin(reloginBackoff(m_reloginFailureCount, ls));
        emit signalOnlineFlag(false);
        logStateTransition(KorvoApplicationState::RELOGIN_FAILED);
        const int code = ls->apiStatus;
        const QString errorText = ls->errorText;
        ls->deleteLater();
        if (code == kUserSuspendedCode || code == kDeviceSuspendedCode) {
            showError(errorText, QString(), QJsonObject());
            appLogout(false, ssoNetworkStored() ? KorvoLoginMode::LOGIN_SSO_KICKOUT : KorvoLoginMode::LOGIN_NATIVE,
                      QString());
        } else if (code == kSsoSessionExpiredCode) {
            showError(errorText, QString(), QJsonObject());
            appLogout(false, ssoNetworkStored() ? KorvoLoginMode::LOGIN_SSO_EXPIRED : KorvoLoginMode::LOGIN_NATIVE,
                      QString());
        }
        return;
    }

    m_reloginFailureCount = 0;
    scheduleRelogin(KorvoReloginBackoff::reloginIntervalSeconds);
    if (ui())
        ui()->appUI_sendUserPreferenceEvent();
    emit signalOnlineFlag(true);

    // The single-sign-on checks of a login reply apply to a relogin as well.
    KorvoSettings *settings = mainSettings();
    if (ssoNetworkStored()) {
        const QString stored = KorvoSettings::ssoNetworkId(settings);
        if (!ls->companyId.isEmpty()
            && (ls->migrationNeeded || ls->companyId.toUpper() != stored.toUpper())) {
            KorvoSettings::setSsoNetworkId(settings, ls->companyId);
            ls->deleteLater();
            appLogout(false, KorvoLoginMode::LOGIN_SSO_EXPIRED, tr("You have been migrated to a new SSO network."));
            return;
        }
        if (ls->migrationNeeded) {
            ls->updateAvailable = false;
            ls->updateRequired = false;
        }
    } else if (ls->migrationNeeded) {
        ls->deleteLater();
        appLogout(false, KorvoLoginMode::LOGIN_SSO_MIGRATION, QString());
        return;
    }

    if (ls->updateRequired) {
        qWarning() << "Re-Login succeeded but force upgrade required!";
        loginReceiptProcessActions(ls);
        KorvoRuntime::switchboardLogout(0);
    } else {
        if (KorvoSession *session = m_activeSession.data()) {
            session->switchboardServer = ls->switchboardServer;
            if (!ls->switchboardToken.isEmpty()) {
                qInfo() << "RELOGIN: Switchboard new session token provided, will update token.";
                session->switchboardToken = ls->switchboardToken;
            }
        }
        loginReceiptProcessActions(ls);
        if (KorvoSession *session = m_activeSession.data()) {
            // The server may have moved the account to another network.
            session->setLoginNetworkId(ls->networkName);
            session->setNetworkVersion(int(ls->networkVersion));
        }
        startNetworkConfig(ls);
    }
    ls->deleteLater();
}

void KorvoClientSdkPrivate::settingsReloginDone(KorvoLoginContext *ls)
{
    if (!ls)
        return;
    if (m_applicationState == KorvoApplicationState::RELOGIN_STARTED) {
        if (!m_statusTimer.isActive() && m_activeSession)
            m_statusTimer.start();
        if (!requestSucceeded(ls)) {
            scheduleRelogin(reloginBackoff(m_reloginFailureCount, ls));
            logStateTransition(KorvoApplicationState::RELOGIN_FAILED);
        } else {
            m_reloginFailureCount = 0;
            scheduleRelogin(KorvoReloginBackoff::reloginIntervalSeconds);
            emit signalOnlineFlag(true);
            KorvoRuntime::configureFileTransferProxy(ls->fileStoreIsLocal > 0);
            logStateTransition(KorvoApplicationState::RELOGIN_COMPLETE);
            logStateTransition(KorvoApplicationState::STARTED);
        }
    }
    ls->deleteLater();
}

void KorvoClientSdkPrivate::appAdminSettingsUpdate(uint delay)
{
    scheduleRelogin(int(delay));
    qInfo().noquote() << QStringLiteral("RELOGIN BACKOFF: From admin settings update, Delay = ")
            + QString::number(delay) + QStringLiteral(" secs.");
}

// ---------------------------------------------------------------------------
// Session expiry

void KorvoClientSdkPrivate::onSessionExpired()
{
    if (KorvoCore::KorvoSessionState::sessionClosingInProgress() || m_reauthPending)
        return;
    m_reauthPending = true;
    qInfo() << "Session expired - attempting reauth before logout";
    if (KorvoClientSdk *sdk = KorvoClientSdk::instance())
        emit sdk->signalSessionExpiredReauthAttempt();
}

void KorvoClientSdkPrivate::onReauthCompleted()
{
    if (!m_reauthPending)
        return;
    m_reauthPending = false;
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    const qint64 expiresAt = environment ? environment->sessionExpiresAt() : -1;
    if (expiresAt < 0 || applicationNow() < expiresAt) {
        qInfo() << "Session reauth successful - logout cancelled";
        return;
    }
    qInfo() << "Session still expired after reauth - logging out user";
    if (ui())
        ui()->appUI_setSessionExpiredBanner(true);
    if (KorvoClientSdk *sdk = KorvoClientSdk::instance())
        emit sdk->signalSessionTimeoutUserSignedOut();
    appLogout(false, KorvoLoginMode::LOGIN_NATIVE, 0);
}

// ---------------------------------------------------------------------------
// Logout

void KorvoClientSdkPrivate::appLogout(bool isclosing, KorvoLoginMode::Mode mode, int exitCode)
{
    // A logout is already waiting for its backup: it finishes for both, so
    // no session is closed under the running backup.
    if (m_loggingOut) {
        joinPendingLogout(isclosing, exitCode, m_applicationState);
        return;
    }
    m_loggingOut = true;
    g_pendingLogout = PendingLogout{isclosing, exitCode};
    auto *backup = new KorvoCore::KorvoConvoBackupContext(m_activeSession.data());
    QPointer<KorvoClientSdkPrivate> self(this);
    connect(backup, &KorvoCore::KorvoConvoBackupContext::signalRequestCompleted, this,
            [self, mode](KorvoCore::KorvoConvoBackupContext *context) {
                // The logout goes on whatever the backup's outcome.
                if (context)
                    context->deleteLater();
                if (!self)
                    return;
                self->m_loggingOut = false;
                const PendingLogout pending = g_pendingLogout;
                g_pendingLogout = PendingLogout();
                self->appLogout(pending.closeRequested, mode, QString());
                if (pending.closeRequested)
                    QCoreApplication::exit(pending.exitCode);
            },
            Qt::QueuedConnection);
    if (!KorvoRuntime::submitRequest(backup, false, 0)) {
        // Without a task service there is nothing to back up through.
        qWarning() << "LOGOUT: conversation backup could not be submitted, logging out without it.";
        backup->deleteLater();
        m_loggingOut = false;
        g_pendingLogout = PendingLogout();
        appLogout(isclosing, mode, QString());
        if (isclosing)
            QCoreApplication::exit(exitCode);
    }
}

void KorvoClientSdkPrivate::appLogout(bool isclosing, KorvoLoginMode::Mode mode, const QString &message)
{
    const int state = m_applicationState;
    // A logout waiting for its backup finishes for this one too: the session
    // is not closed under the running backup.
    if (m_loggingOut) {
        joinPendingLogout(isclosing, 0, state);
        return;
    }
    if (state == KorvoApplicationState::INITIALIZED || state == KorvoApplicationState::LOGOUT
        || state == KorvoApplicationState::QUIT) {
        qWarning().noquote() << QStringLiteral("LOGOUT WARNING: just quitting for application state already logged "
                                               "out, or never logged in, state = ")
                + KorvoApplicationState::name(state);
        if (state == KorvoApplicationState::LOGOUT || state == KorvoApplicationState::QUIT)
            return;
        if (isclosing) {
            KorvoRuntime::taskServiceLogout();
            KorvoRuntime::metricServiceLogout();
        }
        finishLogout(isclosing);
        return;
    }

    logStateTransition(KorvoApplicationState::LOGOUT);
    if (mode == KorvoLoginMode::LOGIN_SSO_EXPIRED && ui()) {
        qInfo() << "SSO LOGOUT: clearing SSO cache.";
        ui()->appUI_deleteWebCookies();
    }
    m_statusTimer.stop();
    m_housekeepingTimer.stop();
    if (std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr())
        environment->setSessionExpirySuppressed(true);
    if (m_activeSession)
        cleanupTemporaryFiles(true);
    emit signalOnlineFlag(false);
    suspendSignalProcessing(isclosing);

    KorvoSettings *settings = mainSettings();
    if (settings && !ssoNetworkStored()) {
        if (!isclosing) {
            if (KorvoSessionRules::logoutClearsCachedKeys(false, isclosing, mode)) {
                qWarning().noquote() << QStringLiteral("KorvoClientSDKPrivate::appLogout: clearing cached session and "
                                                       "DB keys(mode=")
                        + QString::number(int(mode)) + QStringLiteral(" isclosing=0)");
                KorvoSession::clearCacheKeys();
                KorvoSession::clearCachedDbKey();
            }
            KorvoSettings::setAutologin(settings, false);
        }
        if (!KorvoSettings::autologin(settings)) {
            KorvoSettingsSecrets::clearRememberedPassword();
            settings->rememberedPassword.clear();
        }
        KorvoSettings::setRememberPassword(settings, KorvoSettings::autologin(settings));
        if (std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr())
            KorvoSettings::setAlwaysReauthDisplay(settings, environment->alwaysReauthenticate());
    }
    if (ui()) {
        ui()->appUI_logoutUser(isclosing, int(mode), message);
        ui()->appUI_setServerConnected(true, 0);
    }
    finishLogout(isclosing);
}

void KorvoClientSdkPrivate::appQuit()
{
    appLogout(true, KorvoLoginMode::LOGIN_NATIVE, 0);
}

void KorvoClientSdkPrivate::endSession()
{
    // The settings key stays in memory only while a session may need it;
    // the next use reads it from the key storage again.
    KorvoSettingsSecrets::forgetSettingsKey();
}

void KorvoClientSdkPrivate::appSetSuspendError()
{
    m_suspendErrorPending = true;
    appLogout(false, KorvoLoginMode::LOGIN_NATIVE, QString());
}

void KorvoClientSdkPrivate::suspendSignalProcessing(bool isclosing)
{
    qInfo() << "LOGOUT: suspending all client signal processing.";
    if (KorvoSession *session = m_activeSession.data()) {
        if (QObject *contacts = session->contactManager())
            contacts->disconnect(this);
    }
    if (!isclosing)
        return;
    const QList<QObject *> services = {KorvoRuntime::switchboardService(), KorvoRuntime::messageService(),
                                       KorvoRuntime::databaseService(), KorvoRuntime::taskService()};
    for (QObject *service : services) {
        if (!service)
            continue;
        service->disconnect(this);
        if (ui())
            service->disconnect(ui());
    }
    // The conversation managers speak to the UI only.
    if (QObject *directs = KorvoRuntime::oneToOneMgr(); directs && ui())
        directs->disconnect(ui());
}

void KorvoClientSdkPrivate::finishLogout(bool isclosing)
{
    if (!isclosing)
        closeSession();
    m_initialNetworkConfigPending = true;
    m_loggedIn = false;
    m_firstSwitchboardConnection = true;
    m_isNewAccount = false;
    m_registrationFlag = false;
    m_deviceSyncAfterRegistration = false;
    m_nonSsoDeviceSyncRunning = false;
    m_networkConfigChanged = false;
    m_lastLoginTime = 0;
    m_reloginFailureCount = 0;
    endSession();
    clearUnreadBadge();

    if (KorvoStartValues::clientType() == 2 && !isclosing && KorvoClientSettings::instance()
        && KorvoClientSettings::instance()->randomizeDomains()) {
        // The next sign-in spreads over the network's servers.
        switchToRandomServer();
        KorvoCore::clearDataRetentionBot();
        return;
    }
    KorvoCore::clearDataRetentionBot();
    if (isclosing)
        logStateTransition(KorvoApplicationState::QUIT);
}

void KorvoClientSdkPrivate::clearUnreadBadge()
{
    // While the session is still closing the badge is counted as usual (the
    // UI has emptied its conversations by now); once it is gone nothing would
    // count, and the leaving user's unread count must not stay on show.
    if (KorvoCore::KorvoSessionState::activeSession())
        showMessageNotification(false, nullptr);
    else if (ui())
        ui()->appUI_setUnreadBadge(KorvoUnreadBadge::draw(0), 0);
}

void KorvoClientSdkPrivate::switchToRandomServer()
{
    KorvoServerModel *model = serverModel();
    const QString host = model ? model->getRandomServer() : QString();
    if (!host.isEmpty())
        model->changeServer(host, true);
}

void KorvoClientSdkPrivate::slotCloseSession()
{
    closeSession();
}

void KorvoClientSdkPrivate::closeSession()
{
    if (!KorvoCore::KorvoSessionState::activeSession())
        return;
    KorvoSession::closeActiveSession();
    m_activeSession.clear();
}

void KorvoClientSdkPrivate::closeSessionLater()
{
    QPointer<KorvoClientSdkPrivate> self(this);
    QTimer::singleShot(kSessionCloseDelayMs, [self] {
        if (self)
            self->slotCloseSession();
    });
}

// ---------------------------------------------------------------------------
// Resets

void KorvoClientSdkPrivate::appResetAccount(bool resetUI)
{
    if (ui())
        ui()->appUI_setSelfUserId(QString());
    KorvoSettings *settings = mainSettings();
    const int state = m_applicationState;
    if (resetUI
        && (m_activeSession || state == KorvoApplicationState::LOGIN_STARTED
            || state == KorvoApplicationState::LOGIN_FAILED)) {
        if (settings) {
            KorvoSettings::setLastSuccessfulUser(settings, QString());
            KorvoSettings::setUserVerificationFlow(settings, 0);
        }
        if (ui())
            ui()->appUI_resetAndShowInitialScreen();
        const bool sso = ssoNetworkStored() && KorvoStartValues::clientType() != 2;
        appLogout(false, sso ? KorvoLoginMode::LOGIN_SSO_RESET : KorvoLoginMode::LOGIN_RESET, QString());
    }
    if (KorvoClientSettings *preferences = KorvoClientSettings::instance())
        preferences->setWebMenusActive(true);
    logStateTransition(KorvoApplicationState::LOGOUT);
    KorvoRuntime::databaseServiceLogout();
    KorvoAppContext::deleteAccountFiles();
    KorvoSettingsSecrets::clearRememberedPassword();
    if (settings)
        KorvoSettings::resetToMigrationBaseline(settings);
}

void KorvoClientSdkPrivate::appResetDevice()
{
    if (ui())
        ui()->appUI_resetDevice();
    resetClientMetrics();
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    if (environment) {
        environment->setForceKOA(false);
        emit environment->signalKoaProxyStopRequested();
    }
    KorvoRuntime::cancelSuperShredder();
    appResetAccount(true);
    // The account's files are gone: keys cached for them would only open
    // nothing, and a fresh device must not sign in alone.
    KorvoSession::clearCacheKeys();
    KorvoSession::clearCachedDbKey();
    if (environment)
        environment->resetConfiguration();
    for (KorvoSettingsStore *store : {static_cast<KorvoSettingsStore *>(m_bootstrapDefault.get()),
                                      static_cast<KorvoSettingsStore *>(m_bootstrap.get()),
                                      static_cast<KorvoSettingsStore *>(m_servers.get())}) {
        if (!store)
            continue;
        store->clear();
        store->sync();
    }
    if (KorvoSettings *settings = mainSettings())
        KorvoSettings::setUserVerificationFlow(settings, 0);
    m_keyStorageMode = KeyStorageUndecided;
    m_otpRequested = false;
}

void KorvoClientSdkPrivate::resetClientMetrics()
{
    // The manager reports nothing on a timer of its own here and has no
    // reporting mode to return to "not yet known": its events wait in the
    // sink, so the reset is the mark in the log that a fresh device begins.
    if (!m_keyStorage || !m_keyStorage->metricsMgr())
        return;
    qInfo() << "CLIENT METRICS: Interface is now reset";
}

void KorvoClientSdkPrivate::appAbortAndResetDevice()
{
    if (m_activeSession) {
        KorvoRuntime::switchboardLogout(2);
        KorvoRuntime::messageServiceLogout(m_activeSession.data(), 2);
    }
    KorvoRuntime::taskServiceLogout();
    appResetDevice();
}

void KorvoClientSdkPrivate::slotResetAccountAndLogin(const QString &userid, const QString &pass)
{
    resetAccountAndLogin(userid, pass);
}

void KorvoClientSdkPrivate::resetAccountAndLogin(const QString &userid, const QString &pass)
{
    qInfo() << "resetting account";
    appResetAccount(true);
    qInfo() << "trying to register device";
    appLogin(userid, pass, QString(), QStringLiteral("slotResetAccountAndLogin()"), QString(), QString(), QString(),
             false);
}

// ---------------------------------------------------------------------------
// Administrator and switchboard orders

void KorvoClientSdkPrivate::appAdminDeviceSuspend()
{
    const QString text =
        tr("You have been logged out. Your device and/or account has been reset. Please contact your network admin.");
    QJsonObject error;
    error.insert(QStringLiteral("errorCode"), QStringLiteral("ADMIN_DEVICE_SUSPEND"));
    error.insert(QStringLiteral("errorMsg"), text);
    error.insert(QStringLiteral("title"), QStringLiteral("Korvo Device Reset"));
    if (ui())
        ui()->appUI_suspendDevice(text, error);
    emit onboardingAdminDeviceSuspendError(error);
}

void KorvoClientSdkPrivate::appAdminUserSuspend(KorvoCore::SBSessionError code, const QString &reason)
{
    const KorvoSessionRules::KickOutcome outcome = KorvoSessionRules::kickOutcome(int(code), reason);
    if (outcome.showError)
        showError(outcome.text, outcome.title, outcome.error);
    switch (outcome.action) {
    case KorvoSessionRules::KickOutcome::Relogin:
        slotReloginStart();
        break;
    case KorvoSessionRules::KickOutcome::ResetDevice:
        appResetDevice();
        break;
    case KorvoSessionRules::KickOutcome::Logout:
        appLogout(false, outcome.mode, 0);
        break;
    }
}

void KorvoClientSdkPrivate::slotSuspendCurrentDevice()
{
    if (!KorvoCore::KorvoSessionState::activeSession()
        || m_applicationState == KorvoApplicationState::SUSPENDING)
        return;
    logStateTransition(KorvoApplicationState::SUSPENDING);
    auto *context = new KorvoCore::KorvoDeviceSuspendContext(KorvoCore::KorvoSessionState::activeSession(),
                                                             KorvoCore::KorvoSessionState::activeAppId());
    QPointer<KorvoClientSdkPrivate> self(this);
    connect(context, &KorvoCore::KorvoDeviceSuspendContext::signalRequestCompleted, this,
            [self](KorvoCore::KorvoDeviceSuspendContext *done) {
                const bool succeeded = done && done->succeeded();
                const QString errorText = done ? done->errorText : QString();
                if (done)
                    done->deleteLater();
                if (!self || self->m_applicationState != KorvoApplicationState::SUSPENDING)
                    return;
                if (succeeded)
                    self->appResetDevice();
                else
                    self->showError(errorText, QString(), QJsonObject());
            },
            Qt::QueuedConnection);
    if (!KorvoRuntime::submitRequest(context, false, 0))
        context->deleteLater();
}

void KorvoClientSdkPrivate::appSwitchboardServiceState(KorvoCore::KorvoServiceState state,
                                                       KorvoCore::SBSessionStatus sessionStatus, const QString &,
                                                       qlonglong)
{
    if (state == KorvoCore::ServiceOnline) {
        if (ui())
            ui()->appUI_setServerConnected(true, 0);
        if (sessionStatus == KorvoCore::SBSessionSyncEnd && !m_networkConfigChanged) {
            KorvoSettings *settings = mainSettings();
            scheduleRoomStatusAndRecovery(settings && KorvoSettings::firstLogin(settings));
            if (settings)
                KorvoSettings::setFirstLogin(settings, false);
        }
        m_firstSwitchboardConnection = false;
        return;
    }
    if (state != KorvoCore::ServiceOffline)
        return;
    const KorvoSessionRules::SwitchboardErrorOutcome outcome =
        KorvoSessionRules::switchboardError(int(sessionStatus), m_loggingOut, m_applicationState);
    if (outcome.unhandled) {
        qWarning().noquote() << QStringLiteral("SWITCHBOARD SESSION STATE: Unhandled session state, State = ")
                + QString::number(int(sessionStatus));
        return;
    }
    if (ui() && outcome.dashboard != KorvoSessionRules::SwitchboardErrorOutcome::Unchanged) {
        ui()->appUI_setServerConnected(outcome.dashboard == KorvoSessionRules::SwitchboardErrorOutcome::ConnectedOn,
                                       outcome.offReason);
    }
    if (outcome.resetNetwork) {
        KorvoRuntime::taskServiceResetNetwork();
        KorvoRuntime::messageServiceResetNetwork();
    }
    if (!outcome.errorText.isEmpty())
        showError(outcome.errorText, QString(), QJsonObject());
    if (outcome.logout) {
        KorvoRuntime::switchboardLogout(0);
        appLogout(false, KorvoLoginMode::LOGIN_NATIVE, QString());
    }
}

// ---------------------------------------------------------------------------
// Failed logins

bool KorvoClientSdkPrivate::handleFailedLogin(const QString &errorText, int attemptsLeft)
{
    scheduleRelogin(kFailedLoginRetrySeconds);
    KorvoSettings *settings = mainSettings();
    const int attempts = settings ? KorvoSettings::incrementFailedLoginAttempts(settings) : 1;
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    const int limit = environment ? environment->forceDeviceLockout().toInt() : 0;
    if (limit > 0) {
        qInfo().noquote() << QStringLiteral("DEVICE LOGIN: ") + QString::number(attempts)
                + QStringLiteral(" retries. (Forced Lockout: ") + QString::number(limit) + QStringLiteral(" retries)");
    } else {
        qInfo().noquote() << QStringLiteral("DEVICE LOGIN: ") + QString::number(attempts)
                + QStringLiteral(" retries. (Forced Lockout: disabled)");
    }
    const KorvoSessionRules::LockoutOutcome outcome =
        KorvoSessionRules::lockoutOutcome(attempts, limit, attemptsLeft, KorvoDBAdapter::dbFileExists(), errorText);
    if (outcome.resetDevice) {
        if (settings) {
            KorvoSettings::setLastAttemptedUser(settings, QString());
            KorvoSettings::setLastSuccessfulUser(settings, QString());
        }
        appResetDevice();
    }
    if (settings && m_applicationState != KorvoApplicationState::UNITIALIZED)
        KorvoSettings::setAutologin(settings, false);
    if (m_activeSession) {
        qInfo() << "closing an existing session";
        closeSessionLater();
    }
    if (errorText != QStringLiteral("Unable to unlock device")) {
        qInfo().noquote() << QStringLiteral("DEVICE LOGIN: ") + outcome.text;
        showError(outcome.text, QString(), QJsonObject());
    }
    return outcome.resetDevice;
}
