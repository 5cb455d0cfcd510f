#pragma once

#include "runtime/KorvoLoginMode.h"
#include "runtime/platform/KorvoScreenSaver.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class KorvoApplication;
class KorvoClientSDKAbstractUI;
class KorvoKeyStorageWiring;
class KorvoNetworkServers;
class KorvoNetworkSettings;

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

public slots:
    void appLogin(const QString &username, const QString &password, const QString &code,
                  const QString &callerLabel, const QString &ssoAccessToken = QString(),
                  const QString &ssoRefreshToken = QString(), const QString &ssoIdToken = QString(),
                  bool isMigration = false);
    void appLogout(bool isclosing, KorvoLoginMode::Mode mode, int exitCode);
    void appRaise();
    void appQuit();
    void appUninstallDevice() {}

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
};
