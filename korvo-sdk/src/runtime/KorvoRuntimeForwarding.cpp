// The runtime's forwarding operations. Each needs an initialised runtime and
// its target; the services and managers behind them fill their slots as they
// land, and until then every operation does nothing and answers its
// fallback: false, 0, an empty text, or 10 for the two sync states.
#include "runtime/KorvoRuntime.h"
#include "userrequests/KorvoUserStatusRefreshMgr.h"

#include "runtime/KorvoRuntimeSwitchboardHost.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "switchboard/KorvoSwitchboardTypes.h"
#include "transport/KorvoTaskService.h"

#include <atomic>

namespace KorvoCore {

namespace {

constexpr int kSyncStateUnavailable = 10;

std::atomic<KorvoClientMetricsMgr *> g_clientMetrics{nullptr};

} // namespace

KorvoClientMetricsMgr *KorvoRuntime::clientMetricsMgr()
{
    return g_clientMetrics.load();
}

void KorvoRuntime::setClientMetricsMgr(KorvoClientMetricsMgr *manager)
{
    g_clientMetrics.store(manager);
}

// --- Members not built yet: their slots stay empty -------------------------
KorvoAudioVideoControlMgr *KorvoRuntime::audioVideoControlMgr() { return nullptr; }
KorvoKeyVerificationMgr *KorvoRuntime::keyVerificationMgr() { return nullptr; }
KorvoLinkPreviewMgr *KorvoRuntime::linkPreviewMgr() { return nullptr; }
KorvoLocationMgr *KorvoRuntime::locationMgr() { return nullptr; }
KorvoReadReceiptMgr *KorvoRuntime::readReceiptMgr() { return nullptr; }
KorvoSecureRoomMgr *KorvoRuntime::secureRoomMgr() { return nullptr; }
KorvoTypingIndicatorMgr *KorvoRuntime::typingIndicatorMgr() { return nullptr; }
KorvoUserStatusRefreshMgr *KorvoRuntime::userStatusRefreshMgr() { return KorvoUserStatusRefreshMgr::installed(); }
KorvoGuardMgr *KorvoRuntime::guardMgr() { return nullptr; }
KorvoDirSearchService *KorvoRuntime::dirSearchService() { return nullptr; }
KorvoFileTransferService *KorvoRuntime::fileTransferService() { return nullptr; }
KorvoMetricService *KorvoRuntime::metricService() { return nullptr; }
KorvoShredderService *KorvoRuntime::shredderService() { return nullptr; }

// --- Directory search service (the database service: KorvoRuntimeDatabaseService)
bool KorvoRuntime::dirSearchServiceLogin() { return false; }
bool KorvoRuntime::dirSearchServiceLogout() { return false; }

// --- File transfer and metric services -------------------------------------
bool KorvoRuntime::fileTransferCommand(int, const QString &) { return false; }
QString KorvoRuntime::fileTransferServiceUrl() { return QString(); }
bool KorvoRuntime::downloadFile(KorvoSession *, const QString &, const QString &, const QByteArray &,
                                const QString &, bool, bool, const QString &)
{
    return false;
}
bool KorvoRuntime::downloadFileForContext(KorvoSession *, const QString &, const QString &,
                                          const QByteArray &, int)
{
    return false;
}
bool KorvoRuntime::uploadFile(KorvoSession *, KorvoConvo *, const QString &, FileInfo *, int)
{
    return false;
}
bool KorvoRuntime::uploadFileData(KorvoSession *, const QByteArray &, const QString &,
                                  const QByteArray &, int, const QString &)
{
    return false;
}
bool KorvoRuntime::configureFileTransferProxy(bool) { return false; }
bool KorvoRuntime::fileTransferServiceLogout() { return false; }
bool KorvoRuntime::metricServiceLogout() { return false; }

// --- Message service --------------------------------------------------------
bool KorvoRuntime::commitMlsMessage(KorvoSession *, int, const QJsonObject &, const QByteArray &) { return false; }
bool KorvoRuntime::commitMessage(KorvoSession *, int, KorvoInbox *, KorvoValidationContext *) { return false; }
bool KorvoRuntime::commitDeviceSync(int, const KorvoDeviceSyncList &) { return false; }
bool KorvoRuntime::updateChatNotifications(const QString &, bool) { return false; }
bool KorvoRuntime::cacheMessages(const QString &, int) { return false; }
bool KorvoRuntime::messageDownload(KorvoRequestContext *, const QStringList &, int) { return false; }
bool KorvoRuntime::submitSendContext(KorvoSendContext *, bool) { return false; }

KorvoRuntime::RequestHandle<KorvoSendContext> KorvoRuntime::submitSendContextWithCallbacks(
    KorvoSendContext *context, QObject *, std::function<void(KorvoSendContext *)>, std::function<void()>)
{
    // Accepted only by the message service; without it the handle is empty.
    Q_UNUSED(context);
    return RequestHandle<KorvoSendContext>();
}

// --- Shredder ---------------------------------------------------------------
bool KorvoRuntime::startShredder(int) { return false; }
bool KorvoRuntime::resumeShredder() { return false; }
bool KorvoRuntime::stopShredder() { return false; }
bool KorvoRuntime::startSuperShredder() { return false; }
bool KorvoRuntime::cancelSuperShredder() { return false; }

// --- Switchboard ------------------------------------------------------------
namespace {

// The wire's presence values handed to the link.
constexpr int kPresenceActive = 1;
constexpr int kPresenceDisabled = 3;

KorvoSwitchboardService *liveSwitchboard()
{
    return KorvoRuntime::isInitialised() ? KorvoRuntime::switchboardService() : nullptr;
}

} // namespace

bool KorvoRuntime::switchboardEnablePresence(KorvoSession *session, bool enable)
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service && service->enablePresence(session, enable ? kPresenceActive : kPresenceDisabled);
}

bool KorvoRuntime::switchboardLogin(KorvoSession *session, const QString &userIdHash, const QString &appIdHash,
                                    const QString &authToken, const QString &networkId, bool enablePresence)
{
    KorvoSwitchboardService *service = liveSwitchboard();
    if (!service)
        return false;
    // The link reads the message numbers of the account signing in.
    static_cast<KorvoRuntimeSwitchboardHost *>(switchboardHost())->setAccountOf(session);
    taskServiceLogin();
    return service->login(session, userIdHash, appIdHash, authToken, networkId, enablePresence);
}

// The typing-indicator events would be paused first; that manager does not
// exist yet.
bool KorvoRuntime::switchboardLogout(int options)
{
    KorvoSwitchboardService *service = switchboardService();
    return service && service->logout(options);
}

// Device-sync reports need the link's device-sync sender, not built yet.
bool KorvoRuntime::switchboardReportDeviceSync(KorvoSession *, const QString &, qint64, qint64, int,
                                               const QString &, int, int)
{
    return false;
}

bool KorvoRuntime::triggerNetworkConnectivityDetect()
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service && service->triggerNetworkConnectivityDetect();
}

bool KorvoRuntime::switchboardIsLoggedIn()
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service && service->isLoggedIn();
}

qint64 KorvoRuntime::switchboardLoginTime()
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service ? qint64(service->logonStamp()) : 0;
}

QString KorvoRuntime::switchboardLoginHost()
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service ? service->connectUrlText() : QString();
}

qint64 KorvoRuntime::switchboardLastMsn()
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service ? service->serverReceivedClientMSN() : 0;
}

int KorvoRuntime::switchboardMsnErrors()
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service ? int(service->duplicateCount()) : 0;
}

int KorvoRuntime::switchboardDataErrors()
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service ? int(service->invalidCount()) : 0;
}

int KorvoRuntime::switchboardMessagesDownloaded()
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service ? int(service->sessionItemCount()) : 0;
}

int KorvoRuntime::switchboardSyncState()
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service ? service->syncPhase() : kSyncStateUnavailable;
}

QString KorvoRuntime::switchboardSyncReport()
{
    KorvoSwitchboardService *service = liveSwitchboard();
    return service ? service->syncReport() : QString();
}

// --- Task service -----------------------------------------------------------
bool KorvoRuntime::taskServiceIsLoggedIn()
{
    KorvoTaskService *service = taskService();
    return service && service->isLoggedIn();
}

bool KorvoRuntime::taskServiceLogin()
{
    KorvoTaskService *service = taskService();
    if (!service)
        return false;
    emit service->signalLogin();
    return true;
}

bool KorvoRuntime::taskServiceLogout()
{
    KorvoTaskService *service = taskService();
    if (!service)
        return false;
    emit service->signalLogout();
    return true;
}

bool KorvoRuntime::submitRequest(KorvoRequestContext *context, bool autoDelete, int delayMs)
{
    KorvoTaskService *service = taskService();
    return service && service->makeRequest(context, autoDelete, delayMs);
}

bool KorvoRuntime::taskServiceResetNetwork()
{
    KorvoTaskService *service = taskService();
    return service && service->requestNetworkReset();
}

// Without a task service the job is left untouched and stays the caller's.
// A logged-out task service lets an auto-delete job go itself, so false does
// not always mean the caller still owns it.
bool KorvoRuntime::submitJob(KorvoJobContext *job, bool autoDelete, int delayMs)
{
    KorvoTaskService *service = taskService();
    return service && job && service->submitJob(job, autoDelete, delayMs);
}

// The backup holds of the task thread, kept over the log-on download.
bool KorvoRuntime::setTaskHoldContactBackup(bool hold)
{
    KorvoTaskService *service = taskService();
    if (!service)
        return false;
    service->setContactBackupHeld(hold);
    return true;
}

bool KorvoRuntime::setTaskHoldConvoBackup(bool hold)
{
    KorvoTaskService *service = taskService();
    if (!service)
        return false;
    service->setConvoBackupHeld(hold);
    return true;
}

} // namespace KorvoCore
