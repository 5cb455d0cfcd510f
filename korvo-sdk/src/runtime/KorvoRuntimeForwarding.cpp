// The runtime's forwarding operations. Each needs an initialised runtime and
// its target; the services and managers behind them fill their slots as they
// land, and until then every operation does nothing and answers its
// fallback: false, 0, an empty text, or 10 for the two sync states.
#include "runtime/KorvoRuntime.h"

#include "transport/KorvoTaskService.h"

namespace KorvoCore {

namespace {

constexpr int kSyncStateUnavailable = 10;

} // namespace

// --- Members not built yet: their slots stay empty -------------------------
KorvoAudioVideoControlMgr *KorvoRuntime::audioVideoControlMgr() { return nullptr; }
KorvoOneToOneMgr *KorvoRuntime::oneToOneMgr() { return nullptr; }
KorvoEditMgr *KorvoRuntime::editMgr() { return nullptr; }
KorvoKeyVerificationMgr *KorvoRuntime::keyVerificationMgr() { return nullptr; }
KorvoLinkPreviewMgr *KorvoRuntime::linkPreviewMgr() { return nullptr; }
KorvoLocationMgr *KorvoRuntime::locationMgr() { return nullptr; }
KorvoClientMetricsMgr *KorvoRuntime::clientMetricsMgr() { return nullptr; }
KorvoNotificationMgr *KorvoRuntime::notificationMgr() { return nullptr; }
KorvoReadReceiptMgr *KorvoRuntime::readReceiptMgr() { return nullptr; }
KorvoSecureRoomMgr *KorvoRuntime::secureRoomMgr() { return nullptr; }
KorvoTypingIndicatorMgr *KorvoRuntime::typingIndicatorMgr() { return nullptr; }
KorvoUserStatusRefreshMgr *KorvoRuntime::userStatusRefreshMgr() { return nullptr; }
KorvoGuardMgr *KorvoRuntime::guardMgr() { return nullptr; }
KorvoDatabaseService *KorvoRuntime::databaseService() { return nullptr; }
KorvoDirSearchService *KorvoRuntime::dirSearchService() { return nullptr; }
KorvoFileTransferService *KorvoRuntime::fileTransferService() { return nullptr; }
KorvoMetricService *KorvoRuntime::metricService() { return nullptr; }
KorvoMessageService *KorvoRuntime::messageService() { return nullptr; }
KorvoShredderService *KorvoRuntime::shredderService() { return nullptr; }
KorvoSwitchboardService *KorvoRuntime::switchboardService() { return nullptr; }
KorvoMockService *KorvoRuntime::mockService() { return nullptr; }

// --- Database and directory search services -------------------------------
bool KorvoRuntime::databaseServiceLogin() { return false; }
bool KorvoRuntime::databaseServiceLogout() { return false; }
bool KorvoRuntime::databaseRequest(KorvoRequestContext *, bool) { return false; }
bool KorvoRuntime::markMessagesRead(KorvoConvo *, bool) { return false; }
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
KorvoMessageResendMgr *KorvoRuntime::messageResendMgr() { return nullptr; }
bool KorvoRuntime::commitMlsMessage(KorvoSession *, int, const QJsonObject &, const QByteArray &) { return false; }
bool KorvoRuntime::commitMessage(KorvoSession *, int, KorvoInbox *, KorvoValidationContext *) { return false; }
bool KorvoRuntime::commitDeviceSync(int, KorvoDeviceSyncList *) { return false; }
bool KorvoRuntime::commitSendConfirm(int, KorvoSendContext *, KorvoOutbox *) { return false; }
bool KorvoRuntime::updateChatNotifications(const QString &, bool) { return false; }
bool KorvoRuntime::cacheMessages(const QString &, int) { return false; }
bool KorvoRuntime::messageServiceSyncIdle() { return false; }
bool KorvoRuntime::messageServiceIsReady() { return false; }
bool KorvoRuntime::messageServiceLogin(KorvoSession *) { return false; }
bool KorvoRuntime::messageServiceLogout(KorvoSession *, int) { return false; }
bool KorvoRuntime::messageServiceRequest(KorvoRequestContext *, bool) { return false; }
bool KorvoRuntime::messageServiceResetNetwork() { return false; }
bool KorvoRuntime::messageDownload(KorvoRequestContext *, const QStringList &, int) { return false; }
QString KorvoRuntime::messageServiceCommitSyncReport() { return QString(); }
int KorvoRuntime::messageServiceCommitSyncState() { return kSyncStateUnavailable; }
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
bool KorvoRuntime::switchboardEnablePresence(KorvoSession *, bool) { return false; }
bool KorvoRuntime::switchboardLogin(KorvoSession *, const QString &, const QString &, const QString &,
                                    const QString &, bool)
{
    return false;
}
bool KorvoRuntime::switchboardLogout(int) { return false; }
bool KorvoRuntime::switchboardReportDeviceSync(KorvoSession *, const QString &, qint64, qint64, int,
                                               const QString &, int, int)
{
    return false;
}
bool KorvoRuntime::triggerNetworkConnectivityDetect() { return false; }
bool KorvoRuntime::switchboardIsLoggedIn() { return false; }
qint64 KorvoRuntime::switchboardLoginTime() { return 0; }
QString KorvoRuntime::switchboardLoginHost() { return QString(); }
qint64 KorvoRuntime::switchboardLastMsn() { return 0; }
int KorvoRuntime::switchboardMsnErrors() { return 0; }
int KorvoRuntime::switchboardDataErrors() { return 0; }
int KorvoRuntime::switchboardMessagesDownloaded() { return 0; }
int KorvoRuntime::switchboardSyncState() { return kSyncStateUnavailable; }
QString KorvoRuntime::switchboardSyncReport() { return QString(); }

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

// Jobs and the backup holds come with the job contexts and the backup
// paths of the task service; the job is left untouched.
bool KorvoRuntime::submitJob(KorvoJobContext *, bool, int) { return false; }
bool KorvoRuntime::setTaskHoldContactBackup(bool) { return false; }
bool KorvoRuntime::setTaskHoldConvoBackup(bool) { return false; }

} // namespace KorvoCore
