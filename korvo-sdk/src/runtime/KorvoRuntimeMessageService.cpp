#include "runtime/KorvoRuntimeMessageService.h"

#include "environment/EnvironmentMgr.h"
#include "messageservice/KorvoCommitModel.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageSendThread.h"
#include "messageservice/KorvoMsgSubscriber.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messageservice/KorvoNotificationMgr.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoUser.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeContacts.h"
#include "runtime/KorvoRuntimeInboxModel.h"
#include "runtime/KorvoRuntimeMessagePipeline.h"
#include "runtime/KorvoRuntimeNotificationLists.h"
#include "runtime/KorvoRuntimeResendHost.h"
#include "runtime/KorvoRuntimeSendEnvironment.h"
#include "runtime/KorvoRuntimeSendThreadHost.h"
#include "session/KorvoSessionState.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "telemetry/KorvoClientMetricsMgr.h"
#include "userrequests/KorvoUserStatusRefreshMgr.h"

namespace KorvoCore {

KorvoRuntimeMessageService::KorvoRuntimeMessageService(EnvironmentMgr *environment,
                                                       KorvoSwitchboardService *switchboard)
    : m_environment(environment)
    , m_notificationLists(std::make_unique<KorvoRuntimeNotificationLists>())
    , m_service(std::make_unique<KorvoMessageService>(this))
    , m_notifications(std::make_unique<KorvoNotificationMgr>(m_notificationLists.get()))
{
    m_sendHost = std::make_unique<KorvoRuntimeSendThreadHost>(environment, m_service.get());
    m_service->sendWorker()->setHost(m_sendHost.get());
    wireEnvironment();
    wireSwitchboard(switchboard);
    m_pipeline = std::make_unique<KorvoRuntimeMessagePipeline>(m_service.get(), runtimeMode(),
                                                              KorvoRuntime::editsDisabled() != 0);
    wireInbox(switchboard);
    wireResends();
    installSendEnvironment();
    m_notifications->connectConvoList();
}

// Without it a refused resend stayed first in the schedule and held up every
// later one, and no policy limit reached a send.
void KorvoRuntimeMessageService::installSendEnvironment()
{
    m_sendEnvironment = std::make_unique<KorvoRuntimeSendEnvironment>(m_environment, m_service.get());
    KorvoSendContext::setEnvironment(m_sendEnvironment.get());
}

// The worker makes its manager at its first log-in, just before it reports
// the state, so the host is handed over on the worker's thread at that moment.
void KorvoRuntimeMessageService::wireResends()
{
    m_resendHost = std::make_unique<KorvoRuntimeResendHost>(m_service.get(), m_pipeline.get());
    KorvoMessageSendThread *worker = m_service->sendWorker();
    KorvoRuntimeResendHost *host = m_resendHost.get();
    KorvoRuntimeResendHost::setInstalled(host);
    // Nothing is captured: the slot runs on the worker's thread and finds the
    // host through its installation, an atomic written after the host was
    // made, so the worker sees a whole host (or none once it is going).
    QObject::connect(
            worker, &KorvoMessageSendThread::signalWorkerStateChanged, worker,
            [](int state, int) {
                if (KorvoRuntimeResendHost *installed = KorvoRuntimeResendHost::installed())
                    installed->followSendWorkerState(state);
            },
            Qt::DirectConnection);
}

KorvoRuntimeMessageService::~KorvoRuntimeMessageService()
{
    if (KorvoRuntimeResendHost::installed() == m_resendHost.get())
        KorvoRuntimeResendHost::setInstalled(nullptr);
    if (m_environment)
        m_environment->setMessaging(nullptr);
    if (KorvoSendContext::environment() == m_sendEnvironment.get())
        KorvoSendContext::setEnvironment(nullptr);
    // The service's destructor ends the worker threads and waits for them;
    // only then may the commit model lose the routing model and the backup
    // queue of the message pipeline.
    m_service.reset();
    KorvoMsgSubscriberMgr::instance()->setInboxModel(nullptr, KorvoInboxRouter::Options());
    m_pipeline.reset();
    m_notifications.reset();
}

namespace {

// A forced key refresh of these users by the refresh manager, on its thread.
void refreshUserStatus(const QList<KorvoUser *> &users)
{
    KorvoUserStatusRefreshMgr *manager = KorvoRuntime::userStatusRefreshMgr();
    if (!manager || users.isEmpty())
        return;
    QList<QPointer<KorvoUser>> targets;
    for (KorvoUser *user : users)
        targets.append(user);
    QMetaObject::invokeMethod(
            manager,
            [manager, targets] {
                QList<KorvoUser *> alive;
                for (const QPointer<KorvoUser> &user : targets) {
                    if (user)
                        alive.append(user.data());
                }
                if (!alive.isEmpty())
                    manager->slotBatchUserStatusRefreshRequest(KorvoSessionState::activeSession(), alive, true);
            },
            Qt::QueuedConnection);
}

} // namespace

// Committed messages go to the process-wide registry. Room recovery requests
// go out through the registry's recovery manager. Backups are queued by
// the message pipeline; a read position newer here than another device's
// report goes back to the user's devices over the switchboard.
void KorvoRuntimeMessageService::wireInbox(KorvoSwitchboardService *switchboard)
{
    KorvoRuntimeInboxModel::Hooks hooks;
    hooks.refreshUserStatus = [](KorvoUser *user) { refreshUserStatus({user}); };
    hooks.sendRecoveryRequest = [](KorvoConvo *convo) {
        if (KorvoMsgSubscriber *manager = KorvoMsgSubscriberMgr::instance()->recoveryMgr())
            manager->sendRoomRecoveryRequest(convo);
    };
    m_inboxModel = std::make_unique<KorvoRuntimeInboxModel>(hooks);
    KorvoInboxRouter::Options options;
    options.runtimeMode = runtimeMode();
    options.editsDisabled = KorvoRuntime::editsDisabled() != 0;
    KorvoMsgSubscriberMgr::instance()->setInboxModel(m_inboxModel.get(), options);
    m_commitModel = std::make_unique<KorvoCommitModel>();
    m_commitModel->setSubscribers(KorvoMsgSubscriberMgr::instance());
    m_commitModel->setBackups(m_pipeline.get());
    m_commitModel->setUserRefresh(&refreshUserStatus);
    m_commitModel->setDeferredSaves(m_inboxModel.get());
    const QPointer<KorvoSwitchboardService> link(switchboard);
    m_commitModel->setReadCorrection([link](KorvoConvo &convo) {
        if (link)
            emit link->signalReportDeviceSync(KorvoSessionState::activeSession(), convo.vGroupID,
                                              quint64(convo.lastViewTimestamp.load()),
                                              quint64(convo.lastReadTimestamp.load()),
                                              KorvoConvo::totalUnreadMessages(), QString(), -1,
                                              QStringLiteral("READ-SYNC CORRECTION"));
    });
    m_service->setCommitModel(m_commitModel.get());
}

void KorvoRuntimeMessageService::wireEnvironment()
{
    if (!m_environment)
        return;
    m_environment->setMessaging(this);
    KorvoMessageService *service = m_service.get();
    QObject::connect(m_environment, &EnvironmentMgr::signalMessageNetworkResetRequested, service,
                     [service] { service->resetNetwork(); });
    QObject::connect(m_environment, &EnvironmentMgr::signalMlsServiceEnableRequested, service,
                     [service] { service->enableMlsService(KorvoSessionState::activeSession()); });
    QObject::connect(m_environment, &EnvironmentMgr::signalMlsServiceDisableRequested, service,
                     [service](int kind) { service->disableMlsService(KorvoSessionState::activeSession(), kind); });
    QObject::connect(m_environment, &EnvironmentMgr::signalDataRetentionForwarded, service,
                     &KorvoMessageService::signalDataRetentionUpdate);
}

void KorvoRuntimeMessageService::wireSwitchboard(KorvoSwitchboardService *switchboard)
{
    if (!switchboard)
        return;
    KorvoMessageService *service = m_service.get();
    KorvoMessageCommitThread *commit = service->commitWorker();
    const auto queued = Qt::QueuedConnection;
    QObject::connect(switchboard, &KorvoSwitchboardService::signalInboxReceived, commit,
                     &KorvoMessageCommitThread::slotInboxArrived, queued);
    QObject::connect(switchboard, &KorvoSwitchboardService::signalDownloadDropped, commit,
                     &KorvoMessageCommitThread::slotDownloadDropped, queued);
    QObject::connect(switchboard, &KorvoSwitchboardService::signalSenderValidated, commit,
                     &KorvoMessageCommitThread::slotSenderValidated, queued);
    const auto marker = [commit](int trigger) { commit->slotCommitMessage(nullptr, trigger, nullptr, nullptr); };
    QObject::connect(switchboard, &KorvoSwitchboardService::signalSyncEndCommit, commit, marker, queued);
    QObject::connect(switchboard, &KorvoSwitchboardService::signalCommitFlush, commit, marker, queued);
    QObject::connect(
            switchboard, &KorvoSwitchboardService::signalDeviceSyncCommit, commit,
            [commit](KorvoSession *, int syncPhase, const KorvoDeviceSyncList &reports) {
                commit->slotCommitDeviceSync(syncPhase, reports);
            },
            queued);
    QObject::connect(switchboard, &KorvoSwitchboardService::signalSendConfirmCommit, commit,
                     &KorvoMessageCommitThread::slotCommitSendConfirm, queued);
    // The log-on download holds the task thread's backups until the commit
    // worker has the backlog in and lifts them. Set on the commit worker's
    // thread, the hold comes before that worker's own lift, however short
    // the backlog.
    KorvoMessageServiceHost *host = this;
    QObject::connect(
            switchboard, &KorvoSwitchboardService::signalDownloadSyncStarted, commit,
            [host] {
                host->setConvoBackupHeld(true);
                host->setContactBackupHeld(true);
            },
            queued);
    QObject::connect(service, &KorvoMessageService::signalDownloadFlushComplete, switchboard,
                     &KorvoSwitchboardService::signalDownloadFlushComplete);
    QObject::connect(service, &KorvoMessageService::signalClearDeviceSync, switchboard,
                     &KorvoSwitchboardService::signalClearDeviceSync);
    QObject::connect(service, &KorvoMessageService::signalMessageSendSwitchboard, switchboard,
                     &KorvoSwitchboardService::signalMessageSendSwitchboard);
}

int KorvoRuntimeMessageService::runtimeMode() const
{
    return KorvoRuntime::runtimeMode();
}

int KorvoRuntimeMessageService::mlsServiceSetting() const
{
    return m_environment ? m_environment->mlsServiceStatus() : 1;
}

bool KorvoRuntimeMessageService::switchboardLoggedIn() const
{
    return KorvoRuntime::switchboardIsLoggedIn();
}

void KorvoRuntimeMessageService::taskServiceLogin()
{
    KorvoRuntime::taskServiceLogin();
}

void KorvoRuntimeMessageService::setConvoBackupHeld(bool held)
{
    KorvoRuntime::setTaskHoldConvoBackup(held);
}

void KorvoRuntimeMessageService::setContactBackupHeld(bool held)
{
    KorvoRuntime::setTaskHoldContactBackup(held);
}

void KorvoRuntimeMessageService::submitContactBackupIfNeeded()
{
    KorvoRuntimeContacts::backupAfterSync();
}

bool KorvoRuntimeMessageService::submitRequest(KorvoRequestContext *context)
{
    return KorvoRuntime::submitRequest(context, false, 0);
}

bool KorvoRuntimeMessageService::profiling() const
{
    constexpr int production = 3;
    return KorvoRuntime::environment() != production;
}

void KorvoRuntimeMessageService::readSyncApplied(quint64 protoSize, int reports, int stale, qint64 elapsedMs)
{
    if (KorvoClientMetricsMgr *metrics = KorvoRuntime::clientMetricsMgr())
        metrics->sendReadSyncEvent(protoSize, reports, stale, quint32(qBound<qint64>(0, elapsedMs, 0xffffffffLL)));
}

bool KorvoRuntimeMessageService::hasMessageService() const
{
    return m_service != nullptr;
}

// --- The runtime's forwarding operations of the message service ----------

bool KorvoRuntime::messageServiceSyncIdle()
{
    KorvoMessageService *service = messageService();
    return service && service->isClientOnline();
}

bool KorvoRuntime::messageServiceIsReady()
{
    KorvoMessageService *service = messageService();
    return service && service->isReady();
}

bool KorvoRuntime::messageServiceLogin(KorvoSession *session)
{
    KorvoMessageService *service = messageService();
    return service && service->login(session, true);
}

bool KorvoRuntime::messageServiceLogout(KorvoSession *session, int reason)
{
    KorvoMessageService *service = messageService();
    if (!service)
        return false;
    queueRoomRecoveryRequests();
    return service->logout(session, static_cast<KorvoStatusReason>(reason), false);
}

void KorvoRuntime::queueRoomRecoveryRequests()
{
    if (KorvoMsgSubscriber *manager = KorvoMsgSubscriberMgr::instance()->recoveryMgr())
        manager->enableRecoveryRequestQueue();
}

bool KorvoRuntime::messageServiceRequest(KorvoRequestContext *context, bool autoDelete)
{
    KorvoMessageService *service = messageService();
    return service && service->makeRequestLegacy(context, autoDelete);
}

bool KorvoRuntime::messageServiceResetNetwork()
{
    KorvoMessageService *service = messageService();
    return service && service->resetNetwork();
}

QString KorvoRuntime::messageServiceCommitSyncReport()
{
    KorvoMessageService *service = messageService();
    return service ? service->commitSyncReport() : QString();
}

int KorvoRuntime::messageServiceCommitSyncState()
{
    KorvoMessageService *service = messageService();
    return service ? service->commitSyncState() : 10;
}

KorvoMessageResendMgr *KorvoRuntime::messageResendMgr()
{
    KorvoMessageService *service = messageService();
    return service ? service->resendMgr() : nullptr;
}

bool KorvoRuntime::commitSendConfirm(int applicationState, KorvoSendContext *context, KorvoOutbox *outbox)
{
    KorvoMessageService *service = messageService();
    return service && service->commitSendConfirm(applicationState, context, outbox);
}

} // namespace KorvoCore
