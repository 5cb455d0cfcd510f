#include "runtime/KorvoRuntimeMessageService.h"

#include "environment/EnvironmentMgr.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageSendThread.h"
#include "messageservice/KorvoNotificationMgr.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeMessagePipeline.h"
#include "session/KorvoSessionState.h"
#include "switchboard/KorvoSwitchboardService.h"

namespace KorvoCore {

KorvoRuntimeMessageService::KorvoRuntimeMessageService(EnvironmentMgr *environment,
                                                       KorvoSwitchboardService *switchboard)
    : m_environment(environment)
    , m_service(std::make_unique<KorvoMessageService>(this))
    , m_notifications(std::make_unique<KorvoNotificationMgr>())
{
    wireEnvironment();
    wireSwitchboard(switchboard);
    m_pipeline = std::make_unique<KorvoRuntimeMessagePipeline>(m_service.get(), runtimeMode(),
                                                              KorvoRuntime::editsDisabled() != 0);
}

KorvoRuntimeMessageService::~KorvoRuntimeMessageService()
{
    if (m_environment)
        m_environment->setMessaging(nullptr);
    // The managers leave the subscriber registry while the commit worker
    // that offers them messages still runs under its lock.
    m_pipeline.reset();
    m_notifications.reset();
    // The service's destructor ends the worker threads and waits for them.
    m_service.reset();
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

bool KorvoRuntimeMessageService::submitRequest(KorvoRequestContext *context)
{
    return KorvoRuntime::submitRequest(context, false, 0);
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
    return service && service->logout(session, static_cast<KorvoStatusReason>(reason), false);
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
