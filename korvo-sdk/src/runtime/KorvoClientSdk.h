#pragma once

#include "runtime/KorvoLoginMode.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class KorvoApplication;
class KorvoClientSDKAbstractUI;
class KorvoClientSdkPrivate;
class KorvoDirectMessageOpener;
namespace KorvoCore {
class KorvoSession;
}

// The single object through which the user interface reaches the core. Its
// constructor fixes the start values, the command line, the environment of
// the process, the runtime and the application object; run() creates the
// private part and runs the event loop.
class KorvoClientSdk : public QObject
{
    Q_OBJECT
public:
    // The longest text a message or caption may have is one less.
    static constexpr int MaxMessageLength = 10000;

    struct StartValues
    {
        int clientType = 1;
        int environment = 3;
        quint64 editionFlags = 0x18;
        int versionNumber = 60760801;
        int secondVersionValue = 0;
        QString koaVersion;
        QString webUiVersion;
        QString webEngineVersion;
        QString webEnginePatchVersion;
    };

    // Creates the facade on the first call; later calls return it unchanged.
    static KorvoClientSdk *instance(const StartValues &values, int argc, char **argv);
    static KorvoClientSdk *instance();
    static void destroyInstance();
    // Runs the program with the user interface; the process's exit code.
    static int run(KorvoClientSdk *sdk, KorvoClientSDKAbstractUI *ui);

    ~KorvoClientSdk() override;

    KorvoClientSdkPrivate *privateImpl() const { return m_private; }
    KorvoApplication *application() const { return m_application.get(); }
    int applicationState() const;
    static QString applicationStateName(int state);
    bool isStarted() const { return m_started; }
    // The arguments handed to the application object.
    QStringList applicationArguments() const;

    // The signed-in session, or null while none is usable.
    KorvoCore::KorvoSession *session() const;

    // Conversation and message operations: false when their manager is
    // missing (logged), or when the input is refused.
    //
    // createDM: true once the creation started. A name without a local user
    // is first looked up at the server; the outcome comes from the one-to-one
    // manager's signals, or, for a name the server does not know, from the
    // opener's signalOpenFailed.
    bool createDM(KorvoCore::KorvoSession *session, const QString &member, int ttl, int bor);
    KorvoDirectMessageOpener *directMessageOpener();
    // sendText: false also for a conversation that is not known. The tag
    // comes back with the send's completion (signalOutboxSendComplete).
    bool sendText(const QString &vGroupID, const QString &msgText, const QJsonObject &msgMetaData,
                  const QString &userDataTag = QString());
    bool sendEditFileCaption(const QString &vGroupID, const QString &fileMsgID, const QString &newCaption);
    bool isConvoInTombstone(const QString &vgroupID);
    bool desktopShellEnabled() const { return true; }
    // Network configuration and open-access proxy
    void watchKOAConnection(bool connected);
    bool checkNetworkInfo(const QString &networkId, int version, bool flag);

public slots:
    void appLogin(const QString &username, const QString &password, const QString &code,
                  const QString &callerLabel, const QString &ssoAccessToken = QString(),
                  const QString &ssoRefreshToken = QString(), const QString &ssoIdToken = QString(),
                  bool isMigration = false);
    void appLogout(bool isclosing, KorvoLoginMode::Mode mode, int exitCode);
    void appUninstallDevice() {}
    void appQuit();
    // Network configuration and open-access proxy
    void appRefreshNetworkConfig();
    void appRetryKOAProxy();

signals:
    void signalOnlineFlag(bool online);
    void signalActiveSessionCreated();
    void signalChangePasswordCompleted(bool success, const QString &message, bool forceLogout);
    void signalClientSleepChanged(bool sleeping);
    void signalWakingUp();
    void signalKOAStartProxyOptionResult(const QJsonObject &result);
    void processRegistrationResult(const QJsonObject &result);
    void onboardingLoginResult(const QJsonObject &result);
    void onboardingAdminDeviceSuspendError(const QJsonObject &result);
    void registerEnterpriseInvalidAtoCode();
    void signalSessionExpiredReauthAttempt();
    void signalReauthCompleted();
    void signalSessionTimeoutUserSignedOut();

private:
    KorvoClientSdk(const StartValues &values, int argc, char **argv);
    void applyEnvironmentVariables();
    void initializeRuntime();
    void createApplication();
    void logStartupInformation();
    void applyEditionIcon();
    void onStartupTimer();
    void connectPrivate();
    bool refuseLongText(const QString &text, const char *refusal);

    StartValues m_values;
    std::vector<std::unique_ptr<char[]>> m_argumentStorage;
    std::vector<char *> m_argv; // null-terminated; the application object refers to it
    int m_argc = 0;
    std::unique_ptr<KorvoApplication> m_application;
    KorvoClientSdkPrivate *m_private = nullptr;
    KorvoDirectMessageOpener *m_opener = nullptr; // child, made on first use
    bool m_started = false;
};
