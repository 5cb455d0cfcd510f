#pragma once

#include "runtime/KorvoBenchmarks.h"
#include "runtime/KorvoEvent.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class EnvironmentAccount;
class EnvironmentMgr;
// Global, as the telemetry floor declares it.
class KorvoClientMetricsMgr;
class KorvoAppClockWorker;
class KorvoDeepLinkHandler;
class KorvoNetworkServers;
class RegionMgr;
class QSettings;

// Services and managers of the floors above the runtime's reach today; each
// fills its slot when it lands. Until then the slot is empty and every
// forwarding operation answers its fallback.
class KorvoShredderService;
class KorvoFileTransferService;
class KorvoDirSearchService;
class KorvoMetricService;
class KorvoMessageResendMgr;
struct FileInfo;
namespace KorvoCore {
class KorvoDatabaseService;
class KorvoMessageService;
struct KorvoDeviceSyncList;
class KorvoSendContext;
class KorvoMockService;
class KorvoSwitchboardHost;
class KorvoSwitchboardService;
class KorvoRequestContext;
class KorvoJobContext;
class KorvoTaskService;
class KorvoSession;
class KorvoConvo;
class KorvoInbox;
class KorvoOutbox;
class KorvoValidationContext;
class KorvoGuardMgr;
class KorvoSecureRoomMgr;
class KorvoOneToOneMgr;
class KorvoTypingIndicatorMgr;
class KorvoKeyVerificationMgr;
class KorvoLocationMgr;
class KorvoEditMgr;
class KorvoUserStatusRefreshMgr;
class KorvoAudioVideoControlMgr;
class KorvoKOAVendor;
class KoaRegistrationHost;
class KorvoReadReceiptMgr;
class KorvoLinkPreviewMgr;
class KorvoNotificationMgr;
class KorvoRunTimeThread;
} // namespace KorvoCore

namespace KorvoCore {

// The process-wide runtime: creates, owns and shuts down every core service
// and manager, and is the one place where the floors are wired together.
// Everything is reached through static operations, from any thread.
//
// Member accessors return the member or null. Forwarding operations first
// require an initialised runtime and an existing target; otherwise they do
// nothing and answer false, 0 or an empty text (the two sync states: 10).
class KorvoRuntime : public QObject
{
    Q_OBJECT
public:
    // What the facade hands over when it initialises the runtime.
    struct Setup
    {
        int clientType = 1;
        QString companyName;
        QString editionName;
        QString defaultBaseUrl;
        QString companionUrl;
        QString deepLinkScheme;
        QStringList regionalUrls;
        int environment = 3;
        QString dataDirectory;
        int runtimeMode = 1;
        int editsDisabled = 0;
        bool startServices = false;
    };

    struct KeyExpirations
    {
        int fallbackSeconds = 0;
        int unusedSeconds = 0;
        int normalSeconds = 0;
    };

    struct KOARegistrationInfo
    {
        QString ip;
        int port = 0;
        int expiryTime = 0;
        int maxUsageTime = 0;
        QString cloudToken;
        QString regions;
    };

    template <class Context>
    struct RequestHandle
    {
        QPointer<QObject> context;
        bool isEmpty() const { return context.isNull(); }
    };

    ~KorvoRuntime() override;

    // --- Life cycle ---
    static KorvoRuntime *instance();
    static void initialize(const Setup &setup);
    static bool isInitialised();
    static void start();
    static void shutdownInstance();
    void shutdown();

    // --- Command line (runs in the facade's constructor; may end the process) ---
    static void parseCommandLine(int argc, char **argv, int clientType, const QString &editionName,
                                 const QString &versionText, bool production);
    static void logOptionStates(int clientType, const QString &editionName,
                                const QString &versionText, bool production);
    static void applyStartupOptions();
    static QString dataLocationFromOption();
    static void validateDataLocation(const QString &path);
    static bool isNetworkPath(const QString &path);

    // --- Start values ---
    static int clientType();
    static int clientTypeCopy();
    static int environment();
    static int runtimeMode();
    static int editsDisabled();
    static QString companyName();
    static QString editionName();
    static QString deepLinkScheme();
    static QString dataDirectory();
    static QString defaultBaseUrl();
    static QString companionUrl();
    static QStringList regionalUrls();
    static QString clientTypeName();
    static QString environmentName();
    static bool isProfessionalClient();
    static bool isNonMessengerClient();
    static bool analyticsDebugMode();
    static QString userNamePattern();
    static KeyExpirations keyExpirations();
    static QString platformText();
    static void setPlatformText(const QString &text);
    static QString versionText();
    static void setVersionText(const QString &text);

    static bool koaTunnelInProgress();
    static void setKOATunnelInProgress(bool inProgress);
    static void setKOARegistrationInfo(const QJsonObject &info, bool secondary);
    static KOARegistrationInfo koaRegistrationInfo(bool secondary);
    static void setEnvironmentSession(EnvironmentAccount *account);

    // --- Member accessors ---
    static KorvoAudioVideoControlMgr *audioVideoControlMgr();
    static KorvoOneToOneMgr *oneToOneMgr();
    static KorvoEditMgr *editMgr();
    static KorvoKeyVerificationMgr *keyVerificationMgr();
    static KorvoLinkPreviewMgr *linkPreviewMgr();
    static KorvoLocationMgr *locationMgr();
    static KorvoClientMetricsMgr *clientMetricsMgr();
    // The process's metrics manager (not owned), made by the key-storage
    // wiring of the private part; null clears it. Any thread may ask.
    static void setClientMetricsMgr(KorvoClientMetricsMgr *manager);
    static KorvoNotificationMgr *notificationMgr();
    static KorvoReadReceiptMgr *readReceiptMgr();
    static RegionMgr *regionMgr();
    static KorvoSecureRoomMgr *secureRoomMgr();
    static KorvoTypingIndicatorMgr *typingIndicatorMgr();
    static KorvoUserStatusRefreshMgr *userStatusRefreshMgr();
    static KorvoKOAVendor *koaVendor();
    // What a KOA registration service is made with (KOAVendorRegistrationService).
    static KoaRegistrationHost *koaRegistrationHost();
    static KorvoGuardMgr *guardMgr();
    static KorvoDeepLinkHandler *deepLinkHandler();
    static KorvoDatabaseService *databaseService();
    static KorvoDirSearchService *dirSearchService();
    static KorvoFileTransferService *fileTransferService();
    static KorvoMetricService *metricService();
    static KorvoMessageService *messageService();
    static KorvoShredderService *shredderService();
    static KorvoSwitchboardService *switchboardService();
    static KorvoTaskService *taskService();
    static KorvoMockService *mockService();
    // What the switchboard link asks of the runtime (the signed-in account's
    // message numbers, the settings' switches).
    static KorvoSwitchboardHost *switchboardHost();
    static KorvoRunTimeThread *runtimeThread();
    static KorvoNetworkServers *networkServers();
    static std::shared_ptr<EnvironmentMgr> environmentMgr();
    static bool hasProcessSampler();
    // The private part's "servers" store, which the settings ask for; null
    // when the private part goes.
    static void setPrivateServerListStore(QSettings *store);

    // The receiver of the application clock's conversation cleaner: the
    // database service's slot. True when the clock was connected.
    static bool connectAppClock(KorvoAppClockWorker *worker);

    // --- Forwarding: database and directory search services ---
    static bool databaseServiceLogin();
    static bool databaseServiceLogout();
    static bool databaseRequest(KorvoRequestContext *context, bool flag);
    static bool markMessagesRead(KorvoConvo *convo, bool isLocal);
    static bool dirSearchServiceLogin();
    static bool dirSearchServiceLogout();

    // --- Forwarding: file transfer and metric services ---
    static bool fileTransferCommand(int kind, const QString &transferId);
    static QString fileTransferServiceUrl();
    static bool downloadFile(KorvoSession *session, const QString &guid, const QString &domain,
                             const QByteArray &key, const QString &newFileName, bool showStatus,
                             bool openAfterDownloading, const QString &tag);
    static bool downloadFileForContext(KorvoSession *session, const QString &guid,
                                       const QString &domain, const QByteArray &key, int kind);
    static bool uploadFile(KorvoSession *session, KorvoConvo *convo, const QString &localPath,
                           FileInfo *info, int transferFlags);
    static bool uploadFileData(KorvoSession *session, const QByteArray &contents, const QString &guid,
                               const QByteArray &key, int kind, const QString &vGroupID);
    static bool configureFileTransferProxy(bool useProxy);
    static bool fileTransferServiceLogout();
    static bool metricServiceLogout();

    // --- Forwarding: message service ---
    static KorvoMessageResendMgr *messageResendMgr();
    static bool commitMlsMessage(KorvoSession *session, int applicationState,
                                 const QJsonObject &metadata, const QByteArray &payload);
    static bool commitMessage(KorvoSession *session, int applicationState, KorvoInbox *inbox,
                              KorvoValidationContext *validation);
    static bool commitDeviceSync(int applicationState, const KorvoDeviceSyncList &list);
    static bool commitSendConfirm(int applicationState, KorvoSendContext *context, KorvoOutbox *outbox);
    static bool updateChatNotifications(const QString &vGroupID, bool notifyMe);
    static bool cacheMessages(const QString &vGroupID, int index);
    static bool messageServiceSyncIdle();
    static bool messageServiceIsReady();
    static bool messageServiceLogin(KorvoSession *session);
    // Turns the recovery manager's queuing of room recovery requests on
    // first: whatever arrives until the next log-in download ends waits.
    static bool messageServiceLogout(KorvoSession *session, int reason);
    // Makes the room recovery manager queue recovery requests; nothing
    // without one.
    static void queueRoomRecoveryRequests();
    static bool messageServiceRequest(KorvoRequestContext *context, bool flag);
    static bool messageServiceResetNetwork();
    static bool messageDownload(KorvoRequestContext *context, const QStringList &downloads, int count);
    static QString messageServiceCommitSyncReport();
    static int messageServiceCommitSyncState();
    static bool submitSendContext(KorvoSendContext *context, bool flag);
    static RequestHandle<KorvoSendContext> submitSendContextWithCallbacks(
        KorvoSendContext *context, QObject *receiver, std::function<void(KorvoSendContext *)> onSuccess,
        std::function<void()> onFailure);

    // --- Forwarding: shredder ---
    static bool startShredder(int level);
    static bool resumeShredder();
    static bool stopShredder();
    static bool startSuperShredder();
    static bool cancelSuperShredder();

    // --- Forwarding: switchboard ---
    static bool switchboardEnablePresence(KorvoSession *session, bool enable);
    static bool switchboardLogin(KorvoSession *session, const QString &userIdHash,
                                 const QString &appIdHash, const QString &authToken,
                                 const QString &networkId, bool enablePresence);
    static bool switchboardLogout(int options);
    static bool switchboardReportDeviceSync(KorvoSession *session, const QString &vGroupID,
                                            qint64 viewTime, qint64 readTimestamp, int unreadCount,
                                            const QString &text, int number, int reason);
    static bool triggerNetworkConnectivityDetect();
    static bool switchboardIsLoggedIn();
    static qint64 switchboardLoginTime();
    static QString switchboardLoginHost();
    static qint64 switchboardLastMsn();
    static int switchboardMsnErrors();
    static int switchboardDataErrors();
    static int switchboardMessagesDownloaded();
    static int switchboardSyncState();
    static QString switchboardSyncReport();

    // --- Forwarding: task service ---
    static bool taskServiceIsLoggedIn();
    static bool taskServiceLogin();
    static bool taskServiceLogout();
    static bool submitJob(KorvoJobContext *job, bool autoDelete, int delayMs);
    // The third argument delays the request by that many milliseconds.
    static bool submitRequest(KorvoRequestContext *context, bool autoDelete, int delayMs);
    static bool taskServiceResetNetwork();
    static bool setTaskHoldContactBackup(bool hold);
    static bool setTaskHoldConvoBackup(bool hold);

    // --- Event queue, benchmarks, process figures ---
    static bool enqueueEvent(const KorvoEvent &event, bool priority);
    static void benchmarkGrossStartup(bool start) { KorvoBenchmarks::mark(KorvoBenchmarks::GrossStartup, start); }
    static void benchmarkBoot(bool start) { KorvoBenchmarks::mark(KorvoBenchmarks::Boot, start); }
    static void benchmarkInitialize(bool start) { KorvoBenchmarks::mark(KorvoBenchmarks::Initialize, start); }
    static void benchmarkPreLogin(bool start) { KorvoBenchmarks::mark(KorvoBenchmarks::PreLogin, start); }
    static void benchmarkPostLogin(bool start) { KorvoBenchmarks::mark(KorvoBenchmarks::PostLogin, start); }
    static void benchmarkPostDatabase(bool start) { KorvoBenchmarks::mark(KorvoBenchmarks::PostDatabase, start); }
    static void benchmarkSwitchboardSync(bool start) { KorvoBenchmarks::mark(KorvoBenchmarks::SwitchboardSync, start); }
    static void benchmarkWindowLaunch() { KorvoBenchmarks::windowLaunch(); }
    static void benchmarkUIDashboardSetup(bool start) { KorvoBenchmarks::mark(KorvoBenchmarks::UIDashboardSetup, start); }
    static void benchmarkUILoginSetup(bool start) { KorvoBenchmarks::mark(KorvoBenchmarks::UILoginSetup, start); }
    static void benchmarkUISessionSetup(bool start) { KorvoBenchmarks::mark(KorvoBenchmarks::UISessionSetup, start); }
    static void setLoginTime(qint64 ms) { KorvoBenchmarks::setLoginTime(ms); }
    static void setDatabaseLoadTime(qint64 ms) { KorvoBenchmarks::setDatabaseLoadTime(ms); }
    static QJsonObject processMetrics();
    static void resetProcessPeaks();

private:
    KorvoRuntime();
    void createServices();
    void runStartSteps();
    void createEnvironment();
    void createDeepLinkHandler();
    void clearServerStoreOnFirstStart();
    void wireSettings();
    void createTaskService();
    void createKoaVendor();
    void createSwitchboardService();
    void createMockService();
    void shutdownSwitchboard();
    void startEndpoints();
    void shutdownTaskService();
    void startRuntimeThread();

    struct Members;
    std::unique_ptr<Members> m;
};

} // namespace KorvoCore
