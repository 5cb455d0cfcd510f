#include "runtime/KorvoClientSdkPrivate.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBFilesTable.h"
#include "environment/EnvironmentMgr.h"
#include "keystorage/KorvoKeyStorage.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoDeviceAddWiring.h"
#include "runtime/KorvoKeyStorageWiring.h"
#include "runtime/KorvoRuntimeContacts.h"
#include "runtime/KorvoRuntimeSelectedResend.h"
#include "runtime/KorvoLoggerWiring.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoNotificationWiring.h"
#include "runtime/KorvoSessionEndWiring.h"
#include "runtime/KorvoStartOptions.h"
#include "runtime/KorvoSystemTime.h"
#include "runtime/platform/KorvoApplication.h"
#include "runtime/platform/KorvoHostSleep.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoTaskMaster.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QThread>

#include <cstdlib>

namespace {

QPointer<KorvoClientSdkPrivate> g_private;

} // namespace

KorvoClientSdkPrivate *KorvoClientSdkPrivate::instance(KorvoClientSDKAbstractUI *ui)
{
    if (!g_private)
        g_private = new KorvoClientSdkPrivate(ui); // deleted by destroyInstance()
    return g_private.data();
}

KorvoClientSdkPrivate *KorvoClientSdkPrivate::instance()
{
    return g_private.data();
}

void KorvoClientSdkPrivate::destroyInstance()
{
    if (g_private)
        g_private->deleteLater();
    g_private.clear();
}

KorvoClientSdkPrivate::KorvoClientSdkPrivate(KorvoClientSDKAbstractUI *ui) : m_ui(ui)
{
    if (!ui)
        qFatal("KorvoClientSdkPrivate: Invalid Client SDK UI interface.");

    m_keyStorage = new KorvoKeyStorageWiring(nullptr, nullptr, {}, this);
    m_keyStorage->install(KorvoAppContext::dataDirectory(), KorvoStartOptions::current().keychainDisabled);
    connect(m_keyStorage, &KorvoKeyStorageWiring::systemSecurityDelay, this,
            &KorvoClientSdkPrivate::showSystemSecurityDelay);
    connect(m_keyStorage, &KorvoKeyStorageWiring::dismissWarning, ui,
            &KorvoClientSDKAbstractUI::appUI_hideNewMessageBox);

    m_bootstrapDefault = std::make_unique<KorvoNetworkSettings>(QStringLiteral("bootstrap.default"));
    m_bootstrap = std::make_unique<KorvoNetworkSettings>(QStringLiteral("bootstrap"));
    m_servers = std::make_unique<KorvoNetworkServers>();
    KorvoCore::KorvoRuntime::setPrivateServerListStore(m_servers.get());
}

KorvoClientSdkPrivate::~KorvoClientSdkPrivate()
{
    m_taskMaster.reset();
    KorvoCore::KorvoRuntime::setPrivateServerListStore(nullptr);
    delete m_keyStorage; // its connections go before the key storage does
    m_keyStorage = nullptr;
    if (KorvoKeyStorage::instance())
        KorvoKeyStorage::setInstance(nullptr);
    releaseSettingsStore();
}

KorvoClientSDKAbstractUI *KorvoClientSdkPrivate::ui() const
{
    return m_ui.data();
}

void KorvoClientSdkPrivate::connectApplication(KorvoApplication *application)
{
    m_application = application;
    if (application && ui()) {
        connect(application, &KorvoApplication::instanceStarted, ui(),
                &KorvoClientSDKAbstractUI::slotRaiseMainWindowOnStart);
    }
}

void KorvoClientSdkPrivate::setSleepHandlerWindow(QObject *window)
{
    if (!window)
        return;
    connect(&KorvoHostSleep::instance(), &KorvoHostSleep::signalPowerEvent, this,
            &KorvoClientSdkPrivate::slotClientSleepHandler, Qt::QueuedConnection);
}

void KorvoClientSdkPrivate::logStateTransition(int state)
{
    if (state == m_applicationState)
        return;
    m_applicationState = state;
    const QString name = KorvoApplicationState::name(state);
    if (ui())
        ui()->appUI_setCrashReportClientState(QStringLiteral("client.state"), name);
    qInfo().noquote() << "APPLICATION STATE TRANSITION: " + name;
}

void KorvoClientSdkPrivate::showError(const QString &text, const QString &detail, const QJsonObject &error)
{
    if (ui())
        ui()->appUI_showMessageBox(text, detail, QStringList(), {}, false, error);
}

void KorvoClientSdkPrivate::showSystemSecurityDelay()
{
    if (!ui())
        return;
    ui()->appUI_showMessageBox(
        tr("Login is taking longer than expected while waiting for your system's security service "
           "to respond.\n\nPlease wait up to one minute.\nIf the app remains unresponsive, restart Korvo."),
        tr("System Security Delay"), {tr("OK")}, {}, false, QJsonObject());
}

void KorvoClientSdkPrivate::setLoginInProgress(bool inProgress)
{
    m_keyStorage->setLoginInProgress(inProgress);
}

void KorvoClientSdkPrivate::appRaise()
{
    if (ui())
        ui()->slotRaise();
}

// ---------------------------------------------------------------------------
// Start-up

void KorvoClientSdkPrivate::slotAppStartup()
{
    KorvoCore::KorvoRuntime::benchmarkBoot(false);
    KorvoCore::KorvoRuntime::benchmarkInitialize(true);
    qDebug() << "KorvoClientSdkPrivate::onStartup(), enter";
    KorvoLoggerWiring::startOrDiscard();
    KorvoLoggerWiring::connectSettings(KorvoClientSettings::instance());
    QThread::currentThread()->setObjectName(QStringLiteral("KorvoClientSdkPrivate"));

    KorvoSettings *settings = KorvoSettings::instance();
    std::shared_ptr<EnvironmentMgr> environment = KorvoCore::KorvoRuntime::environmentMgr();
    if (environment) {
        environment->setForceDeviceLockout(KorvoSettings::forceDeviceLockout(settings));
        const int retries = environment->forceDeviceLockout().toInt();
        if (retries == 0)
            qInfo() << "DEVICE LOGIN: Forced Device Lockout is disabled.";
        else
            qInfo() << "DEVICE LOGIN: Forced Device Lockout set to " << retries << " retries.";
        connect(environment.get(), &EnvironmentMgr::signalForceDeviceLockout, this, [] {
            if (std::shared_ptr<EnvironmentMgr> env = KorvoCore::KorvoRuntime::environmentMgr())
                KorvoSettings::setForceDeviceLockout(KorvoSettings::instance(),
                                                     env->forceDeviceLockout().toInt());
        });
    }
    // The main store's start-up step: the remembered password for automatic
    // login, and the policy's re-authentication switch followed from now on.
    applyStartupSettings(settings, true);
    startupWindows();

    m_statusTimer.setTimerType(Qt::PreciseTimer);
    m_statusTimer.setInterval(960);
    connect(&m_statusTimer, &QTimer::timeout, this, &KorvoClientSdkPrivate::slotStatusTimerExecute,
            Qt::UniqueConnection);
    m_housekeepingTimer.setTimerType(Qt::PreciseTimer);
    m_housekeepingTimer.setInterval(15000);
    connect(&m_housekeepingTimer, &QTimer::timeout, this,
            [this] { slotHousekeepingTimerExecute(currentUnixTime()); });

    cleanupTemporaryFiles(true);
    resetInterruptedDeviceSync(settings);
    // The edition decides whether out-of-session requests trust the built-in
    // server keys or only those of the stored network configuration.
    KorvoCore::KorvoServerAPI::setClientEdition(KorvoCore::KorvoRuntime::clientType(), false);
    if (environment && environment->loadNetworkConfigFromSettings(m_bootstrap.get()))
        KorvoCore::KorvoRuntime::taskServiceResetNetwork();

    // The switchboard's session orders, the policy's session expiry and the
    // facade's re-authentication result reach the session-end operations.
    KorvoSessionEndWiring::connectPrivatePart(this);
    // A new device of the account announced by the switchboard reaches the screens.
    KorvoDeviceAddWiring::connectUi(KorvoCore::KorvoRuntime::switchboardService(), ui());
    // Received messages the notification manager picks become notifications.
    KorvoNotificationWiring::connectPrivatePart(this);
    // The messages the user picks for a resend go through the message service.
    setSelectedResend(KorvoRuntimeSelectedResend::shared());

    KorvoCore::KorvoRuntime::benchmarkInitialize(false);
    KorvoCore::KorvoRuntime::benchmarkPreLogin(true);
    startKoaAtStartup();
}

void KorvoClientSdkPrivate::startupWindows()
{
    if (!ui())
        return;
    ui()->appUI_initUI();
    ui()->appUI_loadMainWindow(true);
    ui()->appUI_configureSleepHandler();
}

void KorvoClientSdkPrivate::slotFinishInit(bool doHealthCheck, bool forceKOA, bool restartServices,
                                           bool proxyStarted, const QString &proxyStatusText)
{
    if (m_applicationState == KorvoApplicationState::LOGOUT
        || m_applicationState == KorvoApplicationState::QUIT || !ui())
        return;
    ui()->appUI_hidePopupMessageBox();
    if (koaStartupFailed(doHealthCheck, forceKOA, restartServices, proxyStarted, proxyStatusText))
        return;
    logStateTransition(KorvoApplicationState::INITIALIZED);
    if (ui()->appUI_analyticsManager())
        qInfo() << (ui()->appUI_initAnalytics() ? "Analytics started successfully." : "Analytics start failed!");
    const bool crashReporting = !(KorvoStartValues::clientType() == 2 && KorvoStartValues::isProduction())
        && ui()->initBugTrackers();
    qInfo() << (crashReporting ? "Crash reporting started" : "Crash reporting disabled");
    if (KorvoStartOptions::current().headless)
        return;
    autoLogin();
}

void KorvoClientSdkPrivate::emitKeyStorageHealthHeartbeatIfDue()
{
    m_keyStorage->emitHeartbeatIfDue();
}

void KorvoClientSdkPrivate::slotAppQuit()
{
    if (m_quitDone)
        return;
    m_quitDone = true;
    m_statusTimer.stop();
    m_housekeepingTimer.stop();
    if (ui())
        ui()->appUI_releaseCallWindow();
    endSession();
    qInfo() << "MAIN SHUTDOWN: cleanup started (runtime and resources)";
    KorvoCore::KorvoRuntime::shutdownInstance();
    // Every service that used the database has stopped: closing it hands the
    // cached records to the reaper and leaves no connection for the exit.
    KorvoDBAdapter::closeDB();
    qInfo() << "MAIN SHUTDOWN: cleanup complete.";
    KorvoLoggerWiring::stop();
}

void KorvoClientSdkPrivate::slotHousekeepingTimerExecute(qlonglong)
{
    koaHousekeeping();
    if (m_applicationState == KorvoApplicationState::STARTED) {
        const int presence = m_screenSaver.refresh();
        Q_UNUSED(presence); // the private part forwards no presence
        KorvoRuntimeContacts::housekeeping();
    }
}

void KorvoClientSdkPrivate::slotClientSleepHandler(bool isSleep)
{
    if (isSleep) {
        if (m_applicationState != KorvoApplicationState::SLEEP) {
            logStateTransition(KorvoApplicationState::SLEEP);
            KorvoCore::KorvoRuntime::switchboardLogout(0);
            koaSleepChanged(true);
        }
    } else if (m_applicationState != KorvoApplicationState::WAKE) {
        logStateTransition(KorvoApplicationState::WAKE);
        koaSleepChanged(false);
        // Requests that arrive while the client catches up wait for the end
        // of the log-in download.
        KorvoCore::KorvoRuntime::queueRoomRecoveryRequests();
        KorvoCore::KorvoRuntime::taskServiceResetNetwork();
        KorvoCore::KorvoRuntime::messageServiceResetNetwork();
    }
    emit signalClientSleepChanged(isSleep);
}

void KorvoClientSdkPrivate::cleanupTemporaryFiles(bool force)
{
    if (!m_cleanupClock.isValid())
        m_cleanupClock.start();
    if (m_lastPreviewCleanup < 0) {
        KorvoAppContext::cleanupFiles(KorvoAppContext::tempDir(), {QStringLiteral("*")}, false, 2);
        KorvoAppContext::cleanupFiles(KorvoAppContext::attachmentsDir(), {QStringLiteral("*_tmp")}, false, 2);
    }
    if (!force && m_lastPreviewCleanup >= 0 && m_cleanupClock.elapsed() - m_lastPreviewCleanup <= 60000)
        return;
    KorvoAppContext::cleanupFiles(KorvoAppContext::previewDir(), {QStringLiteral("Preview*")}, true,
                                  force ? 0 : 3600);
    // The pending-deletion list lives in the account database; it is read
    // only while that is open.
    if (ui()) {
        if (force)
            ui()->appUI_clearImageCache();
        else
            ui()->appUI_pruneImageCache();
    }
    m_lastPreviewCleanup = m_cleanupClock.elapsed();
}
