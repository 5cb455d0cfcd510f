#pragma once

#include "messageservice/KorvoMessageServiceTypes.h"
#include "messaging/KorvoConvoBackupResult.h"
#include "runtime/KorvoAutoUpdateState.h"
#include "runtime/KorvoLoginMode.h"
#include "runtime/KorvoSaasFlow.h"
#include "runtime/platform/KorvoScreenSaver.h"
#include "switchboard/KorvoSwitchboardTypes.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace KorvoCore {
class KorvoSession;
class KorvoLoginContext;
class KorvoRegisterUserContext;
class KorvoChangePasswordContext;
class KorvoRequestContext;
class KorvoTaskMaster;
class KorvoTerminateAccountContext;
class KorvoMessage;
class KorvoUser;
class KorvoUserProvisioningMgr;
} // namespace KorvoCore

class KorvoGetQuickResponsesContext;
class KorvoSelectedResend;

class KorvoApplication;
class KorvoClientSDKAbstractUI;
class KorvoKeyStorageWiring;
class KorvoNetworkServers;
class KorvoNetworkSettings;
class KorvoServerModel;
class KorvoSettings;
class KorvoGetNetworkConfigContext;
class KorvoRuntimeServerHost;
class KorvoDeviceSyncFlow;
namespace KorvoCore {
class ProxyStartContext;
}

// The private half of the client facade: one per process, on the GUI thread.
// It installs the key storage, runs the start-up once the event loop runs,
// reacts to the host sleeping and waking, keeps the session timers and tears
// the runtime down when the application quits. It reaches the user interface
// only through KorvoClientSDKAbstractUI.
//
// The login, logout, network-configuration and KOA machinery that shares
// this class arrives with its own work; its slots answer here as documented.
class KorvoClientSdkPrivate : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("signin/KorvoLoginContext.h")
    Q_MOC_INCLUDE("signin/KorvoRegisterUserContext.h")
    Q_MOC_INCLUDE("transport/KorvoRequestContext.h")
    Q_MOC_INCLUDE("session/KorvoSession.h")
public:
    enum KeyStorageMode { KeyStorageUndecided = 0, CachedKeysFound = 1, CachedKeysUnavailable = 2 };

    static KorvoClientSdkPrivate *instance(KorvoClientSDKAbstractUI *ui);
    static KorvoClientSdkPrivate *instance();
    static void destroyInstance();

    ~KorvoClientSdkPrivate() override;

    void connectApplication(KorvoApplication *application);
    void setSleepHandlerWindow(QObject *window);

    int applicationState() const { return m_applicationState; }
    void logStateTransition(int state);
    // The error display: a message box without buttons.
    void showError(const QString &text, const QString &detail, const QJsonObject &error);
    void showSystemSecurityDelay();
    // Switched by the sign-in while it runs: a slow keychain then warns.
    void setLoginInProgress(bool inProgress);
    void cleanupTemporaryFiles(bool force);
    KorvoKeyStorageWiring *keyStorageWiring() const { return m_keyStorage; }
    KorvoNetworkSettings *bootstrapSettings() const { return m_bootstrap.get(); }
    KorvoNetworkSettings *defaultBootstrapSettings() const { return m_bootstrapDefault.get(); }
    KorvoNetworkServers *serversSettings() const { return m_servers.get(); }

    // --- sign-in: login, session start and registration ---
    enum SessionUnavailableSource { Probe = 0, Login = 1 };
    static QString applicationStateName(int state);
    bool autoLogin();
    bool checkLogin();
    bool isReloginDue() const;
    void scheduleRelogin(int seconds);
    bool canRelogin() const;
    void loginReceiptProcessActions(KorvoCore::KorvoLoginContext *ls);
    void showSessionDataUnavailable(SessionUnavailableSource source);
    void startNetworkConfig(KorvoCore::KorvoLoginContext *ls);
    // The login reply's steps: policy and preferences it sets, the single
    // sign-on checks (true when they ended the login), the server's fallback key.
    void applyLoginReceiptPolicy(KorvoCore::KorvoLoginContext *ls);
    bool ssoChecksEndLogin(KorvoCore::KorvoLoginContext *ls);
    void applySignedInPreferences(KorvoCore::KorvoLoginContext *ls);
    void checkServerFallbackKey(KorvoCore::KorvoLoginContext *ls);
    qint64 fallbackKeyId() const { return m_fallbackKeyId; }
    void watchLoginRequest(KorvoCore::KorvoLoginContext *context);
    void activateSession();
    void restoreContactsAndConversations();
    void finishRestore();
    void completeLogin();
    void sessionStarted();
    void registrationResult(KorvoCore::KorvoRequestContext *c, bool isSSO, int attemptsLeft, bool isNewAccount,
                            bool deviceSyncAfterRegistration);
    // --- session end, relogin, resets and suspensions ---
    void appLogout(bool isclosing, KorvoLoginMode::Mode mode, const QString &message);
    void closeSession();
    void closeSessionLater();
    void suspendSignalProcessing(bool isclosing);
    void finishLogout(bool isclosing);
    // The logout's badge refresh: zero once no session is left to count.
    void clearUnreadBadge();
    // After a logout of an enterprise client that spreads its sign-ins.
    void switchToRandomServer();
    // Step of the device reset: the client metrics interface starts afresh.
    void resetClientMetrics();
    void resetAccountAndLogin(const QString &userid, const QString &pass);
    void settingsReloginDone(KorvoCore::KorvoLoginContext *ls);
    bool handleFailedLogin(const QString &errorText, int attemptsLeft);
    void onSessionExpired();
    void onReauthCompleted();
    // The seconds clock of the login supervision (Unix time unless a test sets one).
    qint64 now() const;
    void setClockForTest(std::function<qint64()> clock);
    // The change-password request's completion; connected by member pointer,
    // so the request's type need not be known to the meta-object system here.
    void slotChangePasswordDone(KorvoCore::KorvoChangePasswordContext *c);

public slots:
    void appLogin(const QString &username, const QString &password, const QString &code,
                  const QString &callerLabel, const QString &ssoAccessToken = QString(),
                  const QString &ssoRefreshToken = QString(), const QString &ssoIdToken = QString(),
                  bool isMigration = false);
    void appLogout(bool isclosing, KorvoLoginMode::Mode mode, int exitCode);
    void appRaise();
    void appQuit();
    void appUninstallDevice() {}
    // sign-in
    void slotLoginDone(KorvoCore::KorvoLoginContext *ls);
    void appMessageServiceLoginSyncComplete(KorvoCore::KorvoSession *session, double messagesPerSecond = 0.0);
    void appMessageServiceState(KorvoCore::KorvoServiceState state, KorvoStatusReason reason);
    // registration and password change
    void appChangePasswordStart(const QString &oldPwd, const QString &newPwd);
    void slotChangePWRegCheckDone(KorvoCore::KorvoRegisterUserContext *c);
    void appRegisterEnterprise(const QString &userId, const QString &password, const QString &transactionid,
                               bool newUser, bool sync, bool isRekey, const QString &atoCode);
    void appRegisterOnPrem(const QString &username, const QString &password, const QString &newPassword,
                           const QString &salt, const QString &transactionid, bool newUser, bool sync);
    void slotRegistrationDone(KorvoCore::KorvoRegisterUserContext *c);
    void appSSORegistrationComplete(KorvoCore::KorvoRequestContext *c, bool newAccount);
    // relogin, session end, resets and suspensions
    bool slotReloginStart();
    void slotReloginDone(KorvoCore::KorvoLoginContext *ls);
    void appAdminSettingsUpdate(uint delay);
    void appSetSuspendError();
    void slotCloseSession();
    void appResetAccount(bool resetUI = true);
    void appResetDevice();
    void appAbortAndResetDevice();
    void slotResetAccountAndLogin(const QString &userid, const QString &pass);
    void appAdminDeviceSuspend();
    void appAdminUserSuspend(KorvoCore::SBSessionError code, const QString &reason);
    void slotSuspendCurrentDevice();
    void appSwitchboardServiceState(KorvoCore::KorvoServiceState state, KorvoCore::SBSessionStatus sessionStatus,
                                    const QString &text, qlonglong flowCtlSeqNum);
    // After the sync at log-in: the room status and recovery request at once
    // on a first log-in, otherwise 5 s later for the signed-in session only.
    void scheduleRoomStatusAndRecovery(bool firstLogin);
    bool submitRoomStatusAndRecovery(int recoveryWindowSecs);

private slots:
    void slotAppStartup();
    void slotFinishInit(bool doHealthCheck, bool forceKOA, bool restartServices, bool proxyStarted,
                        const QString &proxyStatusText);
    void emitKeyStorageHealthHeartbeatIfDue();
    void slotAppQuit();
    void slotStatusTimerExecute();
    void slotHousekeepingTimerExecute(qlonglong currentTime);
    void slotClientSleepHandler(bool isSleep);

signals:
    void signalWakingUp();
    void signalChangePasswordCompleted(bool success, const QString &message, bool forceLogout);
    void signalPasswordChangeReceived();
    void signalOnlineFlag(bool online);
    void signalUserListUpdated();
    void signalActiveSessionCreated();
    void signalClientSleepChanged(bool sleeping);
    void onboardingLoginResult(const QJsonObject &result);
    void onboardingAdminDeviceSuspendError(const QJsonObject &result);
    void processRegistrationResult(const QJsonObject &result);
    void registerEnterpriseInvalidAtoCode();
    void signalKOAStartProxyOptionResult(const QJsonObject &result);

private:
    explicit KorvoClientSdkPrivate(KorvoClientSDKAbstractUI *ui);
    void startupWindows();
    // What ends with a session whatever its road out (log-out or quit):
    // the settings key held in memory is wiped.
    void endSession();
    KorvoClientSDKAbstractUI *ui() const;
    // sign-in helpers
    static QString storedProxyUserName();
    void submitLogin(KorvoCore::KorvoLoginContext *context);
    void cacheLoginKeys(KorvoCore::KorvoLoginContext *ls);
    // The login-status event, queued first for every login reply and for a
    // refused registration.
    void queueLoginMetric(const KorvoCore::KorvoRequestContext *ls, bool succeeded);
    void loginSucceeded(KorvoCore::KorvoLoginContext *ls);
    void loginFailed(KorvoCore::KorvoLoginContext *ls);
    void loginLostConnectivity(KorvoCore::KorvoLoginContext *ls);
    void loginFailedWithResult(KorvoCore::KorvoLoginContext *ls);
    bool registrationFailed(KorvoCore::KorvoRequestContext *c, bool isSSO, int attemptsLeft);
    void finishNetworkConfig();
    void loadDatabase();
    void connectSwitchboard();
    void watchMessageService();

    // Network configuration and open-access proxy
    // (the network configuration after each login, the KOA proxy's start,
    // retries, registration swaps and failure dialog)
public:
    KorvoServerModel *serverModel();
    void fetchNetworkConfig(const QString &securityGroupId, int modifyTime, bool configureBot);
    void onNetworkConfigReceived(KorvoGetNetworkConfigContext *context, bool configureBot);
    bool applyNetworkConfig(const QStringList &hosts, const QStringList &voiceVideoHosts,
                            const QStringList &certificates, const QString &securityGroupId, int modifyTime,
                            int proxyConfigTime, const QString &proxyConfig, int expectedVendorId);
    void applyDefaultNetworkConfig(const QString &securityGroupId, int modifyTime);
    void updateKOAProxyConfig(int proxyConfigTime, const QString &proxyConfig, int expectedVendorId);
    void applyEnterpriseProxyConfig(int modifyTime, const QString &proxyConfig);
    bool checkNetworkInfo(const QString &networkId, int version, bool flag);
    void refreshSettings();
    // Whether KOA is wanted: "enableProxy" on or forced by the administrator.
    bool isKoaWanted() const;
    void startKOAProxyForReceiver(bool doHealthCheck, bool forceKOA, bool restartServices, QObject *receiver,
                                  const char *receiverSlot, bool showNotice);
    bool startKOAProxy(bool doHealthCheck, bool forceKOA, QObject *receiver, const char *receiverSlot,
                       bool restartServices, QString *status);
    void onKOAProxyStartCompleted(KorvoCore::ProxyStartContext *context, bool restartServices, bool doHealthCheck,
                                  const QString &config, bool forceKOA);
    void retryKOAProxy(bool forceKOA, bool afterRefetch);
    void onKOARetryCompleted(KorvoCore::ProxyStartContext *context);
    void stopKOAProxy(bool refresh);
    void restartMessageServices(bool flag);
    void showKOAStartError(bool doHealthCheck, bool forceKOA, bool restartServices, const QString &proxyStatusText,
                           QObject *receiver, const char *receiverSlot, bool enterpriseMode);
    void koaErrorEvent(int code, const QString &text);
    void watchKOAConnection(bool connected);
    bool koaHousekeeping();
    // The delay before the next retry after a failed one (grows to a cap).
    int koaRetryDelayMs() const { return m_koaRetryDelayMs; }
    static constexpr int koaFirstRetryDelayMs = 5000;
    static constexpr int koaMaxRetryDelayMs = 300000;
    static constexpr int koaReconnectDelayMs = 30000;
    static constexpr int koaRefetchWindowSeconds = 3600;
    static constexpr int koaRefetchLimit = 9;
    bool koaRefetchRetryPending() const { return m_koaRefetchRetry.isActive(); }
    QTimer *koaReconnectTimer() const { return m_koaReconnectTimer; }
    bool lastKoaRetrySucceeded() const { return m_lastKoaRetrySucceeded; }
    // Test seams: the dashboard's server-connected flag read by the watchdog.
    void setServerConnectedQuery(std::function<bool()> query) { m_serverConnected = std::move(query); }
    // Forgets the process-wide refetch window and housekeeping tick.
    static void resetKoaCounters();
    bool koaRetryScheduled() const { return m_koaRetryTimer.isActive(); }
    int koaRefetchRetryDelayMs() const { return m_koaRefetchRetry.isActive() ? m_koaRefetchRetry.interval() : -1; }
    // Test seam: what runs a new proxy start (by default it opens the tunnel).
    void setProxyStarterForTest(std::function<void(KorvoCore::ProxyStartContext *)> starter)
    {
        m_proxyStarter = std::move(starter);
    }

public slots:
    void appRefreshNetworkConfig();
    void slotFinishNetworkConfig(bool doHealthCheck, bool forceKOA, bool restartServices, bool proxyStarted,
                                 const QString &proxyStatusText);
    void slotRefreshSettings();
    void appKOAStartProxyOption(bool doHealthCheck, bool forceKOA, bool restartServices, QObject *proxySignalReceiver,
                                const char *proxySignalReceiverSlot);
    void appKOAResetOrContinueOption(bool forceKOA);
    void appRetryKOAProxy();
    void fetchKOARegInfo();

private:
    // Start-up: the refresh and refetch orders connected, then the proxy
    // started before the program goes on when KOA is wanted.
    void startKoaAtStartup();
    void connectServerModel();
    // Sleep stops a wanted proxy; waking retries it.
    void koaSleepChanged(bool isSleep);
    // A start-up whose proxy did not start with KOA wanted: the failure
    // dialog instead of going on (true when shown).
    bool koaStartupFailed(bool doHealthCheck, bool forceKOA, bool restartServices, bool proxyStarted,
                          const QString &proxyStatusText);
    // The first configuration after start-up or logout goes on with the
    // device sync and the database load.
    void continueFirstNetworkConfig();
    // Empties both registration records and forgets the vendor identifiers.
    void clearKoaRegistrations();
    void reportToReceiver(QObject *receiver, const char *receiverSlot, bool doHealthCheck, bool forceKOA,
                          bool restartServices, bool proxyStarted, const QString &statusText);
    void fetchSecondaryRegistration(bool duringRetry);
    void scheduleKoaRetry(int delayMs);
    void onKoaReconnectTimeout();
    void showKoaInfoBox(const QString &text, const QString &errorCode);
    bool koaForcedByServer() const;
    QString koaProxyConfig() const;
    KorvoRuntimeServerHost *m_serverHost = nullptr; // child, made with the model
    KorvoServerModel *m_serverModel = nullptr;      // child, made on first use
    bool m_koaNoticeSuppressed = true;
    // Set while the host suspends (the power events' filter); no retry then.
    bool m_hostSuspended = false;
    QTimer *m_koaReconnectTimer = nullptr; // child, made on first use
    // The delayed room status and recovery request after a session sync: a
    // child made on first use, and the session it was armed for.
    QTimer *m_roomStatusTimer = nullptr;
    QPointer<KorvoCore::KorvoSession> m_roomStatusSession;
    bool m_koaReconnectTried = false;
    bool m_lastKoaRetrySucceeded = true;
    int m_koaRetryDelayMs = koaFirstRetryDelayMs;
    QTimer m_koaRetryTimer;
    QTimer m_koaRefetchRetry;
    std::function<bool()> m_serverConnected;
    std::function<void(KorvoCore::ProxyStartContext *)> m_proxyStarter;
    void runProxyStart(KorvoCore::ProxyStartContext *context);
    friend class tst_KorvoNetworkConfigKoa;
    friend class tst_KorvoSessionEnd;
    // End of network configuration and open-access proxy

    friend class KorvoClientSdk;

    QPointer<KorvoClientSDKAbstractUI> m_ui;
    int m_applicationState = 0;
    KorvoApplication *m_application = nullptr;
    KorvoKeyStorageWiring *m_keyStorage = nullptr; // child
    int m_keyStorageMode = KeyStorageUndecided;
    std::unique_ptr<KorvoNetworkSettings> m_bootstrapDefault;
    std::unique_ptr<KorvoNetworkSettings> m_bootstrap;
    std::unique_ptr<KorvoNetworkServers> m_servers;
    KorvoScreenSaver m_screenSaver;
    QTimer m_statusTimer;
    QTimer m_housekeepingTimer;
    QElapsedTimer m_cleanupClock;
    qint64 m_lastPreviewCleanup = -1;
    bool m_quitDone = false;

    // --- sign-in state (login, session start, registration) ---
    QPointer<KorvoCore::KorvoSession> m_activeSession;
    bool m_loggedIn = false;
    qint64 m_lastLoginTime = 0;
    quint64 m_reloginFailureCount = 0;
    bool m_suspendErrorPending = false;
    bool m_loggingOut = false;
    bool m_otpRequested = false;
    int m_contactBackupVersion = -1;
    bool m_reauthPending = false;
    bool m_hostResumed = false;
    qint64 m_fallbackKeyId = 0;
    bool m_passwordChangedElsewhere = false;
    bool m_networkConfigChanged = false;
    bool m_serverSwitchPending = false;
    bool m_isNewAccount = false;
    bool m_registrationFlag = false;
    bool m_deviceSyncAfterRegistration = false;
    qint64 m_nonSsoSyncTransactionId = 0;
    std::function<qint64()> m_clock;
    std::unique_ptr<KorvoCore::KorvoTaskMaster> m_taskMaster;
    // --- session end ---
    bool m_initialNetworkConfigPending = true;
    bool m_firstSwitchboardConnection = true;
    bool m_nonSsoDeviceSyncRunning = false;

    // Services and policy
    Q_MOC_INCLUDE("messaging/KorvoUser.h")
public:
    // Where a resend of selected messages goes (the edit manager's resend by
    // conversation and ids); not owned. None: a resend does nothing.
    void setSelectedResend(KorvoSelectedResend *resend) { m_selectedResend = resend; }
    // Fetches the network's quick responses; the reply goes to quickResponsesDone.
    void requestQuickResponses();
    // The badge, and with notify a desktop notification for the message
    // (null: a count of unread messages). Nothing without an active session.
    void showMessageNotification(bool notify, KorvoCore::KorvoMessage *message);
    void setNotificationConvo(const QString &convoId) { m_lastNotifiedConvoId = convoId; }
    QString lastNotifiedConvoId() const { return m_lastNotifiedConvoId; }
    qint64 lastNotificationTime() const { return m_lastNotificationTime; }
    // The compliance bot the network configuration names, handed to the
    // environment manager once at the next applyDataRetentionBotConfig.
    void setPendingComplianceBot(const QString &name, const QString &userName, const QString &key, bool enabled,
                                 bool save, const QString &networkId);
    void applyDataRetentionBotConfig();
    const KorvoAutoUpdateState &autoUpdateState() const { return m_autoUpdate; }
    void clearMonitorWindow();
    void showMonitorWindow();
    void resetForSSORegistration(const QString &value);
    // Hands the deployment's map-tiles key (the main settings' "mapsApiKey",
    // empty by default) to the environment manager, which starts a session.
    void applyMapsApiKey();

public slots:
    void appApplyMessageTTLSettings();
    void appResendSelectedMessagesSlot(bool isRoomMsg, const QString &convoId, const QVariant &msgIds);
    void appSSOTerminateAccount(const QString &accessToken, const QString &refreshToken, const QString &idToken);
    void appGuestAccountTerminationSurveyCompleted();
    void appShowTrayMsg(const QString &msg, const QString &productName, bool playSound);
    void slotTrayMessageClicked();
    void autoUpdate_check();
    void autoUpdate_forceUpdate(const QString &msg);
    void autoUpdate_quit();
    // Profile downloads and status refreshes the contact manager asks for.
    void slotGetProfile(KorvoCore::KorvoUser *user);
    void slotGetProfiles(const QList<KorvoCore::KorvoUser *> &users, bool needsBackup);
    void slotGetUserStatus(const QList<KorvoCore::KorvoUser *> &users);

public:
    // Completions, connected by member pointer (the request types stay
    // unknown to the meta-object system here); each releases the context.
    void slotTerminateAccountDone(KorvoCore::KorvoTerminateAccountContext *context);
    void quickResponsesDone(KorvoGetQuickResponsesContext *context);

private:
    void clearTerminationTokens();
    void submitProfileJob(const QList<KorvoCore::KorvoUser *> &users, bool needsBackup);

    KorvoSelectedResend *m_selectedResend = nullptr;
    // The single-sign-on tokens held from the termination request until the
    // termination ends; memory only.
    QString m_terminationAccessToken;
    QString m_terminationRefreshToken;
    QString m_terminationIdToken;
    QString m_lastNotifiedConvoId;
    qint64 m_lastNotificationTime = 0;
    struct PendingComplianceBot
    {
        QString name, userName, key, networkId;
        bool enabled = false, save = false;
    };
    bool m_complianceBotPending = false;
    PendingComplianceBot m_complianceBot;
    KorvoAutoUpdateState m_autoUpdate;
    // end of Services and policy

    // Onboarding
public:
    // The provisioning of new users (made on first use, a child of this
    // object); an on-premises sign-in with a network token starts there.
    KorvoCore::KorvoUserProvisioningMgr *userProvisioningMgr();

private:
    void registerProvisionedUser(const QString &username, const QString &password, const QString &newPassword,
                                 const QString &salt, const QString &transactionid, bool newUser, bool sync);
    KorvoCore::KorvoUserProvisioningMgr *m_userProvisioning = nullptr;
    // end of Onboarding

    // Device linking
public:
    // The flow of both sides of a device link (made on first use, a child).
    KorvoDeviceSyncFlow *deviceSyncFlow();
    // The device-add display: the new device's key shown for the existing
    // device to scan.
    void showDeviceAddRequest(const QString &devAuthKey, bool sso);
    // The switchboard log-in and the periodic timers, after a device backup
    // had taken the link down.
    void resumeOnlineServices();
    // A new device of this account announced at login, waiting for its keys.
    bool pendingDeviceAdd() const { return m_pendingDeviceAdd; }
    QByteArray pendingDeviceAddKey() const { return m_pendingDeviceAddKey; }
    // A received backup waits to be restored, or is being restored.
    bool deviceSyncPending() const;

private:
    // Step of the first network configuration: starts the device sync of a
    // password account registered as a new device; true when it started.
    bool startNonSsoDeviceSync();
    void nonSsoDeviceSyncEnded();
    void nonSsoDeviceSyncAborted(bool isCleanup);
    // Start-up: a restore or a device sync that did not finish resets the
    // device (the restore's once with a message).
    void resetInterruptedDeviceSync(KorvoSettings *settings);
    void resetInterruptedDevice(KorvoSettings *settings);
    void keepPendingDeviceAdd(const KorvoCore::KorvoLoginContext *ls);
    // At STARTED: the pending device-add request to the UI, or none shown.
    void handOverDeviceAddRequest();
    // A received backup that could not be restored: the device is reset.
    void deviceRestoreFailed(int errorCode, const QString &errorText);
    // A received backup restored: its record completed, logged and reported.
    void deviceRestoreFinished();
    KorvoDeviceSyncFlow *m_deviceSyncFlow = nullptr; // child, made on first use
    // The restore's figures while a received backup is restored.
    std::unique_ptr<KorvoCore::KorvoConvoBackupResult> m_restoreResult;
    bool m_pendingDeviceAdd = false;
    bool m_pendingDeviceAddBackup = false;
    QByteArray m_pendingDeviceAddKey;
    friend class tst_KorvoPrivateDeviceSync;
    // end of Device linking

    // Hosted network
public:
    // The hosted-network flags of the signed-in user, refreshed by every
    // successful login reply.
    KorvoSaasFlow *saasFlow() { return &m_saasFlow; }

private:
    void copyHostedNetworkFlags(const KorvoCore::KorvoLoginContext *ls);
    // Declared after m_ui, which it is given.
    KorvoSaasFlow m_saasFlow{this, ui()};
    // end of Hosted network
};
